/*
 * Fills the pages of a links form from background workers that share one item list with the
 * controller. Showing the form starts the plain pass, which reads folder sharing; its end handler
 * asks about private folders and may start a second pass to share the agreed ones. The direct
 * links are fetched once, on the first visit to a page that needs them. The HTML and forum codes
 * wait until neither worker is busy. The workers store links in the items themselves, and the end
 * handlers read them from there.
 */
#include "controllers/uFileLinksController.h"

#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "platform/Thread.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "records/uSyncTask.h"
#include "sync/uSyncTaskOps.h"
#include "texts/uTranslation.h"

namespace {

// A folder's sharing as stored (a synchronised folder's row first), else as
// the service tells it; none for a file or when it cannot be read.
std::unique_ptr<TFolderProperties> ReadSharing(TMyItem& item) {
  if (auto* task = dynamic_cast<TSyncTask*>(&item)) return GetFolderProperties(*task, false);
  return item.GetFolderProperties();
}

// Splits by type just as ReadSharing does, so a folder's sharing is written by the same route it
// was read.
bool SaveSharing(TMyItem& item, const TFolderProperties& props) {
  if (auto* task = dynamic_cast<TSyncTask*>(&item)) return SetFolderProperties(*task, props);
  return item.SetFolderProperties(props);
}

}  // namespace

// Reads every folder's sharing and fetches the links of the shared ones
// (a first pass); or, given folders to share, shares them and fetches
// their links (the pass after the user agreed).
class TFillPlainLinksThread : public platform::TThread {
 public:
  TFillPlainLinksThread() {
    FreeOnTerminate = true;
    // Raised here and lowered in the destructor, so the count follows the thread objects that
    // exist, including one not yet started.
    ++ThreadCount().FillPlainLinks;
  }
  ~TFillPlainLinksThread() override { --ThreadCount().FillPlainLinks; }

  TFileLinksController::TItems MyItems;
  // Borrowed pointers into MyItems. The worker's own reference to that list keeps them valid, so
  // both must be set together.
  std::vector<TMyItem*> ToShare;
  // Results.
  std::vector<TMyItem*> Private;
  // Folders only. The controller uses these addresses as keys when it decides which folders may
  // appear in the lists.
  std::vector<const TMyItem*> Public;
  std::string sharedFolders;

 protected:
  void Execute() override {
    NameThreadForDebugging("TFillPlainLinksThread");
    try {
      if (!ToShare.empty()) {
        for (TMyItem* item : ToShare) {
          if (Terminated()) return;
          std::unique_ptr<TFolderProperties> props = ReadSharing(*item);
          // A folder that can't be read or saved is skipped and never reaches Public, so its link
          // isn't shown as a shared one.
          if (!props) continue;
          props->ShareMode = ShareModeShared;
          if (!SaveSharing(*item, *props)) continue;
          Public.push_back(item);
          if (!sharedFolders.empty()) sharedFolders += ", ";
          sharedFolders += item->name;
          // The return value isn't used: FinishPlainLinks later reads downloadLink from the item.
          item->GetDownloadLink();
        }
        return;
      }
      for (int i = MyItems->Count() - 1; i >= 0; --i) {
        if (Terminated()) return;
        TMyItem* item = MyItems->GetItems(i);
        if (!item) continue;
        std::unique_ptr<TFolderProperties> props = ReadSharing(*item);
        if (!props) continue;
        // No link is fetched for a private folder here; it first goes back to the main thread for
        // the user's answer.
        if (!item->isFile && props->ShareMode != ShareModeShared) {
          Private.push_back(item);
          continue;
        }
        if (!item->isFile) Public.push_back(item);
        item->GetDownloadLink();
      }
    } catch (const std::exception& e) {
      // The error ends the pass, but what was collected before it stays in the result fields for
      // the end handler.
      TLog::AddException("TFillPlainLinksThread.Execute", &e);
    }
  }
};

