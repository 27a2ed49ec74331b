/*
 * Drives the notification window through the IHintForm it is given. Forward movement goes through
 * DoNext, which steps within the current list and, at its end, has DoNextList take a waiting batch
 * from the hint manager; both lead to OnReplaceHint. That swaps the frames, sets the paging
 * buttons and arms the view timer for the new hint. Frames come and go through the list's view and
 * hide callbacks, and FFrames maps a hint's address to its frame. OnFormCreate has to come first:
 * Form is null until then and again after OnFormDestroy.
 */
#include "controllers/uHintController.h"

#include <filesystem>
#include <stdexcept>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "model/uAccount.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {
// Added to a hint's own timeout when UpdateTimer arms the timer: a minimum of 5000 ms fires after
// 5400 ms.
constexpr uint32_t kTimerSlackMs = 400;

// The engine's task of a file by its name and folder; none when unknown.
std::unique_ptr<TSyncTask> FileTask(const std::string& fileName) {
  TSync* sync = SyncOrNull();
  if (!sync || fileName.empty()) return nullptr;
  return sync->List.GetSTask(TMyProc::ExtractFileName(fileName), TMyProc::MyExtractFileDir(fileName), true, satBoth);
}
}  // namespace

THintController::~THintController() {
  *FAlive = false;
  Detach();
}

// FListening keeps a controller that has not subscribed, or has already let go, from clearing a
// callback the manager holds for someone else.
void THintController::Detach() {
  if (FListening) HintManager().SetOnNotifyUpdate(nullptr);
  FListening = false;
}

void THintController::OnFormCreate(IHintForm* form) {
  try {
    Form = form;
    FCurHintList.Clear(true);
    FWaitMaxTimeout = false;
    FInAnimate = false;
    HintManager().SetOnNotifyUpdate([this](THintManager&) { OnNotifyUpdate(); });
    FListening = true;
    Form->SetPosition();
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
    UpdateHintList();
  } catch (...) {
    TLog::AddCurrentException("THintController.OnFormCreate");
  }
}

void THintController::OnFormShow() { TInterfaceController::HideTrayIcon(); }

// The order matters: the subscription goes before the teardown so no notice arrives half way, and
// the preview files are deleted while the list still names them. The frames go before the list, so
// a hide callback from the clearing finds nothing in FFrames.
void THintController::OnFormDestroy() {
  TInterfaceController::ShowTrayIcon();
  Detach();
  DeletePreview();
  FFrames.clear();
  FCurHintList.Clear(true);
  Form = nullptr;
}

void THintController::OnClose() {
  if (!Form) return;
  Form->SetViewTimeoutEnabled(false);
  Form->DoClose();
}

void THintController::OnNext() {
  if (FInAnimate || !Form) return;
  // DoNext arms the timer and clears the flag for the new hint, so both are set again after it.
  // The raised flag lets OnNotifyUpdate restart the timer when new hints come.
  DoNext();
  Form->SetViewTimeoutEnabled(false);
  FWaitMaxTimeout = true;
}

void THintController::OnPrev() {
  if (FInAnimate || !Form) return;
  DoPrev();
  Form->SetViewTimeoutEnabled(false);
  FWaitMaxTimeout = true;
}

void THintController::OnMouseLeave() {
  if (Form) Form->SetViewTimeoutEnabled(true);
}

void THintController::OnTimer() {
  if (!Form) return;
  Form->SetViewTimeoutEnabled(false);
  THintItemPtr current = FCurHintList.Current();
  if (DoNext()) return;
  // Nothing follows, so the last hint gets a second, longer wait. With a minimum of 5000 and a
  // maximum of 20000 the timer fires after 5400 ms, then after 20000 ms more, and the raised flag
  // then leads to DoClose.
  if (current && !FWaitMaxTimeout && current->FViewMaxTimeout > current->FViewMinTimeout) {
    FWaitMaxTimeout = true;
    Form->SetViewTimeoutInterval(current->FViewMaxTimeout);
    Form->SetViewTimeoutEnabled(true);
    return;
  }
  Form->DoClose();
}

void THintController::CloseForm() {
  if (Form) Form->DoClose();
}

