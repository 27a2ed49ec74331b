// TLocalProc: the library of local file procedures.
//
// File facts and digests: MD5 and SHA-1 of files, access tests, times, sizes,
// free space and a few numeric helpers. None of them changes a file.
//
// Local file operations: create, rename, move, copy and delete files and
// folders. Each first registers, in the synchronised folder's list of
// expected events, the event it is about to cause, and withdraws it when it
// fails. The text-returning operations give "" on success (or when there was
// nothing to do) and the failure's message otherwise; none raises.
//
// Unique names and temporary locations: free " (n)" names, conflicted-copy
// names, cleaned names and the private service folders for temporary files.
// A name handed out as free is reserved in this process for a while, so two
// threads are never handed the same one.
//
// Walks never follow symbolic links: a link is neither entered nor listed.
//
// Threading: every procedure runs on the calling thread without locks of its
// own; they are called from the synchronisation and transfer threads. Waits
// for a busy file go through the stop check, so a stopping program ends them
// within one step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

class TSyncFolder;

// The window message that carries the progress of a folder copy.
constexpr int MSG_SET_MOVE_PROGRESS = 0x410;

// One entry of a folder walk.
struct TLocalWalkItem {
  std::string directory;  // the folder holding the item, no trailing "/"
  std::string name;
  bool isFile = false;
  int64_t size = 0;
  int subLevel = 0;
  std::string Path() const { return directory + "/" + name; }
};

class TLocalProc {
 public:
  // ---- File facts and digests

  // The MD5 of the file as 32 lower-case hexadecimal digits; empty when the
  // file is missing, stays busy for maxAttempts tests (0: no limit), the
  // program stops, or a read fails. Never raises.
  static std::string GetFileMD5(const std::string& FileName, int maxAttempts);
  // The 20-byte SHA-1 of the file; empty as for GetFileMD5. Each failed
  // attempt posts a "file in use" notification to the main thread (it never
  // waits for the main thread).
  static std::vector<uint8_t> GetFileSha1(const std::string& FileName, int maxAttempts);
  // The MD5 of the text taken as single ASCII bytes (above 127 becomes "?"),
  // lower-case. Part-file and preview names are formed with it; not the same
  // as the UTF-8 text digest of TMyProc.
  static std::string GetStringMD5(const std::string& S);
  // Whether the file can be opened for reading now.
  static bool CanAccessFile(const std::string& APath);
  // Last modification time, local; 0 for a missing file or a folder.
  static TDateTime GetFileDateTime(const std::string& FileName);
  // Size in bytes; -1 for a folder or a missing entry.
  static int64_t GetFileSizeByName(const std::string& FileName);
  // Free bytes of the volume holding `Disk`; -1 when unknown.
  static int64_t GetFreeSpace(const std::string& Disk);
  static int64_t GetFreeRAM();
  static int64_t GetFreeSystemRAM() { return 1000000000; }
  static int64_t GetProcessMemSize() { return 0; }
  static int64_t Ceil64(double X);
  static int64_t Ceil64(long double X);
  static int64_t Ceil64(float X) { return Ceil64(static_cast<double>(X)); }

  // The size of every file below the folder (temporary and hidden files
  // included, hidden and temporary sub-folders not entered); 0 on failure.
  static int64_t GetDirSize(const std::string& path);
  // Lists everything below `dir`: each sub-folder (hidden and temporary ones
  // left out) followed by its contents, then the files of `dir` in reverse
  // directory order. Unless getTempFiles, temporary and hidden files are
  // left out. A missing folder gives an empty list; raises when the listing
  // fails. Symbolic links are skipped.
  static std::vector<TLocalWalkItem> WalkTree(const std::string& dir, bool getTempFiles, int subLevel = 0,
                                              bool onlyZeroLevel = false);

  // ---- Local file operations

  static std::string MyCreateDir(const std::string& name, TSyncFolder* SFolder);
  static std::string MyRenameFile(const std::string& oldName, const std::string& newName, TSyncFolder* SFolder);
  static std::string MyRenameDir(const std::string& oldName, const std::string& newName, TSyncFolder* SFolder);
  static std::string MyMoveFile(const std::string& oldName, const std::string& newName, TSyncFolder* OldSFolder,
                                TSyncFolder* NewSFolder);
  static std::string MyMoveDir(const std::string& oldName, const std::string& newName, TSyncFolder* OldSFolder,
                               TSyncFolder* NewSFolder);
  // A folder move; across file systems the tree is copied, synced, renamed
  // into place and then removed from its old place.
  static std::string MyMoveDir2(const std::string& oldPath, const std::string& newPath);
  static std::string MyMoveDir3(const std::string& oldPath, const std::string& newPath) {
    return MyMoveDir2(oldPath, newPath);
  }
  // Copies through a temporary file in the target folder, replacing the target.
  static bool MyCopyFile(const std::string& sourceName, const std::string& newName, TSyncFolder* SFolder);
  static std::string MyCopyDir(const std::string& sourceName, const std::string& NewName, int64_t sourceHandle,
                               bool getTempFiles, bool KeepFolderIcons);
  static std::string MyDeleteFile(const std::string& name, TSyncFolder* SFolder, bool toRecycle);
  static std::string MyDeleteDir(const std::string& name, TSyncFolder* SFolder, bool toRecycleBin);

