/*
 * Lists, deletes and restores the kept versions of one file, with the service calls made on
 * workers and their results applied on the main thread. Opening the window calls GetFileVersions,
 * whose worker hands the list to the window, and BuildRows turns that list into rows. Deleting and
 * restoring send their request from a worker and then call GetFileVersions again, so that second
 * fetch settles both the list and the busy overlay. SetMyItem has to come before OnFormShow, since
 * nothing is fetched without a file. FLife ties late results to the life of the window.
 */
#include "controllers/uFileVersionsController.h"

#include <algorithm>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "model/uGA.h"
#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"

namespace {

// A missing upload time becomes the zero date, so BuildRows can compare times without a null
// check.
TDateTime UploadTime(const fileVersionEntity& e) {
  return e.uploadTime ? e.uploadTime->AsDateTime() : TDateTime{};
}

std::string DateText(TDateTime dt) { return DateTimeToStr(dt); }

}  // namespace

TFileVersionsController::TFileVersionsController() : FLife(std::make_shared<TFileVersionsController*>(this)) {}

TFileVersionsController::~TFileVersionsController() = default;

// Returns false when the thread could not be made or started, so the caller can take back the busy
// overlay it has just raised.
bool TFileVersionsController::StartWorker(std::atomic<int32_t>& count, std::function<void()> work) {
  try {
    auto* t = new TThreadSimple(true, count);
    // Set before Start, because from then on the thread may end and free itself at any moment; t
    // is not touched after Start.
    t->FreeOnTerminate = true;
    t->SetProc(std::move(work));
    t->Start();
    return true;
  } catch (...) {
    return false;
  }
}

void TFileVersionsController::OnMain(const TLife& life, std::function<void(TFileVersionsController&)> step) {
  platform::Synchronize([life, step = std::move(step)] {
    // The lock is tried on the main thread, where the window is also destroyed, so the controller
    // cannot go away between the check and the step.
    if (auto alive = life.lock()) step(**alive);
  });
}