IHintFrame* THintController::FrameOf(const TBaseHintItem& item) const {
  auto it = FFrames.find(&item);
  return it == FFrames.end() ? nullptr : it->second.get();
}

void THintController::UpdateHintList() {
  DoNext();
  Form->SetControls();
}

bool THintController::DoNext() {
  FCurHintList.Lock();
  // The guard unlocks on each way out. DoNextList may call DoNext again while the lock is held, so
  // the lock has to allow nesting on one thread.
  struct Unlock {
    THintList& l;
    ~Unlock() { l.UnLock(); }
  } unlock{FCurHintList};
  if (FCurHintList.HasNext()) {
    THintItemPtr old = FCurHintList.Current();
    THintItemPtr next = FCurHintList.Next(true);
    OnReplaceHint(old, next, 0);
    return true;
  }
  if (HasNextList()) return DoNextList();
  return false;
}

bool THintController::DoPrev() {
  if (!FCurHintList.HasPrev()) return false;
  THintItemPtr old = FCurHintList.Current();
  THintItemPtr prev = FCurHintList.Prev(true);
  OnReplaceHint(old, prev, 1);
  return true;
}

bool THintController::DoNextList() {
  THintList taken;
  try {
    TGroupListInfo info{};
    HintManager().GetHintsInfo(info);
    // Takes the lowest type number that has hints and hands some over; later types wait for
    // another call.
    for (int type = 0; type < kHintTypeCount; ++type) {
      if (info[type] <= 0) continue;
      if (!HintManager().GetHints(static_cast<THintTypeEx>(type), taken, 0)) continue;
      FCurHintList.LoadFrom(taken);
      taken.Clear(false);
      THintItemPtr first = FCurHintList.GetItem(0);
      if (first && first->HintType() == htErrorPermission) {
        // One permission error says it all: the rest of the batch goes.
        while (FCurHintList.GetCount() > 1) FCurHintList.Delete(1, true);
      }
      // Set before a hint is shown: OnReplaceHint expects View to have run OnViewHint, which puts
      // the frame into FFrames.
      FCurHintList.SetOnView([this](TBaseHintItem& item) { OnViewHint(item); });
      FCurHintList.SetOnHide([this](TBaseHintItem& item) { OnHideHint(item); });
      if (!FCurHintList.Current()) {
        OnReplaceHint(nullptr, FCurHintList.First(), 0);
      } else {
        DoNext();
      }
      return true;
    }
  } catch (...) {
    TLog::AddCurrentException("THintController.DoNextList");
  }
  taken.Clear(false);
  return false;
}

void THintController::OnReplaceHint(const THintItemPtr& oldHint, const THintItemPtr& newHint, int direction) {
  try {
    if (!newHint) {
      Form->DoClose();
      return;
    }
    IHintFrame* frame = nullptr;
    try {
      newHint->View();
      frame = FrameOf(*newHint);
    } catch (...) {
      TLog::AddCurrentException("THintController.OnReplaceHint(2)");
    }
    if (!frame) {
      Form->DoClose();
      return;
    }
    IHintFrame* oldFrame = oldHint ? FrameOf(*oldHint) : nullptr;
    if (oldFrame) {
      frame->SetBounds(oldFrame->Bounds());
      frame->PlaceInFrameParent();
      Form->BringBtnPanelsToFront();
      // Raised before the slide starts: if `done` were called at once, raising it afterwards would
      // leave paging blocked.
      FInAnimate = true;
      std::weak_ptr<bool> alive = FAlive;
      THintItemPtr old = oldHint;
      // The old hint is hidden when the slide ends, because hiding frees its frame, which the
      // slide still uses. The captured pointer keeps the hint itself alive until then.
      Form->SlideFrames(*oldFrame, *frame, direction, [this, alive, old] {
        if (alive.expired() || !*alive.lock()) return;
        FInAnimate = false;
        old->Hide();
      });
    } else {
      if (oldHint) oldHint->Hide();
      frame->SetBounds(Form->GetFrameRect());
      frame->PlaceInFrameParent();
      frame->BringToFront();
      Form->BringBtnPanelsToFront();
    }
    Form->SetBtnNextEnabled(FCurHintList.HasNext() || HasNextList());
    Form->SetBtnPrevEnabled(FCurHintList.HasPrev());
    UpdateTimer(*newHint);
  } catch (...) {
    TLog::AddCurrentException("THintController.OnReplaceHint");
  }
}

