// The badge service: shows the synchronisation state of files and folders as
// status badges on their icons. It owns the badge state database's objects
// (desktop/uOverlayIconCommon.h) and hands them to the writers: the badge
// queue of the model and the synchronisation engine.
//
// TOverIcon is the service: it keeps a list of paths waiting for a refresh,
// runs the badge painter (desktop/uMacUpdateShellItems.h) while badges are
// switched on, turns refreshes of one item or of a folder tree into painter
// requests, and strips the program's custom icons from a tree.
// TNoOverlayIcon does nothing, for runs without badges and for tests.
//
// Paths are used as given, case kept: the file system tells apart names that
// differ only in case.
//
// Threading: callable from any thread. The badge queue asks for
// AddToIconsList inside its batch transaction, that is while it holds the
// state database's query lock: the service must not hold a lock of its own
// while it asks the database for a state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "desktop/uShell.h"

class IOverlayIcon {
 public:
  virtual ~IOverlayIcon() = default;
  // Queues a path for a badge refresh; UpdateIconsList refreshes the queue.
  virtual void AddToIconsList(const std::string& path) = 0;
  virtual void UpdateIconsList() = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool value) = 0;
  // A full refresh of the synchronised folder is pending.
  virtual bool GetUpdateAll() = 0;
  virtual void SetUpdateAll(bool value) = 0;
  virtual void UpdateShell(const std::string& path, bool toUpdate, bool recursive) = 0;
  virtual void UpdateShellItemsInOpenFolder(const std::string& path) = 0;
  // Removes every badge in the tree below dir and waits until done.
  virtual void ResetShellDirItems(const std::string& dir) = 0;
  // The badge path list (GetFolderPath): the synchronised folders whose
  // items carry badges.
  virtual void AddFolderPath(const std::string& /*path*/) {}
  virtual void DeleteFolderPath(const std::string& /*path*/) {}
  // The badge state database and its tables; owned by the service.
  virtual TDBOverIcon* GetDB() = 0;
  virtual TFolderPath* GetFolderPath() = 0;
  virtual TStatusUpdate* GetSUpdate() = 0;
  virtual TStatusError* GetSError() = 0;
  virtual TStatusEnable* GetSEnable() = 0;
};

class TMacUpdateShellItemsThread;
class TResetShellDirItemsThread;

class TOverIcon : public IOverlayIcon {
 public:
  // `Name`: the full name of "overlay.db". Creates its tables, empties the
  // state tables, and keeps the program's custom icons in the folder
  // "CustomIcons" beside it.
  explicit TOverIcon(const std::string& Name);
  // Switches badges off (waiting for the painter), waits for running strips
  // of custom icons, then frees the tables.
  ~TOverIcon() override;
  TOverIcon(const TOverIcon&) = delete;
  TOverIcon& operator=(const TOverIcon&) = delete;

  void AddToIconsList(const std::string& Path) override;
  bool GetActive() override { return FActive.load(); }
  TDBOverIcon* GetDB() override { return _DB.get(); }
  TFolderPath* GetFolderPath() override { return _FolderPath.get(); }
  TStatusEnable* GetSEnable() override { return _SEnable.get(); }
  TStatusError* GetSError() override { return _SError.get(); }
  TStatusUpdate* GetSUpdate() override { return _SUpdate.get(); }
  bool GetUpdateAll() override { return FUpdateAll.load(); }
  // On: writes "Active" "true", starts the painter (a missing badge image
  // raises, leaving the service on without a painter) and refreshes every
  // root. Off: writes "false", stops the painter and waits for it, then
  // empties the state tables.
  void SetActive(bool Value) override;
  void SetUpdateAll(bool Value) override;
  void UpdateIconsList() override;
  void UpdateShell(const std::string& Path, bool ToUpdate, bool Recursive) override;
  void UpdateShellItemsInOpenFolder(const std::string& Path) override;
  // Removes the program's custom icon of ADir and of everything below it on
  // a thread of its own, never following a symbolic link; a custom icon that
  // the user set stays. Called on the main thread it returns at once (the
  // painter holds off until the strip is done); elsewhere it waits.
  void ResetShellDirItems(const std::string& ADir) override;
  void AddFolderPath(const std::string& Path) override;
  void DeleteFolderPath(const std::string& Path) override;