// The direct link of every file, last to first; a big file of a free
// account gets the reason instead.
class TFillDirectLinksThread : public platform::TThread {
 public:
  explicit TFillDirectLinksThread(TFileLinksController::TItems items) : MyItems(std::move(items)) {
    FreeOnTerminate = true;
    ++ThreadCount().FillDirectLinks;
  }
  ~TFillDirectLinksThread() override { --ThreadCount().FillDirectLinks; }

  TFileLinksController::TItems MyItems;
  std::vector<std::string> URLs;
  bool premium = false;
  // Stays 0 when there is no account. With premium false, any file larger than 0 bytes then gets
  // the reason line.
  int64_t OwnedSizeLimit = 0;
  std::string bigFileLine;

 protected:
  void Execute() override {
    NameThreadForDebugging("TFillDirectLinksThread");
    try {
      for (int i = MyItems->Count() - 1; i >= 0; --i) {
        if (Terminated()) return;
        TMyItem* item = MyItems->GetItems(i);
        if (!item || !item->isFile) continue;
        // The limit itself is still allowed: with a limit of 100, a file of 100 gets its link and
        // one of 101 gets the line.
        if (!premium && item->size > OwnedSizeLimit) {
          // The line takes the link's place, so the list keeps one entry for the file.
          URLs.push_back(bigFileLine);
          continue;
        }
        // A direct link already on the item is reused. A new one is requested only when the item
        // has its download link.
        if (item->directLink.empty() && !item->downloadLink.empty()) item->directLink = item->GetDirectLink();
        URLs.push_back(TMyProcLinks::EncodeLink(TMyProcLinks::GetClearURL(item->directLink)));
      }
    } catch (const std::exception& e) {
      TLog::AddException("TFillDirectLinksThread.Execute", &e);
    }
  }
};

// The list starts empty rather than null, so the loops over it work before SetItems is called.
TFileLinksController::TFileLinksController()
    : MyItems(std::make_shared<TMyList<TMyItem>>()), FSelf(std::make_shared<TFileLinksController*>(this)) {}

TFileLinksController::~TFileLinksController() = default;

// The list is null after OnFormDestroy, which counts as 0 items.
size_t TFileLinksController::ItemCount() const { return MyItems ? static_cast<size_t>(MyItems->Count()) : 0; }

void TFileLinksController::OnFormCreate(ILinksForm* AForm) {
  try {
    Form = AForm;
    FirstDirectLinks = FirstForumCode = FirstHTMLCode = true;
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnFormCreate", &e);
  }
}

void TFileLinksController::SetItems(std::unique_ptr<TMyList<TMyItem>> AItems) {
  // Null is ignored and the current list stays. A running worker keeps the list it started with,
  // because only this reference is replaced.
  if (AItems) MyItems = TItems(std::move(AItems));
}

void TFileLinksController::Processing(bool InProcess) {
  // Counts overlapping jobs. With the plain and direct workers both running it goes 1, 2, 1, 0,
  // and the form stops showing progress only at 0.
  FInWork += InProcess ? 1 : -1;
  if (Form) Form->Processing(FInWork > 0);
}

void TFileLinksController::OnFormShow() {
  try {
    Form->SetActivePageIndex(PagePlain);
    // The page to return to if the direct page is refused.
    LastLinksPageIndex = PagePlain;
    StartPlainLinks({});
    TGALog::SendEvent(gacEvent, gaaForm, "Links");
  } catch (...) {
  }
}

void TFileLinksController::StartPlainLinks(const std::vector<TMyItem*>& toShare) {
  auto* worker = new TFillPlainLinksThread();
  worker->MyItems = MyItems;
  worker->ToShare = toShare;
  // The handler holds no strong reference, so a worker that outlives the controller ends without
  // calling it.
  std::weak_ptr<TFileLinksController*> self = FSelf;
  worker->OnTerminate = [self](platform::TThread* sender) {
    if (auto c = self.lock()) (*c)->OnFillPlainLinksTerminate(sender);
  };
  // Set before Start so that the codes can't be filled from half-read sharing.
  FPlainBusy = true;
  Processing(true);
  worker->Start();
}

