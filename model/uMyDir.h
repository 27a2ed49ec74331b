// TMyDir: one remote folder that the account has loaded, identified by its
// service id and its parent's id (whoever draws the tree rebuilds it from
// these), and the two background operations on a folder: listing its content
// from the service (TUpdateDirThread) and creating a folder in it
// (TCreateFolderThread).
//
// Folders live in the account's folder list (model/uAccountList.h) and are
// handed out as shared references, so a reader keeps the folder it holds even
// when a listing replaces it in the list. The flags that the listing and the
// end handlers change after the folder is shared are atomics; the identity
// fields (ids, name) are set at creation and stay.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/uMyObjects.h"
#include "platform/Thread.h"

class TMyItem;
class TAccountList;

// Remote folder ids with a fixed meaning.
inline constexpr int64_t RecycleBinDirId = -2;
inline constexpr int64_t FavoritesDirId = -3;
inline constexpr int64_t SearchResultsDirId = -4;
inline constexpr int64_t SharedWithMeDirId = 2147483636;  // 0x7FFFFFF4

enum TSortBy : int32_t { sbNone = 0, sbName = 1, sbSize = 2, sbType = 3, sbDate = 4 };

// An end handler of a background operation; receives the thread.
using TThreadEndHandler = std::function<void(platform::TThread*)>;

// Inside a catch block: the message of the exception being handled, logged
// under place; empty (and no line) for an exception without a message.
std::string ResultTextOfCurrentException(const std::string& place);

class TMyDir;
using TMyDirPtr = std::shared_ptr<TMyDir>;

class TMyDir : public std::enable_shared_from_this<TMyDir> {
 public:
  // Without an item only the fixed defaults are set.
  explicit TMyDir(const TMyItem* item = nullptr);
  TMyDir(const TMyDir&) = delete;
  TMyDir& operator=(const TMyDir&) = delete;

  int64_t parentId = 0;
  int64_t id = 0;
  std::string name;
  bool downloadDuplicated = false;
  std::atomic<bool> isDownloaded{false};  // the content has been listed
  std::atomic<int32_t> page{1};           // page of the item view
  bool extraFolder = false;
  std::atomic<TSortBy> sortBy{sbNone};
  std::atomic<bool> sortAsc{true};
  // In the recycle bin, or marked for removal during a listing.
  std::atomic<bool> removed{false};
  std::atomic<bool> Synced{false};
  bool SyncedDB = false;
  std::atomic<bool> shared{false};

  // Lists the folder's content on a TUpdateDirThread; with wait the caller
  // blocks until it ends. The folder must be held by a TMyDirPtr.
  void Update(bool silent, bool wait);
  // Creates the folder FName in this one on a TCreateFolderThread. With
  // FWaitFor the caller blocks and gets the new folder's id; without it the
  // result is 0. FOnTerminate is not used. The folder must be held by a
  // TMyDirPtr; a caller without a folder calls the static form.
  int64_t StartCreateFolder(const std::string& FName, bool FShared, bool FWaitFor,
                            const TThreadEndHandler& FOnTerminate = nullptr);
  // The same for a parent that may be none: then the creation ends at once
  // and the result is 0.
  static int64_t StartCreateFolder(const TMyDirPtr& parent, const std::string& FName, bool FShared,
                                   bool FWaitFor, const TThreadEndHandler& FOnTerminate = nullptr);

  // The folder keeps no item and no content: always none, always 0.
  TMyItem* GetMyItem() const { return nullptr; }
  int64_t MyItemNameExists(const std::string& name, bool isFile) const;
  // Adds Count to the size of the folder's item and of its ancestors' items;
  // as no folder keeps an item, nothing changes.
  void IncFilesCount(int64_t Count);

  // Sets Synced here and on every loaded folder below.
  bool SetSynced(bool FSynced);
  // The first of "name(1).ext", "name(2).ext", … that the folder does not hold.
  std::string RenameDuplicateItem(const std::string& oldName, bool isFile);
  void StartUnshare() {}
};

// Lists one folder from the service and refreshes its loaded subfolders.
class TUpdateDirThread : public platform::TThread {
 public:
  explicit TUpdateDirThread(TMyDirPtr dir);
  ~TUpdateDirThread() override;

  bool silent = false;  // no status messages, no error box
  TMyDirPtr FMyDir;

  // Replaces the loaded subfolders of `listed` in `list` by the folders of
  // `items` (files are skipped); folders marked removed go.
  static void UpdateMyDirs(TAccountList& list, const TMyDir& listed, TMyList<TMyItem>& items);

 protected:
  void Execute() override;

 private:
  void Thread_OnTerminate();
};

// Creates a folder on the service and adds it to the account's folder list.
class TCreateFolderThread : public platform::TThread {
 public:
  explicit TCreateFolderThread(TMyDirPtr parent);
  ~TCreateFolderThread() override;

  std::atomic<int64_t> id{0};  // the new folder's id; 0 until set
  std::string resultText;      // empty on success
  std::string dirName;
  bool shared = false;
  TMyDirPtr FParent;
  std::unique_ptr<TMyItem> FMyItem;  // the new folder's item

 protected:
  void Execute() override;
};
