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
#include <set>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

class TSyncFolder;
class TLocalItem;
class TUpdate;
template <class T>
class TMyList;

// The window message that carries the progress of a folder copy.
constexpr int MSG_SET_MOVE_PROGRESS = 0x410;

// The special folders of the settings.
enum TMySpecialFolder : int {
  mcfPersonal = 0, mcfAppData = 1, mcfLinks = 2, mcfFavorites = 3,
  mcfExplorer = 4, mcfCommand = 5, mcfFont = 6, mcfSystem = 7
};

// A folder's custom icon.
struct TFolderIconInfo {
  std::string Folder;  // relative to the listed folder, or "*ROOT*"
  std::string IconFile;
  int IconIndex = 0;
  bool WarnFlag = false;
};
using TFolderIconInfoArr = std::vector<TFolderIconInfo>;

// The keyboard's shift keys; none are reported here.
using TShiftState = std::set<int>;

// One entry of a folder walk.
struct TLocalWalkItem {
  std::string directory;  // the folder holding the item, no trailing "/"
  std::string name;
  bool isFile = false;
  int64_t size = 0;
  int subLevel = 0;
  TDateTime date{};  // files: last modification, local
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
  // Moved to the trash, the file's path there goes to `trashedPath` when given.
  static std::string MyDeleteFile(const std::string& name, TSyncFolder* SFolder, bool toRecycle,
                                  std::string* trashedPath = nullptr);
  // Moved to the trash, the folder's path there goes to `trashedPath` when given.
  static std::string MyDeleteDir(const std::string& name, TSyncFolder* SFolder, bool toRecycleBin,
                                 std::string* trashedPath = nullptr);