bool TFileVersionsController::Confirm(const std::string& text) {
  return TMyProc::MessageBox(text, "Brelvo", mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TFileVersionsController::OnFormCreate(IFileVersionsForm* form) { Form = form; }

void TFileVersionsController::OnFormShow() { GetFileVersions(); }

void TFileVersionsController::OnFormDestroy() {
  // Workers hold weak references, so dropping the strong one makes lock() fail in OnMain without
  // waiting for them to end.
  FLife.reset();
  Form = nullptr;
}

void TFileVersionsController::SetMyItem(const TMyItem& item, const std::string& localPath) {
  FMyItem = std::make_unique<TMyItem>();
  // The qualified call bypasses an override in a derived class, so an item of such a class is kept
  // as a plain TMyItem.
  item.TMyItem::CopyTo(*FMyItem);
  FLocalPath = localPath;
}

// Null for an index outside the list, or when the last fetch failed. The entry belongs to
// FFileVersions and dies with the next fetch, which is why callers copy its ids out before they
// start a worker.
const fileVersionEntity* TFileVersionsController::Entry(int index) const {
  if (!FFileVersions || index < 0 || index >= static_cast<int>(FFileVersions->size())) return nullptr;
  return (*FFileVersions)[index].get();
}

void TFileVersionsController::GetFileVersions() {
  if (!Form || !FMyItem) return;
  Form->Processing(true);
  const int64_t id = FMyItem->id;
  // The date costs a second service call, so it is asked for only while the item has none;
  // BuildRows uses it for the last version in the list.
  const bool needDate = FMyItem->date == TDateTime{};
  const bool started = StartWorker(ThreadCount().FillFileVersion, [life = TLife(FLife), id, needDate] {
    std::unique_ptr<fileVersionEntityArray> versions;
    TDateTime date{};
    try {
      IMyWeb web = CommonMyWeb();
      if (web) {
        // Stored before the date is asked for, so a failure there still delivers the list.
        versions = web->getFileVersions(id);
        if (needDate) {
          bool error = false;
          if (auto info = web->getFileInfo(id, error); info && !error) date = info->date;
        }
      }
    } catch (const TEmptyException&) {
    } catch (...) {
      TLog::AddCurrentException("TGetFileVersionsThread.Execute");
    }
    // std::function needs a copyable callable, so the move-only list travels inside a shared_ptr.
    // After a failed fetch it holds null, which the window receives as well.
    auto shared = std::make_shared<std::unique_ptr<fileVersionEntityArray>>(std::move(versions));
    try {
      OnMain(life, [shared, date](TFileVersionsController& c) {
        try {
          if (date != TDateTime{} && c.FMyItem) c.FMyItem->date = date;
          c.FFileVersions = std::move(*shared);
          if (c.Form) c.Form->FillFileVersions(c.FFileVersions.get());
        } catch (...) {
          TLog::AddCurrentException("TFileVersionsController.OnGetFileVersionsTerminate");
        }
        // Outside the inner try, so the overlay goes away even when filling the list throws.
        if (c.Form) c.Form->Processing(false);
      });
    } catch (...) {
    }
  });
  if (!started) {
    Form->Processing(false);
    TLog::AddText("no worker", "TFileVersionsController.GetFileVersions");
  }
}

void TFileVersionsController::OnDeleteVersionClick(int fileVersionIndex) {
  try {
    if (!Form || !Confirm(Translation()->RecycleForm.deleteMess)) return;
    Form->Processing(true);
    const fileVersionEntity* entry = Entry(fileVersionIndex);
    if (!entry) {
      Form->Processing(false);
      TLog::AddText("no such version", "TFileVersionsController.OnDeleteVersionClick");
      return;
    }
    const int64_t versionFileId = entry->versionFileId;
    const bool started = StartWorker(ThreadCount().FileVersionDelete, [life = TLife(FLife), versionFileId] {
      try {
        if (IMyWeb web = CommonMyWeb()) web->deleteFileFinal(versionFileId);
      } catch (const TEmptyException&) {
      } catch (...) {
        TLog::AddCurrentException("TDeleteFileVersionsThread.Execute");
      }
      try {
        // Reached after a failed deletion too, so the window shows what the service still holds
        // and the new fetch ends the busy state.
        OnMain(life, [](TFileVersionsController& c) { c.GetFileVersions(); });
      } catch (...) {
      }
    });
    if (!started) Form->Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TFileVersionsController.OnDeleteVersionClick");
  }
}

void TFileVersionsController::OnRestoreVersionClick(int fileVersionIndex) {
  try {
    if (!Form || !Confirm(Translation()->RecycleForm.restoreMess)) return;
    Form->Processing(true);
    const fileVersionEntity* entry = Entry(fileVersionIndex);
    if (!entry) {
      Form->Processing(false);
      TLog::AddText("no such version", "TFileVersionsController.OnRestoreVersionClick");
      return;
    }
    const int64_t originalFileId = entry->originalFileId;
    const int32_t version = entry->version;
    const bool started =
        StartWorker(ThreadCount().FileVersionRestore, [life = TLife(FLife), originalFileId, version] {
          try {
            IMyWeb web = CommonMyWeb();
            // Without a service object the id is 0, and the test below then skips the sync task.
            const int64_t restored = web ? web->restoreFileFromVersion(originalFileId, version, -1) : 0;
            if (restored > 0) {
              bool failed = false;
              std::unique_ptr<TMyItem> info = web->getItemInfo(restored, true, failed);
              TSync* sync = SyncOrNull();
              TSyncFolderPtr folder = sync ? sync->GetActiveSFolder() : nullptr;
              // A failed lookup or the lack of an active folder leaves the file restored on the
              // service, with no task added here.
              if (info && !failed && folder) {
                // The restored file comes down as a new item of the active folder.
                TSyncTask task;
                task.GetFromMyItem(*info);
                task.SFolder_id = folder->ID;
                OnAddSiteSTask(folder.get(), task, true, true, std::string(), false);
              }
            }
          } catch (const TEmptyException&) {
          } catch (...) {
            TLog::AddCurrentException("TRestoreFileVersionsThread.Execute");
          }
          try {
            OnMain(life, [](TFileVersionsController& c) { c.GetFileVersions(); });
          } catch (...) {
          }
        });
    if (!started) Form->Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TFileVersionsController.OnRestoreVersionClick");
  }
}

// An entry's upload time is shown one row higher up: the current file takes the time of entry 0,
// and version i that of entry i + 1. With entries timed 5 May, 3 May and 1 May, the current row
// shows 5 May, version 0 shows 3 May, version 1 shows 1 May, and version 2 needs one of the
// fallbacks. Without an item there are no rows at all.
std::vector<TFileVersionRow> TFileVersionsController::BuildRows(const fileVersionEntityArray* versions,
                                                                TDateTime now) const {
  std::vector<TFileVersionRow> rows;
  if (!FMyItem) return rows;
  TFileVersionRow current;
  current.Caption = FMyItem->name + " (Current)";
  current.Size = TMyProc::BytesToText(FMyItem->size);
  // An empty list is not a failure: the current row then keeps a blank date.
  if (!versions)
    current.Date = DateText(now);
  else if (!versions->empty())
    current.Date = DateText(UploadTime(*versions->front()));
  rows.push_back(current);
  if (!versions) return rows;
  TDateTime latest{};
  for (const auto& e : *versions) latest = std::max(latest, UploadTime(*e));
  for (size_t i = 0; i < versions->size(); ++i) {
    const fileVersionEntity& e = *(*versions)[i];
    TFileVersionRow row;
    row.Caption = e.name_.value_or(std::string());
    row.Size = TMyProc::BytesToText(e.fileSize);
    row.Pictures = true;
    if (i + 1 < versions->size()) {
      row.Date = DateText(UploadTime(*(*versions)[i + 1]));
    } else if (FMyItem->date != TDateTime{}) {
      row.Date = DateText(FMyItem->date);
    } else if (!FLocalPath.empty()) {
      // The local time counts only when it is older than the newest upload, as a file written
      // later says nothing about its oldest version. With a newest upload of 5 May, a local date
      // of 2 May is shown, while 6 May leaves the date blank.
      const TDateTime local = TLocalProc::GetFileDateTime(FLocalPath);
      if (local != TDateTime{} && local < latest) row.Date = DateText(local);
    }
    rows.push_back(row);
  }
  return rows;
}
