/*
 * Fills the pages of the share window on first showing and sends the sharing request when it
 * closes. Show stores the item, and OnChangePage then fills a page once, noting it as a bit in
 * wasShownTab. Direct link and preview are fetched by workers on their own copies of the item; the
 * end handlers reach the controller through the weak reference TLife and give up if the window has
 * closed. A direct link that arrives is written back to the item and also refreshes codes already
 * on show. OnFormCreate resets the flags and must run before Show.
 */
#include "controllers/uFileShareController.h"

#include <utility>
#include <vector>

#include "controllers/uFolderShareController.h"  // SplitEMailAddresses
#include "foundation/uFileType.h"
#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "model/uItemWorkers.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "texts/uTranslation.h"

namespace {

// A copy of the file for one worker: the window keeps reading its own.
std::shared_ptr<TMyItem> WorkerCopy(const TMyItem& item) {
  auto copy = std::make_shared<TMyItem>();
  item.CopyTo(*copy);
  return copy;
}

bool IsPremium() {
  TAccount* a = AccountOrNull();
  return a && a->premium.load();
}

}  // namespace

TFileShareController::TFileShareController() : FLife(std::make_shared<TFileShareController*>(this)) {}

TFileShareController::~TFileShareController() = default;

std::string TFileShareController::FileName() const { return MyItem ? MyItem->name : std::string(); }

void TFileShareController::OnFormCreate(IFileShareForm* AForm) {
  Form = AForm;
  // No page counts as shown and no link as requested, so a new window fills its pages afresh.
  wasShownTab = 0;
  isDirectLinkGetting = false;
  CloseForm = false;
}

void TFileShareController::Processing(bool v) {
  try {
    if (Form) Form->Processing(v);
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.Processing");
  }
}

void TFileShareController::Show(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab,
                                std::unique_ptr<TMyItem> FileItem) {
  try {
    // Taken before the tabs are set up, because OnChangePage does nothing without an item.
    MyItem = std::move(FileItem);
    if (!Form) return;
    Form->SetTranslation();
    Form->SetControls();
    Form->SetTabs(ShownTab, CurrentTab);
    TGALog::SendEvent(gacEvent, gaaForm, "File share");
    Form->Show();
    Form->BringToFront();
  } catch (...) {
    TLog::AddCurrentException("TFileShareController.Show");
  }
}

void TFileShareController::StartDirectLink() {
  Processing(true);
  // Both the links page and the codes page may ask for the link. The flag stays set after the
  // fetch ends, until OnFormCreate, so one window starts at most one fetch.
  isDirectLinkGetting = true;
  std::shared_ptr<TMyItem> copy = WorkerCopy(*MyItem);
  TLife life = FLife;
  // The callback holds the copy, which keeps it alive until the worker has ended and its links
  // have been read. The weak reference does not keep the controller alive.
  copy->StartGetDirectLink(ptNone, false, [copy, life](platform::TThread*) {
    if (auto c = life.lock()) (*c)->OnGetItemDirectLinkTerminate(copy->directLink, copy->downloadLink);
  });
}

