// TFileVersionsController: the logic of the file versions window. It lists
// the versions the service keeps of one file, deletes a version for good and
// restores a version as a new file, which synchronisation then brings into
// the active synchronised folder. Each service call runs on a worker; its
// end runs on the main thread and fetches the list again.
//
// The window makes the controller when it is created and frees it when it
// is destroyed; a worker that ends after that drops its result.
//
// Threading: every method runs on the main thread; workers get copies of
// what they need.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm
#include "foundation/uDateTime.h"
#include "service/soap/uDesktopAppJax2Types.h"  // fileVersionEntityArray

class TMyItem;

class IFileVersionsForm : public IForm {
 public:
  // Shows or hides the busy overlay; the list takes no clicks while busy.
  virtual void Processing(bool inProcess) = 0;
  // Rebuilds the rows (BuildRows); none: the fetch failed.
  virtual void FillFileVersions(const fileVersionEntityArray* versions) = 0;
};

// One row of the window: the current file first, then one per version.
struct TFileVersionRow {
  std::string Caption, Size, Date;
  bool Pictures = false;  // delete and restore pictures (versions only)
};

class TFileVersionsController {
 public:
  TFileVersionsController();
  virtual ~TFileVersionsController();
  TFileVersionsController(const TFileVersionsController&) = delete;
  TFileVersionsController& operator=(const TFileVersionsController&) = delete;

  void OnFormCreate(IFileVersionsForm* form);
  void OnFormShow();
  // The window went: results still on their way are dropped.
  void OnFormDestroy();
  // The version's index in FileVersions (the window's row index less one).
  void OnDeleteVersionClick(int fileVersionIndex);
  void OnRestoreVersionClick(int fileVersionIndex);

  // The file whose versions are shown; a copy is kept. A synchronised
  // item's local path is noted for the date of its oldest version.
  void SetMyItem(const TMyItem& item, const std::string& localPath = std::string());
  const TMyItem* MyItem() const { return FMyItem.get(); }
  // The entries of the last fetch, in the service's order; none after a
  // failed fetch.
  const fileVersionEntityArray* FileVersions() const { return FFileVersions.get(); }

  // The rows for `versions` (none: the fetch failed), as the window shows
  // them; `now` dates the current file's row when no list came.
  std::vector<TFileVersionRow> BuildRows(const fileVersionEntityArray* versions, TDateTime now) const;

  void GetFileVersions();

 private:
  using TLife = std::weak_ptr<TFileVersionsController*>;
  static bool StartWorker(std::atomic<int32_t>& count, std::function<void()> work);
  static void OnMain(const TLife& life, std::function<void(TFileVersionsController&)> step);
  static bool Confirm(const std::string& text);
  const fileVersionEntity* Entry(int index) const;

  IFileVersionsForm* Form = nullptr;
  std::unique_ptr<TMyItem> FMyItem;
  std::string FLocalPath;
  std::unique_ptr<fileVersionEntityArray> FFileVersions;
  std::shared_ptr<TFileVersionsController*> FLife;
};