  // The same by the folder's id (0: no folder).
  static std::string MyCreateDir(const std::string& name, int64_t SFolder_Id);
  static std::string MyRenameFile(const std::string& oldName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyRenameDir(const std::string& oldName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyMoveFile(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                                int64_t NewSFolder_Id);
  static std::string MyMoveDir(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                               int64_t NewSFolder_Id);
  static bool MyCopyFile(const std::string& sourceName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyDeleteFile(const std::string& name, int64_t SFolder_Id, bool toRecycle);
  static std::string MyDeleteDir(const std::string& name, int64_t SFolder_Id, bool toRecycleBin);

  // A name reservation around a rename on the service: nothing is created
  // on disk, so releasing never touches a file found at the name.
  static int LockMyFile(const std::string& FileName, TSyncFolder* SFolder);
  static void UnLockMyFile(const std::string& FileName, int Handle, TSyncFolder* SFolder);
  // "[<errno>]: <system message>" for the last system error.
  static std::string CreateLastErrorText();

  // ---- Unique names and temporary locations

  // A free full path for `oldName`: the path itself when free (unless
  // forceRename), else "base (n).ext" with the first free n (continuing a
  // counter already in the name). The result is reserved for this process.
  static std::string RenameIfDuplicate(const std::string& oldName, bool isFile, bool forceRename);
  // The same inside folder `Dir` (absolute); returns the free name alone.
  static std::string RenameIfDuplicate(const std::string& Dir, const std::string& oldName, bool isFile,
                                       bool forceRename);
  static bool RenameIfDuplicate(const std::string& Dir, const std::string& oldName, std::string& newName,
                                bool isFile, bool forceRename);
  // Gives a reserved name back before its reservation runs out.
  static void ReleaseName(const std::string& path);
  // "<base> (conflicted by <computer> <dd.MM.yyyy>)<ext>" in `dir`, numbered
  // when taken.
  static std::string RenameToConflictedCopy(const std::string& dir, const std::string& name, bool isFile);
  // Replaces each of the nine forbidden characters by "_".
  static bool ValidateShortFileName(std::string& ShortFileName);
  static bool ValidateShortFileName(const std::string& ShortFileName, std::string& NewFileName);
  // The private service folder `TmpDir` (mode 0700) inside the active
  // synchronised folder, else inside the user's private folder under "/tmp";
  // with a FileName, that file inside it, created empty (exclusively, links
  // not followed) unless DontCreateFile. Raises TLocalException when no
  // folder can be made.
  static std::string ToBrelvoTemp(const std::string& Dir, const std::string& FileName, const std::string& TmpDir,
                                  bool CreateUniqueFile, bool DontCreateFile);
  static std::string GetPreviewImageFileName(const std::string& ImageFileName);
  static std::string GetOSTempDirectory() { return "/tmp"; }
  static std::string GetNewFolderName() { return {}; }
  static bool IsNewFolderName(const std::string&) { return false; }

  // ---- What the other subsystems supply (installed at start-up)
  struct THooks {
    // The synchronised folder of an id (TSyncList.GetSFolder), or null.
    std::function<TSyncFolder*(int64_t)> GetSFolder;
    // The active synchronised folder (TSync.GetActiveSFolder), or null.
    std::function<TSyncFolder*()> GetActiveSFolder;
    // The computer name of the user options.
    std::function<std::string()> ComputerName;
    // Posts a window message (TInterfaceController.PostMessage).
    std::function<bool(int64_t handle, int msg, int64_t hi, int64_t lo)> PostMessage;
  };
  static void SetHooks(THooks hooks);

  // Where the busy-file notification of GetFileSha1 goes: (hint type, text),
  // run on the main thread. The interface installs it; without one the
  // notification is dropped.
  using THintSink = std::function<void(int hintType, const std::string& text)>;
  static void SetHintSink(THintSink sink);
  static constexpr int htInfo = 3;

  // Test hooks: replaces the access test of CanAccessFile (null restores it).
  static void TEST_SetAccessCheck(std::function<bool(const std::string&)> check);

  // The module's instance (fields kept for the procedures of the desktop side).
  std::string _OSDisplayString;
  bool _splitchecked = false;
  std::string NewFolderName;
};

// The module's single instance.
TLocalProc& LocalProc();

// "1"/"0"/any number, "True"/"False" in any case; otherwise the default.
bool StrToBoolEx(const std::string& text, bool Default);
