/*
 * Moves items and ids between the recycle-bin window and the workers that call the service. A
 * fetch runs from ProcessRecycle through a worker and OnMain to FillLV, UpdateSort and UpdateList,
 * which redraws the page and lifts the busy overlay. List owns the items and SortList points into
 * it, so entries must leave SortList before their items are freed. Delete drops items once the
 * service has deleted them, Restore drops them before the service is asked, and DeleteAll fetches
 * the list anew.
 */
#include "controllers/uRecycleController.h"

#include <algorithm>
#include <utility>

#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "foundation/uUtf8.h"
#include "platform/MainThread.h"
#include "model/uGA.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "texts/uTranslation.h"

namespace {

using TItems = std::vector<std::unique_ptr<TMyItem>>;

// Gives the text that keys SortList for a column. Every column without a case of its own, -1 and 0
// among them, falls back to the name; an item without a file type gives an empty key.
std::string ColumnText(const TMyItem& item, int column) {
  switch (column) {
    case 1: return std::to_string(item.size);
    case 2: return item.fileType ? item.fileType->description : std::string();
    case 3: return DateTimeToStr(item.date);
    case 4: return std::to_string(item.downloadCount);
    default: return item.name;
  }
}

// The sort is stable, so entries with equal keys keep the order they had before: after a change of
// column, ties stay in the previous column's order.
void SortByKey(std::vector<TRecycleController::TSortEntry>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return CompareText(a.Key, b.Key) < 0; });
}

// Identity of an item without a pointer to it, so a worker can hold it after the item itself is
// freed. The id alone is not enough, since DeleteItem matches on both fields.
struct TId {
  int64_t id;
  bool isFile;
};

}  // namespace

TRecycleController::TRecycleController() : FLife(std::make_shared<TRecycleController*>(this)) {}

TRecycleController::~TRecycleController() = default;

int TRecycleController::PageCount() const {
  if (List.empty()) return 1;
  // Rounds up, so a partly filled last page counts: 100 items give 149 / 50 = 2 pages, 101 give
  // 150 / 50 = 3.
  return static_cast<int>((List.size() + kPageSize - 1) / kPageSize);
}

bool TRecycleController::StartWorker(std::atomic<int32_t>& count, std::function<void()> work) {
  try {
    auto* t = new TThreadSimple(true, count);
    // The thread frees itself when it ends, so t must not be touched after Start.
    t->FreeOnTerminate = true;
    t->SetProc(std::move(work));
    t->Start();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.StartWorker");
    return false;
  }
}

// The weak pointer is locked inside the synchronized step, not on the worker. OnFormDestroy resets
// FLife on the main thread too, so the controller cannot go between the check and the call of
// step.
void TRecycleController::OnMain(const TLife& life, std::function<void(TRecycleController&)> step) {
  platform::Synchronize([life, step = std::move(step)] {
    if (auto alive = life.lock()) step(**alive);
  });
}