void TFileLinksController::OnFillPlainLinksTerminate(platform::TThread* Sender) {
  bool sharing = false;
  try {
    auto* worker = dynamic_cast<TFillPlainLinksThread*>(Sender);
    if (worker && Form) {
      // Added to, not replaced: the first pass brings the folders already shared, the second those
      // the user agreed to share.
      FPublicFolders.insert(worker->Public.begin(), worker->Public.end());
      if (!worker->sharedFolders.empty()) {
        if (!FSharedFolders.empty()) FSharedFolders += ", ";
        FSharedFolders += worker->sharedFolders;
      }
      // A private folder becomes public only when the user says so.
      std::vector<TMyItem*> toShare;
      auto t = Translation();
      for (TMyItem* folder : worker->Private) {
        const int answer = TMyProc::MessageBox(TMyProc::Format2(t->LinksForm.toShareFolder, {folder->name}),
                                               "Brelvo", mtConfirmation, {mbYes, mbNo});
        if (answer == mrYes) toShare.push_back(folder);
      }
      // Form is tested again after the questions; without one, no second pass starts.
      if (!toShare.empty() && Form) {
        sharing = true;
        StartPlainLinks(toShare);
      }
    }
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnFillPlainLinksTerminate", &e);
  }
  // Ends the count of the pass that just finished. If a second pass was started above, the count
  // went from 1 to 2 and is now back at 1, so the form stays busy between them.
  Processing(false);
  // Runs once, after the last pass. While a second one is under way FPlainBusy stays true and the
  // codes keep waiting.
  if (!sharing) FinishPlainLinks();
}

void TFileLinksController::FinishPlainLinks() {
  // Must be cleared before FillDueCodes below, which returns at once while it is set.
  FPlainBusy = false;
  if (!Form) return;
  try {
    std::vector<std::string> links;
    // Last to first, the same order in which the direct links are collected.
    for (int i = MyItems->Count() - 1; i >= 0; --i) {
      const TMyItem* item = MyItems->GetItems(i);
      if (!item || item->downloadLink.empty()) continue;
      // A folder left private has no link anyone else could open.
      if (!item->isFile && !FPublicFolders.count(item)) continue;
      links.push_back(TMyProcLinks::EncodeLink(item->downloadLink));
    }
    Form->FillPlainLinksView(links);
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnFillPlainLinksTerminate", &e);
  }
  Form->CheckCopyLabels();
  FillDueCodes();
  if (!FSharedFolders.empty())
    TMyProc::MessageBox(TMyProc::Format2(Translation()->LinksForm.folderisshared, {FSharedFolders}), "Brelvo",
                        mtInformation, {mbOK});
}

void TFileLinksController::OnPageChange(int APageIndex) {
  try {
    if (!Form) return;
    switch (APageIndex) {
      case PageDirect: {
        TAccount* account = AccountOrNull();
        if (!account || !account->premium) {
          TMyProc::MessageBox(Translation()->Common.onlyPremiumUsers, "Brelvo", mtInformation, {mbOK});
          // Puts the user back on the page they came from; LastLinksPageIndex is then read again
          // from the form.
          Form->SetActivePageIndex(LastLinksPageIndex);
        } else if (FirstDirectLinks) {
          FirstDirectLinks = false;
          FillDirectLinks();
        }
        break;
      }
      case PageHTML:
      case PageForum: {
        // A reference, so clearing it below marks the right page as visited and later visits don't
        // fill it again.
        bool& first = APageIndex == PageHTML ? FirstHTMLCode : FirstForumCode;
        if (!first) break;
        first = false;
        (APageIndex == PageHTML ? FHTMLDue : FForumDue) = true;
        // Shares its flag with the direct page, so whichever page is opened first starts the one
        // fetch. The due flag is already set, and the fetch's end handler fills the code.
        if (FirstDirectLinks) {
          FirstDirectLinks = false;
          FillDirectLinks();
        } else {
          // The fetch has been started before. If it is finished the code is filled now; if not,
          // this call does nothing and the end handler does it.
          FillDueCodes();
        }
        break;
      }
      default: break;
    }
    LastLinksPageIndex = Form->GetActivePageIndex();
    Form->CheckCopyLabels();
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnPageChange", &e);
  }
}

