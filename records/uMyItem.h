// TMyItem: one file or folder of the account on the service — identity,
// place in the folder tree, size and checksum, links, name, date, kind, a few
// display flags and a status — and the operations the item windows and the
// sync engine need on one item: its links and link codes, its information
// and sharing properties from the service, and its conversion into a
// transfer task or a sync task. TSyncTask and TLocalItem derive from it;
// TSearchResultItem is one hit of a media search.
//
// Every operation catches its failures, logs them under "TMyItem.<name>" and
// returns its failure value; none raises to its caller.
//
// Items carry no lock: one thread fills and reads an item at a time. The
// service calls block the calling thread; call them from worker threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/uDateTime.h"
#include "records/uMyObjects.h"
#include "records/uDownloadTask.h"

struct TFileType;
namespace platform {
class TThread;
}

// Stored with cached items; values may never change.
enum TMyItemStatus : uint8_t {
  sUnknown = 0,
  sNormal = 1,
  sDeleted = 2,
  sTrashed = 3,
  sIncomplete = 4,
  sConflicted = 5
};

class TMyItem {
 public:
  TMyItem() = default;
  virtual ~TMyItem() = default;
  TMyItem(const TMyItem&) = delete;
  TMyItem& operator=(const TMyItem&) = delete;

  int64_t id = 0;  // negative: a local id given before the service knows the item
  int64_t parentId = 0;
  int64_t size = -1;  // -1: unknown
  int64_t downloadCount = 0;
  std::string md5;
  std::string previewLink;
  std::string directLink;    // a URL that delivers the content itself
  std::string downloadLink;  // the item's download page on the service
  std::string name;
  TDateTime date{};
  const TFileType* fileType = nullptr;  // entry of the file-kind table; not owned
  bool isFile = true;
  bool Highlighted = false;
  bool NeedUpdate = false;
  bool shared = false;
  TMyItemStatus FStatus = sUnknown;

  TMyItemStatus status() const { return FStatus; }

  // Every field, the status included.
  virtual void CopyTo(TMyItem& dest) const;
  // Takes over a service answer (nothing for none): id, name, downloadLink,
  // size, parentId, date, shared, md5, downloadCount, removed and isFile.
  void AssignInfo(const TMyItem* info);
  bool GetFromUTask(const TDownloadTask& task);
  // False when the service could not be asked; true (item unchanged) when it
  // knows no such item.
  bool UpdateInfo();

  // Removed: deleted or trashed; setting true stores sTrashed, false leaves
  // the status. Incomplete likewise with sIncomplete.
  bool GetRemoved() const { return FStatus == sDeleted || FStatus == sTrashed; }
  void SetRemoved(bool value) {
    if (value) FStatus = sTrashed;
  }
  bool GetIncomplete() const { return FStatus == sIncomplete; }
  void SetIncomplete(bool value) {
    if (value) FStatus = sIncomplete;
  }
  bool IsShortcut() const;

  // The stored download link, else (id above 0) the service's, stored.
  std::string GetDownloadLink();
  // The service's direct link of the download link (not stored); empty
  // without a download link.
  std::string GetDirectLink();
  // True when the value changed.
  bool SetDownloadLink(const std::string& value);
  bool SetDirectLink(const std::string& value);
  // True when stored; an empty value is not.
  bool SetPreviewLink(const std::string& value);

  // The link texts of the link windows.
  std::string GetHTMLCode();
  std::string GetForumCode();
  std::string GetForumCode2();

  bool SetShared(bool value);
  // Share mode 1 is shared, every other value not.
  bool SetSharedMode(uint8_t shareMode);
  // The caller owns the results; none for a file, an id not above 0, no
  // answer or a failure.
  std::unique_ptr<TFolderProperties> GetFolderProperties();
  std::unique_ptr<TFolderProperties> GetSharedFolderProperties();
  bool SetFolderProperties(const TFolderProperties& props);
  void GetFileProperties(RFilePropertiesInfo& info);

  // A stored download task for the item; none when refused or failed.
  std::unique_ptr<TDownloadTask> AddAsDTask(const std::string& directory, int32_t level,
                                            bool fromTolvane, TUrlType urlType,
                                            TProcessType processType);
  // Hands the item to the sync engine as new on the service.
  bool AddAsSTask();
  // Adds a folder to the account's folder list; files are left alone.
  bool AddToMyItems(bool isDownloaded);

  // ---- background workers (model/uItemWorkers.h). Each starts a worker
  // that frees itself after OnTerminate has run on the main thread.
  // With byId the worker looks the item up by its id (processType ptSync: the
  // sync task; ptNone: the account's folder list) and works on that copy;
  // otherwise it works on this item, which must outlive it.
  void StartGetDirectLink(TProcessType processType, bool byId,
                          std::function<void(platform::TThread*)> OnTerminate);
  // Downloads the preview picture for the window sourceHandle; this item
  // must outlive the worker.
  void StartGetPreview(intptr_t sourceHandle, std::function<void(platform::TThread*)> OnTerminate);

 protected:
  // Whether the kind of the name's extension is a picture.
  bool IsPicture() const;
  // The direct link without its query part (stored back) with its first
  // "/download/" turned into "/img/".
  std::string ImageLink();
};

// One hit of a media search. `size` is the display text and hides the
// numeric size of the base.
class TSearchResultItem : public TMyItem {
 public:
  std::string ProfileURL;
  std::string size;
  std::string user;
  std::string flashPreviewUrl;
  std::string uploadDate;
  std::string uploadDateFormat;
  std::string downloadsCount;
  std::string description;
  int32_t Page = 0;
};
