/*
 * Loads the sync history page by page on worker threads and turns its entries into list rows and
 * detail lines for the view. FormShow, the paging methods and Refresh lead to Fill, which starts a
 * worker for the range FFirst to FLast; its end handler, OnFillTerminate, takes over the page and
 * updates the view. Fills may overlap: FGeneration picks the result that counts, and FFilling
 * tells when the last one has ended. FPage keeps the entries in row order, so a row index also
 * finds the entry for the details.
 */
#include "controllers/uSHistoryController.h"

#include <cmath>
#include <cstdio>

#include "foundation/uDateTime.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uUserOptions.h"
#include "records/uSyncHistoryTask.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

// Reads one page of the history and the number of rows.
class TFillSHistoryListThread : public platform::TThread {
 public:
  // The constructor and destructor keep the count of running fills, so it is right however Execute
  // ends.
  TFillSHistoryListThread() {
    FreeOnTerminate = true;
    ++ThreadCount().FillSHistoryList;
  }
  ~TFillSHistoryListThread() override { --ThreadCount().FillSHistoryList; }

  int First = 0, Count = 0;
  int Generation = 0;
  bool Loaded = false;
  int Total = 0;
  std::vector<std::unique_ptr<TSyncHistoryTask>> Page;

 protected:
  void Execute() override {
    NameThreadForDebugging("TFillSHistoryListThread");
    try {
      TSync* sync = SyncOrNull();
      if (!sync) return;
      auto rows = sync->History.Load(First, Count, "rowid", true);
      if (!rows) return;
      Page = rows->TakeAll();
      Total = sync->History.Count();
      // Set last: if there is no sync, Load gives nothing or Count throws, it stays false and the
      // page label is not shown.
      Loaded = true;
    } catch (...) {
      TLog::AddCurrentException("TFillSHistoryListThread.Execute");
    }
  }
};

std::string Quoted(const std::string& text, const std::string& opt) { return text + " '" + opt + "'"; }

}  // namespace

TSHistoryController::TSHistoryController() : FSelf(std::make_shared<TSHistoryController*>(this)) {}

TSHistoryController::~TSHistoryController() = default;

// Any index outside the page, such as -1, gives null, which SelectionChanged turns into empty
// details.
const TSyncHistoryTask* TSHistoryController::Entry(int index) const {
  if (index < 0 || index >= static_cast<int>(FPage.size())) return nullptr;
  return FPage[static_cast<size_t>(index)].get();
}

// The optional text is put in quotes behind renamed, moved and copied entries, as in Renamed
// 'a.txt', and follows an update without quotes. An action not listed gives an empty text.
std::string TSHistoryController::ActionText(const TSyncHistoryTask& task) {
  auto tr = Translation();
  const auto& h = tr->HistoryForm;
  const std::string& opt = task.optionalStr;
  const bool file = task.isFile;
  switch (task.Action) {
    case shtaAdded: return file ? h.fileAdded : h.folderAdded;
    case shtaDeleted: return file ? h.fileDeleted : h.folderDeleted;
    case shtaUploaded: return h.fileUploaded;
    case shtaDownloaded: return h.fileDownloaded;
    case shtaRenamedOld: return Quoted(file ? h.fileRenamed : h.folderRenamed, opt);
    case shtaMoved: return Quoted(file ? h.fileMoved : h.folderMoved, opt);
    case shtaUpdated: return h.fileUpdated + " " + opt;
    case shtaCopied: return Quoted(file ? h.fileCopied : h.folderCopied, opt);
    case shtaLinked: return h.folderLinked;
    case shtaCanceled: return h.folderCanceled;
    default: return std::string();
  }
}

std::string TSHistoryController::TimeText(const TSyncHistoryTask& task) {
  TFormatSettings fs = DefaultFormatSettings();
  if (TUserOptions* o = OptionsOrNull()) fs = o->FormatSettings;
  // The date and time formats fall back separately, so a user format left empty does not cost the
  // other one.
  const std::string date = fs.ShortDateFormat.empty() ? DefaultFormatSettings().ShortDateFormat : fs.ShortDateFormat;
  const std::string time = fs.LongTimeFormat.empty() ? DefaultFormatSettings().LongTimeFormat : fs.LongTimeFormat;
  return FormatDateTime(date + " " + time, task.TimeFinish, fs);
}

std::vector<std::pair<std::string, std::string>> TSHistoryController::DetailRows(const TSyncHistoryTask& task) {
  auto tr = Translation();
  const auto& h = tr->HistoryForm;
  std::vector<std::pair<std::string, std::string>> rows;
  if (task.isFile) {
    // A deleted file gets neither a link nor a size row, only its location and the time.
    const bool deleted = task.Action == shtaDeleted;
    if (!deleted && !task.url.empty()) rows.emplace_back(h.URL, TMyProcLinks::GetClearURL(task.url));
    rows.emplace_back(h.Location, task.directory);
    if (!deleted) rows.emplace_back(h.FileSize, TMyProc::BytesToText(task.size));
    if (task.Action == shtaUploaded || task.Action == shtaDownloaded) {
      rows.emplace_back(h.elapsedTime, TMyProc::MilliSecondsToText(task.Elapsed));
      // Bytes and milliseconds become KiB per second: 1048576 bytes in 4000 ms are 1024 / 4 = 256.
      // A time of zero or less gives 0 instead of a division by zero.
      const double speed = task.Elapsed <= 0 ? 0.0 : (task.size / 1024.0) / (task.Elapsed / 1000.0);
      char buf[64];
      // std::round takes halves away from zero before the text is made: 256 bytes in 1000 ms are
      // 0.25 and show as 0.3.
      std::snprintf(buf, sizeof buf, "%.1f", std::round(speed * 10) / 10);
      std::string text = buf;
      // "0.0" reads as 0 in the default number format; whole values drop ".0".
      if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
      rows.emplace_back(h.averangeSpeed, text + " " + tr->SyncTranslation.kbsec);
    }
  } else {
    rows.emplace_back(h.Location, task.directory);
  }
  rows.emplace_back(h.completionTime, TimeText(task));
  return rows;
}