// With both timeouts zero the timer stays off. With a maximum alone the flag is raised at once, so
// OnTimer does not add a second wait.
void THintController::UpdateTimer(const TBaseHintItem& hint) {
  Form->SetViewTimeoutEnabled(false);
  FWaitMaxTimeout = false;
  if (hint.FViewMinTimeout != 0) {
    Form->SetViewTimeoutInterval(hint.FViewMinTimeout + kTimerSlackMs);
    Form->SetViewTimeoutEnabled(true);
  } else if (hint.FViewMaxTimeout != 0) {
    FWaitMaxTimeout = true;
    Form->SetViewTimeoutInterval(hint.FViewMaxTimeout + kTimerSlackMs);
    Form->SetViewTimeoutEnabled(true);
  }
}

void THintController::OnNotifyUpdate() {
  if (!Form) return;
  Form->SetBtnNextEnabled(FCurHintList.HasNext() || HasNextList());
  Form->SetBtnPrevEnabled(FCurHintList.HasPrev());
  THintItemPtr current = FCurHintList.Current();
  // During the long wait a new arrival restarts the timer from the hint's minimum, when it has
  // one, so the queued hints need not wait out the maximum.
  if (FWaitMaxTimeout && current) UpdateTimer(*current);
}

void THintController::OnViewHint(TBaseHintItem& item) {
  if (item.HintType() >= kHintTypeCount) throw std::runtime_error("Wrong hint type!");
  std::unique_ptr<IHintFrame> frame = Form ? Form->CreateHintFrame(item) : nullptr;
  if (frame) FFrames[&item] = std::move(frame);
}

void THintController::OnHideHint(TBaseHintItem& item) {
  auto it = FFrames.find(&item);
  if (it == FFrames.end()) return;
  std::unique_ptr<IHintFrame> frame = std::move(it->second);
  FFrames.erase(it);
  frame->HideFrame();
}

void THintController::DeletePreview() {
  FCurHintList.Lock();
  for (int i = 0; i < FCurHintList.GetCount(); ++i) {
    auto scr = std::dynamic_pointer_cast<TScreenshotHintItem>(FCurHintList.GetItem(i));
    if (!scr || scr->FPreviewFileName.empty()) continue;
    std::error_code ec;
    // The error_code form does not throw when the file is already gone, so the loop goes on and
    // the UnLock below is reached.
    std::filesystem::remove(scr->FPreviewFileName, ec);
  }
  FCurHintList.UnLock();
}

void THintController::CopyLinkToClipboard(const std::string& fileName, bool silentMode) {
  try {
    bool copied = false;
    if (std::unique_ptr<TSyncTask> task = FileTask(fileName)) {
      TAccount* account = AccountOrNull();
      std::string link = account && account->premium && !task->directLink.empty() ? task->directLink
                                                                                    : task->downloadLink;
      // Drops the query part: "a/b?x=1" becomes "a/b". Without a '?' find gives npos and the whole
      // link stays.
      link = link.substr(0, link.find('?'));
      TMyProc::CopyToClipboard(link);
      copied = true;
    }
    if (!silentMode) {
      CloseForm();
      // Only a copy that happened is confirmed.
      if (copied) TMyProc::ShowBalloonHint(Translation()->PopupMenus.copiedURLToClipboard, htInfo, true);
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("THintController.CopyLinkToClipboard");
  }
}

void THintController::ShowShareForm(const std::string& fileName) {
  try {
    std::unique_ptr<TSyncTask> task = FileTask(fileName);
    TGUI* gui = GUIOrNull();
    if (task && gui && gui->Main) gui->Main->ShowFileShareForm(std::move(task));
    CloseForm();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("THintController.ShowShareForm");
  }
}

void THintController::BrowseScreenshot(const std::string& fileName) {
  TLocalProc::BrowseFolderAndSelectItem(fileName);
  CloseForm();
}