void TFileLinksController::FillDirectLinks() {
  auto* worker = new TFillDirectLinksThread(MyItems);
  // The worker gets copies of the account's values and a ready-made text, so it needs neither the
  // account nor the translation while running.
  if (TAccount* account = AccountOrNull()) {
    worker->premium = account->premium;
    worker->OwnedSizeLimit = account->OwnedSizeLimit;
  }
  auto t = Translation();
  worker->bigFileLine = t->Errors.directLinkForBigFile1 + " " + TMyProc::BytesToText(worker->OwnedSizeLimit) + ". " +
                        t->Errors.directLinkForBigFile2;
  std::weak_ptr<TFileLinksController*> self = FSelf;
  worker->OnTerminate = [self](platform::TThread* sender) {
    if (auto c = self.lock()) (*c)->OnFillDirectLinksTerminate(sender);
  };
  FDirectBusy = true;
  Processing(true);
  worker->Start();
}

void TFileLinksController::OnFillDirectLinksTerminate(platform::TThread* Sender) {
  // Cleared first, since FillDueCodes below would otherwise see the fetch as still running.
  FDirectBusy = false;
  try {
    auto* worker = dynamic_cast<TFillDirectLinksThread*>(Sender);
    if (worker && Form) {
      Form->FillDirectLinksView(worker->URLs);
      FillDueCodes();
    }
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnFillDirectLinksTerminate", &e);
  }
  if (Form) Form->CheckCopyLabels();
  Processing(false);
}

// The codes need the direct links (pictures) and the folders' sharing (the
// plain pass): they are filled once both are in.
void TFileLinksController::FillDueCodes() {
  // If the HTML page is opened during the plain pass and the direct links arrive first, this
  // returns with FHTMLDue still set; FinishPlainLinks calls again and the code is filled then.
  if (FPlainBusy || FDirectBusy || !Form) return;
  if (FHTMLDue) FillHTMLCode();
  if (FForumDue) FillForumCode();
}

// Goes first to last. A folder gets a line only if a pass reported it as shared, the same rule as
// for the plain links.
std::vector<std::string> TFileLinksController::CodeLines(bool html) {
  std::vector<std::string> lines;
  for (int i = 0; i < MyItems->Count(); ++i) {
    TMyItem* item = MyItems->GetItems(i);
    if (!item) continue;
    if (!item->isFile && !FPublicFolders.count(item)) continue;
    lines.push_back(html ? item->GetHTMLCode() : item->GetForumCode());
  }
  return lines;
}

void TFileLinksController::FillHTMLCode() {
  // Cleared before the work, so a failure is logged once and not tried again on the next
  // FillDueCodes.
  FHTMLDue = false;
  try {
    Form->FillHTMLView(CodeLines(true));
    Form->CheckCopyLabels();
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.FillHTMLCode", &e);
  }
}

void TFileLinksController::FillForumCode() {
  FForumDue = false;
  try {
    Form->FillForumCodeView(CodeLines(false));
    Form->CheckCopyLabels();
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.FillForumCode", &e);
  }
}

void TFileLinksController::OnCopyLinks(TLinksView AView, bool ACopyAll) {
  try {
    if (!Form || !AView) return;
    Form->CopyListItems(AView, ACopyAll);
    if (ACopyAll) Form->SelectAll(AView);
    Form->CheckCopyLabels();
  } catch (const std::exception& e) {
    TLog::AddException("TFileLinksController.OnCopyLinks", &e);
  }
}

void TFileLinksController::OnFormClose() {}

void TFileLinksController::OnFormDestroy() {
  // The workers keep the items they work on; the rest go now.
  Form = nullptr;
  // Drops only the controller's reference. Handlers that come later find Form null and return
  // before they touch this now null list.
  MyItems.reset();
}
