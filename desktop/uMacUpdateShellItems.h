// The badge painter: the thread that turns refresh requests for paths into
// custom icons. For each path it asks the badge state database for the
// path's state, picks (or draws once per file type and state) the badged icon
// and sets it as the path's custom icon, or removes the custom icon when the
// path has no state. Pictures then get a badged thumbnail of their content
// from the preview worker.
//
// Images come from the process's icon painter (platform/IconImages.h); custom
// icons go to the program's custom-icon store (desktop/uMacapiEx.h).
//
// Threading: Refresh and Stop may be called from any thread. The caches are
// touched only by the painter thread; the preview worker uses only the badge
// images (fixed after creation) and the state database (locked inside).
// The badge service owns the painter: it stops it and waits for its thread
// before it frees the state database the painter reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "desktop/uOverlayIconCommon.h"
#include "platform/IconImages.h"
#include "platform/Thread.h"

// The badge last chosen for one path.
struct TShellIconInfo {
  std::string path;
  // None: the custom icon is removed.
  platform::TIconImagePtr icon;
  // cisUnknnown at first, so the first request always chooses an image.
  TCurrentIconState state = cisUnknnown;
  bool has_preview = false;
};

// Records by path. Paths are keys as given: the file system tells apart
// names that differ only in case.
class TShellIconInfoList {
 public:
  TShellIconInfoList() { FItems.reserve(8192); }
  // The existing record, or a new one.
  TShellIconInfo& Add(const std::string& Path);
  TShellIconInfo* FindByPath(const std::string& Path);
  void Remove(const std::string& Path);
  size_t Count() const { return FItems.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<TShellIconInfo>> FItems;
};

// Badged icons of one file type, one slot per state.
struct TShellFileTypeIconInfo {
  std::string FileType;
  platform::TIconImagePtr Icons[cisUnknnown + 1];
};

// Entries by type key, without regard to case, and the types that get a
// preview (".jpg", ".png" and ".pdf" at first).
class TShellFileTypeIconInfoList {
 public:
  TShellFileTypeIconInfoList();
  TShellFileTypeIconInfo& Add(const std::string& AFileType);
  TShellFileTypeIconInfo* FindByFileType(const std::string& AFileType);
  void Remove(const std::string& AFileType);
  bool IsPreviewFileType(const std::string& AFileType) const;
  void AddPreviewFileType(const std::string& AFileType);
  size_t Count() const { return FItems.size(); }

 private:
  void AddDefaultPreviewTypes();

  std::unordered_map<std::string, std::unique_ptr<TShellFileTypeIconInfo>> FItems;
  std::unordered_set<std::string> FPreviewFileTypes;
};

class TMacUpdateShellItemsThread;

// The painter's second thread: replaces the badged type icons of pictures by
// badged thumbnails. Owned by the painter.
class TMacUpdatePreviewShellItemsThread : public platform::TThread {
 public:
  explicit TMacUpdatePreviewShellItemsThread(TMacUpdateShellItemsThread* AOwner);
  // Stops the thread and waits for it.
  ~TMacUpdatePreviewShellItemsThread() override;
  void AddPath(const std::string& Path);
  // Ends the thread and waits for it; queued paths are dropped.
  void Stop();

 protected:
  void Execute() override;

 private:
  std::string NextPath();
  void SetPreview(const std::string& Path);

  TMacUpdateShellItemsThread* FOwner;
  std::mutex FLock;
  std::condition_variable FCond;
  bool FEvent = false;  // guarded by FLock; auto-reset
  std::deque<std::string> FIconPathList;  // guarded by FLock
};

class TMacUpdateShellItemsThread : public platform::TThread {
 public:
  // Called before each path is painted; waits while the custom icons of a
  // tree are being removed, so that a badge set meanwhile is not lost.
  using TWaitForResets = std::function<void()>;

  // Loads the badge images from the resources folder and starts the thread.
  // Raises TMyException "Icon file "%s" not found" for a missing one. DB is
  // not owned and must outlive the painter.
  explicit TMacUpdateShellItemsThread(TDBOverIcon* DB, TWaitForResets waitForResets = nullptr);
  // Stops both threads and waits for them.
  ~TMacUpdateShellItemsThread() override;
  TMacUpdateShellItemsThread(const TMacUpdateShellItemsThread&) = delete;
  TMacUpdateShellItemsThread& operator=(const TMacUpdateShellItemsThread&) = delete;

  // Queues a path for painting.
  void Refresh(const std::string& path);
  // Asks the thread to end: the path being painted finishes, the rest are
  // dropped. Returns at once; WaitFor waits for the end.
  void Stop();

  // ---- also for the preview worker
  // cisNone for items that synchronisation ignores and on failure.
  TCurrentIconState GetPathState(const std::string& path);
  // The badged icon of the path: its type icon (preview false) or a
  // thumbnail of its content (preview true) under the state's badge.
  platform::TIconImagePtr DrawIcon(const std::string& path, TCurrentIconState state, bool preview);
  void SetCustomIcon(const std::string& path, const platform::TIconImagePtr& image);
  void RemoveCustomIcon(const std::string& path);
  // The badge of a state; none for cisNone and cisUnknnown.
  platform::TIconImagePtr GetOverlayImage(TCurrentIconState state) const;

  // The six-size composition of a source under a badge.
  static platform::TIconImagePtr CopyFromExt(const platform::TIconImagePtr& source,
                                             const platform::TIconImagePtr& badge);
  // The centred 256 x 256 thumbnail of an existing file; none otherwise.
  static platform::TIconImagePtr GetFilePreview(const std::string& path);
  // The extension with its dot for an existing file ("" without one),
  // "_directory_" for anything else.
  static std::string FileTypeKey(const std::string& path);

  static constexpr int PreviewSize = 256;

 protected:
  void Execute() override;

 private:
  friend class TMacUpdatePreviewShellItemsThread;

  // The record of the path, brought to the state; none when the path has
  // vanished since it was painted.
  TShellIconInfo* GetIconInfo(const std::string& path, TCurrentIconState state);
  bool MustLeave() const;
  void LoadImages();

  std::mutex FCS;
  std::condition_variable FCond;
  bool FManagmentEvent = false;            // guarded by FCS; auto-reset
  std::atomic<bool> FMustStop{false};
  std::deque<std::string> iconPathList;    // guarded by FCS
  TShellIconInfoList _oldIconList;                 // painter thread only
  TShellFileTypeIconInfoList _fileTypeIconList;    // painter thread only
  platform::TIconImagePtr _nsiEnable;
  platform::TIconImagePtr _nsiOk;
  platform::TIconImagePtr _nsiUpdate;
  platform::TIconImagePtr _nsiError;
  TDBOverIcon* _db;
  TWaitForResets FWaitForResets;
  std::unique_ptr<TMacUpdatePreviewShellItemsThread> updatePreviewThread;
};