void TFileShareController::OnChangePage(int ATabIndex) {
  try {
    // The index comes from the window as a plain number, so it is checked against the first and
    // last page before the cast to the enum.
    if (ATabIndex < efpLinks || ATabIndex > efpOther || !MyItem || !Form) return;
    const auto tab = static_cast<eFilePropertiesTab>(ATabIndex);
    // Each page owns one bit. Coming back to a page finds its bit set and leaves the fields as
    // they are, without starting its workers again.
    if (wasShownTab & FileTabBit(tab)) return;
    wasShownTab |= FileTabBit(tab);
    switch (tab) {
      case efpLinks: {
        Form->SetDownloadLinkText(TMyProcLinks::EncodeLink(MyItem->downloadLink));
        Form->SetDirectLinkText("");
        Form->SetDirectLinkEnabled(true);
        Form->SetPremiumVisible(false);
        if (IsPremium() && !isDirectLinkGetting) {
          StartDirectLink();
        } else if (!IsPremium()) {
          // Without a premium account no fetch is started; the field explains this instead and the
          // premium hint appears.
          Form->SetDirectLinkText(Translation()->Errors.directLinkForBigFile2);
          Form->SetDirectLinkEnabled(false);
          Form->SetPremiumVisible(true);
        }
        auto types = FileTypes();
        // The type is judged by the file extension alone; without the type list no preview is
        // requested.
        if (types && types->GetTypeByExt(TMyProc::ExtractFileExt(MyItem->name)).globalType == fgtPhoto) {
          std::shared_ptr<TMyItem> copy = WorkerCopy(*MyItem);
          TLife life = FLife;
          copy->StartGetPreview(Form->GetHandle(), [copy, life](platform::TThread* sender) {
            auto c = life.lock();
            if (c) (*c)->OnGetMyItemPreviewTerminate(sender);
            // A result nobody takes is freed here.
            if (auto* p = dynamic_cast<TGetMyItemPreviewThread*>(sender)) p->myStream.reset();
          });
        }
        break;
      }
      case efpSend:
        break;
      case efpOther:
        // The codes appear at once with the links the item has now, without waiting for a direct
        // link.
        FillCodes();
        if (IsPremium() && !isDirectLinkGetting) StartDirectLink();
        break;
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesForm2.spgcntrlAllChange");
  }
}

// Uses Form and MyItem unchecked; both callers test them first.
void TFileShareController::FillCodes() {
  Form->SetHTMLText(MyItem->GetHTMLCode());
  Form->SetForumText(MyItem->GetForumCode());
}

void TFileShareController::OnGetItemDirectLinkTerminate(const std::string& directLink,
                                                        const std::string& downloadLink) {
  if (CloseForm || !Form || !MyItem) return;
  try {
    // A download link the item already has is kept; the fetched one only fills a gap.
    if (MyItem->downloadLink.empty()) MyItem->downloadLink = downloadLink;
    MyItem->directLink = directLink;
    Form->SetDirectLinkText(TMyProcLinks::EncodeLink(TMyProcLinks::GetClearURL(directLink)));
    // The codes switch to the direct link; a page not shown yet fills them itself.
    if (wasShownTab & FileTabBit(efpOther)) FillCodes();
  } catch (...) {
    TLog::AddCurrentException("TFileShareController.OnGetItemDirectLinkTerminate");
  }
  Processing(false);
}

void TFileShareController::OnGetMyItemPreviewTerminate(platform::TThread* Sender) {
  if (CloseForm || !Form) return;
  try {
    auto* worker = dynamic_cast<TGetMyItemPreviewThread*>(Sender);
    if (!worker || !worker->myStream) {
      Processing(false);
      return;
    }
    std::string error;
    Form->SetPreviewFromStream(*worker->myStream, error);
    // A picture that could not be shown is logged, and the links are realigned only when there is
    // one to make room for.
    if (!error.empty()) TLog::AddText(error, "TFileShareForm.OnGetMyItemPreviewTerminate");
    else Form->AlignLinks();
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.OnGetMyItemPreviewTerminate");
  }
  Processing(false);
}

void TFileShareController::bCloseClick() {
  try {
    if (!Form) return;
    // One button both saves and closes, and its caption tells which is meant. With another
    // caption, text typed into the address field is not sent.
    if (Form->GetBtnCloseCaption() == Translation()->Common.Save && MyItem) {
      TAccount* account = AccountOrNull();
      // The user's own address goes along for the splitting; without an account it is empty.
      // Rejected addresses are reported, and the valid ones are still sent.
      TAddressSplit split = SplitEMailAddresses(Form->GetAddPeopleText(), account ? account->GetEMail() : "");
      WarnRejectedAddresses(split.Rejected);
      if (!split.Valid.empty()) {
        // Addresses, text and item id are copied out of the window here, because it closes right
        // after the start while the worker is still sending.
        auto emails = std::make_shared<std::vector<std::string>>(std::move(split.Valid));
        const std::string text = Form->GetMessageText();
        const int64_t id = MyItem->id;
        try {
          auto* t = new TThreadAnonymouse(true, ThreadCount().StartFolderSharing);
          t->FreeOnTerminate = true;
          t->SetProc([emails, text, id] {
            try {
              IMyWeb web = CommonMyWeb();
              // An empty answer from the service means success and brings up the balloon hint,
              // which does not need the window.
              if (web && web->startSharingForFile(*emails, text, id).empty())
                TMyProc::ShowBalloonHint(Translation()->FilePropertiesForm.fileWasShared, htInfo, true);
            } catch (...) {
              TLog::AddCurrentException("TFileShareForm.StartSharingForFile");
            }
          });
          t->Start();
        } catch (...) {
          TLog::AddCurrentException("TFileShareForm.bCloseClick");
        }
      }
    }
    // Closes without waiting for the worker, and also when no address was valid.
    Form->Close();
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.bCloseClick");
  }
}

void TFileShareController::lPremiumClick() {
  try {
    if (auto ui = UserInterface()) ui->OpenInternetExplorer(TMyProc::PaymentPageURL());
  } catch (...) {
    TLog::AddCurrentException("TFileShareController.lPremiumClick");
  }
}

// End handlers that arrive later see this flag and return before they touch the form.
void TFileShareController::OnFormClose() { CloseForm = true; }