  // Waits until no strip of custom icons runs.
  void WaitForResets();

 private:
  friend class TResetShellDirItemsThread;

  void UpdateOverlayIcon();
  void UpdateShellItem(const std::string& Path);
  void UpdateShellDirItems(const std::string& Path);
  void ResetDone();
  // Frees the strip threads that have ended; all of them with `all`.
  void ReapResets(bool all);

  std::atomic<bool> FActive{false};
  std::atomic<bool> FUpdateAll{false};
  std::unique_ptr<TFolderPath> _FolderPath;
  std::unique_ptr<TDBOverIcon> _DB;
  std::unique_ptr<TStatusEnable> _SEnable;
  std::unique_ptr<TStatusUpdate> _SUpdate;
  std::unique_ptr<TStatusError> _SError;
  std::mutex IconsListCS;
  std::deque<std::string> IconsToUpdate;  // guarded by IconsListCS
  // Guards the painter's reference: refreshes reach it from any thread
  // while another switches badges off.
  std::mutex FPainterLock;
  std::unique_ptr<TMacUpdateShellItemsThread> _updateShellItems;  // guarded by FPainterLock
  std::mutex FResetLock;
  std::condition_variable FResetDone;
  int FRunningResets = 0;                                              // guarded by FResetLock
  std::vector<std::unique_ptr<TResetShellDirItemsThread>> FResetThreads;  // guarded by FResetLock
};

// Makes the badge service on a badge state file (what the interface
// controller installs as the application state's OnCreateOverlayIcon).
std::shared_ptr<IOverlayIcon> CreateOverlayIcon(const std::string& dbFileName);

// Badges switched off for good: remembers its two flags, stores nothing and
// draws nothing.
class TNoOverlayIcon : public IOverlayIcon {
 public:
  void AddToIconsList(const std::string&) override {}
  void UpdateIconsList() override {}
  bool GetActive() override { return FActive; }
  void SetActive(bool value) override { FActive = value; }
  bool GetUpdateAll() override { return FUpdateAll; }
  void SetUpdateAll(bool value) override { FUpdateAll = value; }
  void UpdateShell(const std::string&, bool, bool) override {}
  void UpdateShellItemsInOpenFolder(const std::string&) override {}
  void ResetShellDirItems(const std::string&) override {}
  TDBOverIcon* GetDB() override { return &FDB; }
  TFolderPath* GetFolderPath() override { return &FFolderPath; }
  TStatusUpdate* GetSUpdate() override { return &FUpdate; }
  TStatusError* GetSError() override { return &FError; }
  TStatusEnable* GetSEnable() override { return &FEnable; }

 private:
  struct TNoDB : TDBOverIcon {
    void BeginTransaction() override {}
    void EndTransaction() override {}
  };
  struct TNoFolderPath : TFolderPath {
    void Add(const std::string&) override {}
    void Delete(const std::string&) override {}
  };
  struct TNoUpdate : TStatusUpdate {
    void Add(const std::string&, TSyncFolder*, bool, bool, bool) override {}
    void Delete(const std::string&, bool) override {}
  };
  struct TNoError : TStatusError {
    void Add(const std::string&, const std::string&, bool, TSyncFolder*) override {}
    void Delete(const std::string&, TSyncFolder*) override {}
  };
  struct TNoEnable : TStatusEnable {
    void Add(const std::string&, const std::string&) override {}
    void Delete(const std::string&) override {}
  };

  TNoDB FDB;
  TNoFolderPath FFolderPath;
  TNoUpdate FUpdate;
  TNoError FError;
  TNoEnable FEnable;
  std::atomic<bool> FActive{false};
  std::atomic<bool> FUpdateAll{false};
};