void TSHistoryController::FormShow() {
  FFirst = 0;
  FLast = PageSize;
  if (FView) {
    FView->SetPaging(false, false, false, std::string());
    FView->ShowDetails({}, true);
  }
  Fill();
}

void TSHistoryController::Fill() {
  if (FClosed) return;
  try {
    if (FView) {
      FView->SetBusy(true);
      FView->SetListUpdating(true);
      // Paging is off while a page loads and comes back only with a successful result.
      FView->SetPaging(false, false, false, std::string());
    }
    // Counted before the worker exists; the handler below takes it back when the start fails, and
    // otherwise OnFillTerminate does.
    ++FFilling;
    auto* worker = new TFillSHistoryListThread();
    worker->First = FFirst;
    worker->Count = FLast - FFirst;
    // Range and number are set before Start because the worker reads them. The new number makes
    // the results of all earlier fills stale.
    worker->Generation = ++FGeneration;
    std::weak_ptr<TSHistoryController*> self = FSelf;
    // Holds the controller weakly, so a worker that outlives it ends without calling into it.
    worker->OnTerminate = [self](platform::TThread* sender) {
      if (auto c = self.lock()) (*c)->OnFillTerminate(sender);
    };
    worker->Start();
  } catch (...) {
    TLog::AddCurrentException("TfSHistory.ProcessHistory");
    --FFilling;
    if (FView) {
      FView->SetListUpdating(false);
      FView->SetBusy(false);
    }
  }
}

void TSHistoryController::OnFillTerminate(platform::TThread* sender) {
  // Counted down before any return, so stale results and those after closing are counted as well.
  --FFilling;
  if (FClosed) return;
  try {
    auto* worker = dynamic_cast<TFillSHistoryListThread*>(sender);
    // Only the page asked for last is shown.
    if (worker && worker->Generation == FGeneration) {
      // Frees the previous entries. A failed load brings an empty page, so the list is then
      // cleared too.
      FPage = std::move(worker->Page);
      if (FView) {
        FView->ClearHistoryList();
        for (const auto& e : FPage) FView->AddHistoryRow({e->name, ActionText(*e), TimeText(*e), e->computerName});
      }
      if (worker->Loaded && FView) {
        // Rounds up, with at least one page for an empty history. If rows went meanwhile and page
        // 3 is shown where only 2 remain, the count is raised to 3: the label reads 3/3, with left
        // enabled and right not.
        int pages = (worker->Total + PageSize - 1) / PageSize;
        if (pages < 1) pages = 1;
        const int current = FLast / PageSize;
        if (current > pages) pages = current;
        const bool right = current < pages, left = current > 1;
        FView->SetPaging(left, right, left || right, std::to_string(current) + "/" + std::to_string(pages));
      }
    }
    // With two fills running, the first to end leaves the view busy; only the last one releases
    // it.
    if (FView && FFilling == 0) {
      FView->SetBusy(false);
      FView->ShowDetails({}, false);
      FView->SetListUpdating(false);
    }
  } catch (...) {
    TLog::AddCurrentException("TfSyncHistory.OnFillSHistoryListTerminate");
  }
}

void TSHistoryController::NextPage() {
  FFirst += PageSize;
  FLast += PageSize;
  Fill();
}

void TSHistoryController::PrevPage() {
  FFirst -= PageSize;
  FLast -= PageSize;
  // From the first page the range would turn negative, so it is set back and the first page is
  // loaded again.
  if (FFirst < 0) {
    FFirst = 0;
    FLast = PageSize;
  }
  Fill();
}

void TSHistoryController::Refresh() { Fill(); }

void TSHistoryController::Clear() {
  try {
    if (FPage.empty()) return;
    auto tr = Translation();
    if (TMyProc::MessageBox(tr->Confirms.clearSyncHistory, tr->Captions.clearHistory, mtConfirmation,
                            {mbYes, mbNo}) != mrYes)
      return;
    if (TSync* sync = SyncOrNull()) sync->History.Clear();
    // Starts a new generation, so a fill that read the rows before they were cleared cannot bring
    // them back.
    Refresh();
  } catch (...) {
    TLog::AddCurrentException("TfSyncHistory.miClearClick");
  }
}

void TSHistoryController::SelectionChanged(int index) {
  try {
    const TSyncHistoryTask* e = Entry(index);
    if (FView) FView->ShowDetails(e ? DetailRows(*e) : std::vector<std::pair<std::string, std::string>>{}, false);
  } catch (...) {
    TLog::AddCurrentException("TfSyncHistory.lvSHistorySelectItem");
  }
}

void TSHistoryController::FormClose() {
  // From here on Fill starts nothing and OnFillTerminate leaves the view alone.
  FClosed = true;
  FPage.clear();
}