bool TRecycleController::Confirm(const std::string& caption, const std::string& text) {
  return TMyProc::MessageBox(text, caption, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

// ---- events

void TRecycleController::OnFormCreate(IRecycleForm* form) {
  Form = form;
  List.clear();
  SortList.clear();
  CloseForm = false;
  isError = false;
  SortIdx = -1;
  Start = 0;
  Stop = kPageSize;
  if (!Form) return;
  Form->SetFonts();
  Form->SetTranslation();
  Form->SetControls();
}

void TRecycleController::OnFormShow() {
  try {
    // Paging stays off until the fetch has ended and UpdateList passes the page numbers to the
    // form.
    Form->SetLeftEnable(false);
    Form->SetRightEnable(false);
    ProcessRecycle();
    TGALog::SendEvent(gacEvent, gaaForm, "Recycle");
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.OnFormShow");
  }
}

// The overlay serves as the busy flag: as long as it is visible the window refuses to close.
void TRecycleController::OnCloseQuery(bool& canClose) { canClose = !Form || !Form->IsProcessingVisible(); }

void TRecycleController::OnClose() { CloseForm = true; }

void TRecycleController::OnFormDestroy() {
  try {
    CloseForm = true;
    SortList.clear();
    List.clear();
    // Workers still running find no controller and drop their results.
    FLife.reset();
    Form = nullptr;
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.OnFormDestroy");
  }
}

void TRecycleController::Close() {
  if (Form) Form->Close();
}

// ---- fetching and showing

void TRecycleController::ProcessRecycle() {
  // The overlay goes up before the worker starts; FillLV takes it down through UpdateList, or the
  // line after StartWorker does when no worker could be started.
  Form->Processing(true);
  const bool started = StartWorker(ThreadCount().FillRecycle, [life = TLife(FLife)] {
    bool error = false;
    std::unique_ptr<TItems> items;
    try {
      IMyWeb web = CommonMyWeb();
      if (web) {
        if (auto fetched = web->getRecycleBinItems(error)) items = std::make_unique<TItems>(fetched->TakeAll());
      } else {
        error = true;
      }
    } catch (const TEmptyException&) {
      return;
    } catch (...) {
      TLog::AddCurrentException("TRecycleController.ProcessRecycle > TThread");
      error = true;
    }
    // std::function needs a copyable callable and a unique_ptr cannot be copied, so the list
    // travels inside a shared_ptr and is moved out on the main thread.
    auto shared = std::make_shared<std::unique_ptr<TItems>>(std::move(items));
    OnMain(life, [shared, error](TRecycleController& c) { c.FillLV(std::move(*shared), error); });
  });
  if (!started) Form->Processing(false);
}

void TRecycleController::FillLV(std::unique_ptr<TItems> newList, bool error) {
  if (CloseForm || !Form) return;
  try {
    if (newList) {
      // SortList is emptied first because replacing List frees the old items its entries point to.
      SortList.clear();
      List = std::move(*newList);
      SortIdx = -1;
      SortList.reserve(List.size());
      for (const auto& item : List) SortList.push_back({item->name, item.get()});
      SortByKey(SortList);
    }
    // A fetch the service refused brings no list without the flag: that is
    // a failure as well.
    Form->SetErrorVisible(error || !newList);
    // Goes back to the first page when the current one no longer holds an item. With Start 50 and
    // Stop 100, a list of 50 gives 50 <= 50 and resets, while 51 items keep page 2.
    if (std::min<int>(Stop, static_cast<int>(List.size())) <= std::max(Start, 0)) {
      Start = 0;
      Stop = kPageSize;
    }
    // After a new list SortIdx is already -1, so this only redraws. After a failed fetch the old
    // list stays and is put back in name order if another column was in use.
    UpdateSort(-1);
  } catch (...) {
    Form->Processing(false);
    TLog::AddCurrentException("TRecycleController.FillLV");
  }
}

void TRecycleController::UpdateList() {
  if (!Form) return;
  try {
    Form->DoUpdateList();
    Form->SetButtonEnabled(CurPage(), PageCount());
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.UpdateList");
  }
  // Stands outside the try so that the overlay is lifted even when drawing the rows failed.
  Form->Processing(false);
}

void TRecycleController::UpdateSort(int columnIdx) {
  // Keys are rebuilt and sorted only when the column changes; with the same column the call is a
  // plain redraw.
  if (columnIdx != SortIdx) {
    SortIdx = columnIdx;
    for (auto& e : SortList) e.Key = ColumnText(*e.Item, columnIdx);
    SortByKey(SortList);
  }
  UpdateList();
}

void TRecycleController::DeleteItem(int64_t id, bool isFile) {
  auto it = std::find_if(List.begin(), List.end(),
                         [&](const auto& item) { return item->id == id && item->isFile == isFile; });
  if (it == List.end()) return;
  TMyItem* item = it->get();
  // The sort entry goes first; erasing from List then frees the item, and no entry is left
  // pointing to it.
  SortList.erase(std::remove_if(SortList.begin(), SortList.end(), [&](const TSortEntry& e) { return e.Item == item; }),
                 SortList.end());
  List.erase(it);
}

// ---- paging

void TRecycleController::GoRight() {
  Start += kPageSize;
  Stop += kPageSize;
  UpdateList();
}

void TRecycleController::GoLeft() {
  // Both bounds are clamped, so on the first page the range stays 0 to 50 and the page is just
  // redrawn.
  Start = std::max(0, Start - kPageSize);
  Stop = std::max(kPageSize, Stop - kPageSize);
  UpdateList();
}

void TRecycleController::Refresh() {
  Start = 0;
  Stop = kPageSize;
  ProcessRecycle();
}

// ---- changes

void TRecycleController::Delete() {
  try {
    if (Form->GetSelectedCount() <= 0) return;
    auto t = Translation();
    if (!Confirm(t->RecycleForm.deleteDesc, t->RecycleForm.deleteMess)) return;
    Form->Processing(true);
    // The selection is noted on the main thread as plain ids: the worker
    // never reaches the items the window shows, and the items it deleted
    // are dropped back here, right before the page is drawn again.
    std::vector<TId> chosen;
    for (int i = Form->GetItemsCount() - 1; i >= 0; --i)
      if (TMyItem* item = Form->GetMyItemFromList(i, true)) chosen.push_back({item->id, item->isFile});
    const bool started = StartWorker(ThreadCount().RecycleDelete, [life = TLife(FLife), chosen] {
      std::vector<TId> deleted;
      try {
        IMyWeb web = CommonMyWeb();
        // The ids are sent one by one and only those the service accepted are noted. If an
        // exception ends the loop early, the ones deleted so far still reach the main thread
        // below.
        for (const TId& d : chosen) {
          CheckStopProcess(true, true);
          const bool ok = web && (d.isFile ? web->deleteFileFinal(d.id) : web->deleteFolderFinal(d.id));
          if (ok) deleted.push_back(d);
        }
      } catch (const TEmptyException&) {
      } catch (...) {
        TLog::AddCurrentException("TRecycleController.DeleteThreadProc");
      }
      OnMain(life, [deleted](TRecycleController& c) {
        if (c.CloseForm) return;
        for (const TId& d : deleted) c.DeleteItem(d.id, d.isFile);
        // Runs even when nothing was deleted, because it also lifts the overlay.
        c.UpdateList();
      });
    });
    if (!started) Form->Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.Delete");
  }
}

void TRecycleController::Restore() {
  try {
    if (Form->GetItemsCount() <= 0) return;
    auto t = Translation();
    if (!Confirm(t->RecycleForm.restoreDesc, t->RecycleForm.restoreMess)) return;
    Form->DoRefresh();
    Form->Processing(true);
    std::vector<int64_t> files, folders;
    try {
      // Ids are gathered from all rows before any item is dropped, as DeleteItem frees the items
      // the rows still refer to.
      for (int i = Form->GetItemsCount() - 1; i >= 0; --i) {
        TMyItem* item = Form->GetMyItemFromList(i, true);
        if (!item) continue;
        (item->isFile ? files : folders).push_back(item->id);
      }
      // The restored items leave the window whatever the service answers;
      // the rows go with them at once, so none shows a freed item.
      for (int64_t id : files) DeleteItem(id, true);
      for (int64_t id : folders) DeleteItem(id, false);
      Form->DoUpdateList();
    } catch (...) {
      TLog::AddCurrentException("TRecycleController.RestoreThreadProc > TThread");
    }
    const bool started = StartWorker(ThreadCount().RecycleRestore, [life = TLife(FLife), files, folders] {
      try {
        IMyWeb web = CommonMyWeb();
        if (web && !files.empty()) web->restoreFiles(files);
        if (web && !folders.empty()) web->restoreFolders(folders);
      } catch (const TEmptyException&) {
      } catch (...) {
        TLog::AddCurrentException("TRecycleController.RestoreThreadProc");
      }
      OnMain(life, [](TRecycleController& c) {
        // The rows are already gone by now; this brings the page buttons up to date and lifts the
        // overlay.
        if (!c.CloseForm) c.UpdateList();
      });
    });
    if (!started) Form->Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.Restore");
  }
}

void TRecycleController::DeleteAll() {
  try {
    if (Form->GetItemsCount() <= 0) return;
    auto t = Translation();
    if (!Confirm(t->RecycleForm.deleteAllDesc, t->RecycleForm.deleteAllMess)) return;
    Form->Processing(true);
    const bool started = StartWorker(ThreadCount().RecycleDeleteAll, [life = TLife(FLife)] {
      bool error = false;
      try {
        IMyWeb web = CommonMyWeb();
        if (web) web->emptyRecycleBin(error);
      } catch (const TEmptyException&) {
        return;
      } catch (...) {
        TLog::AddCurrentException("TRecycleController.DeleteAllThreadProc");
      }
      OnMain(life, [error](TRecycleController& c) {
        c.isError = error;
        // The new fetch keeps the overlay up and decides what is shown, so no items are dropped by
        // hand here.
        if (!c.CloseForm) c.ProcessRecycle();
      });
    });
    if (!started) Form->Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TRecycleController.DeleteAll");
  }
}