  // The same by the folder's id (0: no folder).
  static std::string MyCreateDir(const std::string& name, int64_t SFolder_Id);
  static std::string MyRenameFile(const std::string& oldName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyRenameDir(const std::string& oldName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyMoveFile(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                                int64_t NewSFolder_Id);
  static std::string MyMoveDir(const std::string& oldName, const std::string& newName, int64_t OldSFolder_Id,
                               int64_t NewSFolder_Id);
  static bool MyCopyFile(const std::string& sourceName, const std::string& newName, int64_t SFolder_Id);
  static std::string MyDeleteFile(const std::string& name, int64_t SFolder_Id, bool toRecycle,
                                  std::string* trashedPath = nullptr);
  static std::string MyDeleteDir(const std::string& name, int64_t SFolder_Id, bool toRecycleBin,
                                 std::string* trashedPath = nullptr);

  // A name reservation around a rename on the service: nothing is created
  // on disk, so releasing never touches a file found at the name.
  static int LockMyFile(const std::string& FileName, TSyncFolder* SFolder);
  static void UnLockMyFile(const std::string& FileName, int Handle, TSyncFolder* SFolder);
  // "[<errno>]: <system message>" for the last system error.
  static std::string CreateLastErrorText();

  // ---- Unique names and temporary locations

  // A free full path for `oldName`: the path itself when free (unless
  // forceRename), else "base (n).ext" with the first free n (continuing a
  // counter already in the name). The result is reserved for this process
  // until the caller releases it (ReleaseName, or a TNameReservation held
  // across the rename or creation), an item appears at it, or a minute has
  // passed: every caller releases it as soon as it has put its item there
  // or given up, so no numbered name is handed out without a real clash.
  static std::string RenameIfDuplicate(const std::string& oldName, bool isFile, bool forceRename);
  // The same inside folder `Dir` (absolute); returns the free name alone.
  static std::string RenameIfDuplicate(const std::string& Dir, const std::string& oldName, bool isFile,
                                       bool forceRename);
  static bool RenameIfDuplicate(const std::string& Dir, const std::string& oldName, std::string& newName,
                                bool isFile, bool forceRename);
  // Gives a reserved name back before its reservation runs out.
  static void ReleaseName(const std::string& path);
  // "<base> (conflicted by <computer> <dd.MM.yyyy>)<ext>" in `dir`, numbered
  // when taken; reserved like the names of RenameIfDuplicate, so the caller
  // holds it in a TNameReservation until its copy is there.
  static std::string RenameToConflictedCopy(const std::string& dir, const std::string& name, bool isFile);
  // Replaces each of the nine forbidden characters by "_".
  static bool ValidateShortFileName(std::string& ShortFileName);
  static bool ValidateShortFileName(const std::string& ShortFileName, std::string& NewFileName);
  // The private service folder `TmpDir` (mode 0700) inside the active
  // synchronised folder, else inside the user's private folder under "/tmp";
  // with a FileName, that file inside it, created empty (exclusively, links
  // not followed) unless DontCreateFile. Raises TLocalException when no
  // folder can be made or FileName is not one safe name (no "/", "..").
  static std::string ToBrelvoTemp(const std::string& Dir, const std::string& FileName, const std::string& TmpDir,
                                  bool CreateUniqueFile, bool DontCreateFile);
  static std::string GetPreviewImageFileName(const std::string& ImageFileName);
  static std::string GetOSTempDirectory() { return "/tmp"; }
  static std::string GetNewFolderName() { return {}; }
  static bool IsNewFolderName(const std::string&) { return false; }

  // ---- Folder listings, clean-up and the trash

  // Lists the folder tree as local items: each sub-folder (hidden and
  // temporary ones always left out) directly followed by its contents, then
  // the folder's files in reverse directory order. Files: temporary and
  // hidden ones only with getTempFiles; the folder-icon file never. Items
  // directly in the folder get subLevel, one more per level down. With
  // saveToDB each item is stored as a new local-item row instead and the
  // list stays empty. AMask is not used. A missing folder gives an empty
  // list; a failure is logged and gives null. The list owns its items.
  // Built in the records layer (with TLocalItem).
  static std::unique_ptr<TMyList<TLocalItem>> GetAllFiles(const std::string& tdirName, bool getTempFiles,
                                                          bool saveToDB, int subLevel,
                                                          const std::string& AMask, bool OnlyZeroLevel);
  // Appends the full paths of the sub-folders (direct ones, or with
  // IncludeAll those at every depth) to subDirList; unless getTempFiles,
  // temporary and hidden ones are left out (and not entered). Links are not
  // followed. Nothing happens for a null list or a missing folder.
  static void GetSubDirs(const std::string& tdirName, std::vector<std::string>* subDirList, bool getTempFiles,
                         bool IncludeAll);
  // The other entries of folder `dir` whose names equal `name` without
  // regard to case (this file system tells them apart; the service and the
  // database do not), in directory order; none for a missing folder.
  static std::vector<std::string> CaseClashes(const std::string& dir, const std::string& name);
  // True for a missing folder or one without entries (hidden ones count);
  // with AllowEmptySubDirs, empty sub-folders do not count. A folder that
  // cannot be read is not empty (logged, false).
  static bool IsDirEmpty(const std::string& path, bool AllowEmptySubDirs);
  // Deletes for good every hidden service folder ".qvz" found below the
  // folder by a walk of the names that contain a ".".
  static void RemoveTempCacheDirs(const std::string& directory);
  // A download folder that exists or could be made: dirName expanded, else
  // the default download folder of the options, else "Downloads" beside the
  // application. dirName receives the last folder tried.
  static bool CreateDestinationDir(std::string& dirName);
  // The path in the trash of the item that was at `path`: found only when
  // exactly one trash entry's name begins with the item's name and equals
  // it. PathToFind names the trash's item folder ("" for the user's trash).
  static std::string FindFSObjInOSRecycleBin(const std::string& path, bool IsDir, const std::string& PathToFind);
  static bool IsFSObjInOSRecycleBin(const std::string& path, bool IsDir, const std::string& PathToFind);
  // Moves the item found in the user's trash back to `path`; false when it
  // is not found or the folder that is to hold it is missing (the item then
  // stays in the trash).
  static bool RestoreFSObjFromRecycleBin(const std::string& path, bool IsDir);

  // ---- Update installation, desktop helpers and inert operations

  // Installs the downloaded update of Desktop().Update: checks the
  // archive's size and MD5 against the announced ones, unpacks it into
  // "tmp" of the update folder (every entry must stay inside it), marks the
  // two executables 0755 and starts the new agent with "-update". True when
  // it was started; never raises. A refusal leaves the installed program
  // and any earlier "tmp" folder alone.
  static bool RunSilentUpdate();
  // The checks of RunSilentUpdate before anything is written: size and MD5
  // against the announced ones, then every entry's name, link and size.
  // Raises TLocalException with the reason of a refusal.
  static void CheckUpdateArchive(const std::string& archive, const TUpdate& update);
  // Shows the folder in the file manager on a short-lived thread of its own.
  static void BrowseFolder(const std::string& path, bool checkOpened, bool minimized);
  // Shows the folder that holds the item.
  static void BrowseFolderAndSelectItem(const std::string& Path);
  // The folders open in the file manager are not known here: empties List.
  static void GetOpenFolder(intptr_t Handle, intptr_t AppHandle, std::vector<std::string>& List);
  static void GetOpenFolders(std::vector<std::string>& FolderList);
  // The folder picker; true with the chosen folder in Directory.
  static bool AdvSelectDirectory(const std::string& Caption, std::string& Directory);
  static void AddShortcutToFavorites(const std::string& dirPath);
  static void DeleteShortcutFromFavorites(const std::string& dirPath);
  static std::string GetComputerName();
  // Shows an error box when no file is at the path; nothing otherwise.
  static void LaunchFile(const std::string& path);
  // E-mail checks of the sign-in and sharing windows (IsValidEMail) and the
  // stricter one (ValidateEmail): lower case only, no "..".
  static bool IsValidEMail(const std::string& Value);
  static bool ValidateEmail(const std::string& Email);
  // "/user" for every kind: the default download and upload folder.
  static std::string GetSystemDir(TMySpecialFolder specialFolder);
  static std::string GetSystemDirEx(TMySpecialFolder specialFolder);
  static std::string GetDriveRoot(bool AGetLargestFreeSpace);
  // No folder reports a custom icon here: true with an empty array for an
  // existing folder, false for a missing one.
  static bool GetFolderIconInfo(const std::string& Folder, TFolderIconInfoArr& AFolderIconInfo);

  // Inert on this platform; each keeps its catch-and-log frame.
  static void CreateLink(const std::string& sourcePath, const std::string& LinkDir, const std::string& WorkDir,
                         const std::string& desc, const std::string& IconPath, int IconIndex);
  // Deletes the file at the expanded path; true when it was deleted.
  static bool DeleteLink(const std::string& APath);
  static std::string GetShortcutTarget(const std::string& ShortcutFilename, bool needResolve);
  static bool SetShortcutTarget(const std::string& ShortcutFilename, const std::string& newTarget);
  static void SetFolderIcon(const std::string& Folder, int IconIndexXP, int IconIndexW7, bool AMakeWarnFlag,
                            const std::string& CustomIconFile);
  static bool GetFolderIcon(const std::string& Folder, std::string& IconFile, int& iconIndex, bool& WarnFlag);
  static void DeleteFolderIcon(const std::string& AFolder);
  static std::string GetMACAddress();
  static bool IsProcessRun(const std::string& ProcessName);
  static TShiftState GetShiftState();
  std::string GetOSDisplayString() const { return _OSDisplayString; }
  static std::string ShGetKnownFolderPath(TMySpecialFolder folderId);

  // ---- What the other subsystems supply (installed at start-up)
  struct THooks {
    // The synchronised folder of an id (TSyncList.GetSFolder), or null; the
    // caller holds it while it works with it.
    std::function<std::shared_ptr<TSyncFolder>(int64_t)> GetSFolder;
    // The active synchronised folder (TSync.GetActiveSFolder), or null.
    std::function<std::shared_ptr<TSyncFolder>()> GetActiveSFolder;
    // The computer name of the user options.
    std::function<std::string()> ComputerName;
    // Posts a window message (TInterfaceController.PostMessage).
    std::function<bool(int64_t handle, int msg, int64_t hi, int64_t lo)> PostMessage;
  };
  static void SetHooks(THooks hooks);
  // The installed hooks, for an installer that changes only some of them.
  static THooks GetHooks();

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

// Holds a name reserved by RenameIfDuplicate or RenameToConflictedCopy and
// releases it when it goes (or on Release): declare it right after taking the
// name and keep it until the item is in place or the attempt is dropped.
class TNameReservation {
 public:
  explicit TNameReservation(std::string path = {});
  // The name `name` inside folder `dir`.
  TNameReservation(const std::string& dir, const std::string& name);
  ~TNameReservation();
  TNameReservation(const TNameReservation&) = delete;
  TNameReservation& operator=(const TNameReservation&) = delete;

  const std::string& Path() const { return FPath; }
  void Release();
  // Releases the held name and holds `path` instead.
  void Reset(std::string path);

 private:
  std::string FPath;
};

// The module's single instance.
TLocalProc& LocalProc();

// "1"/"0"/any number, "True"/"False" in any case; otherwise the default.
bool StrToBoolEx(const std::string& text, bool Default);
