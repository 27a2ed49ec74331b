/*
 * Loads a folder's sharing settings and members, saves changes to them, and builds the link codes
 * for web pages and forums. Show starts the load through OnTabChanged; when the properties have
 * come, the member list is fetched, and the busy state ends with it. A save collects the members'
 * changes in FPending, sends the sharing mode from SetChanges and sends the rest from SendMembers
 * once that has succeeded. Service calls run on workers started by StartWorker. Each
 * Processing(true) needs one matching Processing(false), because FInProcess counts them and a
 * count above zero blocks saving and removing.
 */
#include "controllers/uFolderShareController.h"

#include <exception>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "model/uGA.h"
#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "records/uSyncTask.h"
#include "service/uMyWeb.h"
#include "sync/uSyncTaskOps.h"
#include "texts/uTranslation.h"

namespace {

// Rethrows the stored exception to get at its type, as an exception_ptr gives no direct access to
// the message.
std::string ExceptionText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Text of nothing but blanks gives an empty string. For two spaces, "ab" and one space, b is 2 and
// the last kept position is 3, so 3 - 2 + 1 = 2 characters are copied.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Opens an address of the web only: the link field can be edited.
void OpenWebAddress(const std::string& address) {
  // Tested on the address as typed, before it is encoded. Anything else, an empty address
  // included, is ignored without a message.
  if (!StartsText("http://", address) && !StartsText("https://", address)) return;
  if (auto ui = UserInterface()) ui->OpenInternetExplorer(TMyProcLinks::EncodeLink(address));
}

}  // namespace

TAddressSplit SplitEMailAddresses(const std::string& text, const std::string& ownEMail) {
  TAddressSplit out;
  std::string unified = text;
  for (char& c : unified)
    if (c == ' ' || c == ',') c = ';';
  // When no semicolon is left, end is the text's size and start moves one past it, which ends the
  // loop. The <= lets a text that ends in a separator yield a last, empty part.
  size_t start = 0;
  while (start <= unified.size()) {
    size_t end = unified.find(';', start);
    if (end == std::string::npos) end = unified.size();
    const std::string part = unified.substr(start, end - start);
    // The user's own address lands in Rejected even when it is well formed; an empty ownEMail
    // turns this test off.
    const bool own = !ownEMail.empty() && SameText(part, ownEMail);
    if (!own && TLocalProc::IsValidEMail(part)) out.Valid.push_back(part);
    else if (!Trimmed(part).empty()) out.Rejected.push_back(part);
    start = end + 1;
  }
  return out;
}

void WarnRejectedAddresses(const std::vector<std::string>& rejected) {
  for (const std::string& part : rejected)
    TMyProc::MessageBox(FormatText(Translation()->Errors.invalidEmail, {part}), "Brelvo", mtWarning, {mbOK});
}

TFolderShareController::TFolderShareController() : FLife(std::make_shared<TFolderShareController*>(this)) {}

TFolderShareController::~TFolderShareController() = default;

std::string TFolderShareController::WebDomain() { return "brelvo.com"; }

// A failure is logged under place and returned as false. Callers that raised the busy state must
// lower it then, because no worker will report back.
bool TFolderShareController::StartWorker(std::atomic<int32_t>& count, std::function<void()> work,
                                         const char* place) {
  try {
    auto* t = new TThreadSimple(true, count);
    // Has to be set before Start, since the running thread may free itself at once; t is not used
    // after that.
    t->FreeOnTerminate = true;
    t->SetProc(std::move(work));
    t->Start();
    return true;
  } catch (...) {
    TLog::AddCurrentException(place);
    return false;
  }
}

// Runs step on the main thread if the controller still exists there. Workers must change the
// controller through this and not directly.
void TFolderShareController::OnMain(const TLife& life, std::function<void(TFolderShareController&)> step) {
  platform::Synchronize([life, step = std::move(step)] {
    if (auto alive = life.lock()) step(**alive);
  });
}

void TFolderShareController::Processing(bool InProcess) {
  // The count changes before the window is told and outside the try, so a window that throws, or
  // is gone already, cannot unbalance it.
  FInProcess += InProcess ? 1 : -1;
  try {
    if (Form) Form->Processing(InProcess);
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.Processing");
  }
}

// ---- opening and loading

void TFolderShareController::OnFormCreate(IFolderShareForm* AForm) {
  Form = AForm;
  // Makes the next change to tpGeneral load the properties; OnTabChanged clears it again, so they
  // load once per window.
  FirstPropertiesOpened = true;
  DoNotSharedFlag = true;
  InvitesAccessChanged = false;
  FSFProperties.reset();
  FProcessType = ptNone;
}

void TFolderShareController::Show(std::unique_ptr<TMyItem> AFileItem, const std::string& ADirectory,
                                  TProcessType AProcessType) {
  try {
    FMyItem = std::move(AFileItem);
    FDirectory = ADirectory;
    FProcessType = AProcessType;
    if (FMyItem) {
      // Name and link are copied out because the codes are built from these copies, while the item
      // itself belongs to the load worker until it reports.
      FFolderName = FMyItem->name;
      FFolderLink = FMyItem->downloadLink;
    }
    TGALog::SendEvent(gacEvent, gaaForm, "Folder share");
    if (!Form) return;
    Form->DoFormShow();
    OnTabChanged(tpGeneral);
    Form->Show();
    Form->BringToFront();
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.Show");
  }
}

void TFolderShareController::OnTabChanged(TTabFolderProperty ATabFolderProperty) {
  if (ATabFolderProperty != tpGeneral || !FirstPropertiesOpened) return;
  Processing(true);
  FirstPropertiesOpened = false;
  // The shared pointer keeps the item alive for the worker even if OnFormDestroy drops the
  // controller's own reference in the meantime.
  std::shared_ptr<TMyItem> item = FMyItem;
  TLife life = FLife;
  const bool started = StartWorker(
      ThreadCount().GetProperties,
      [item, life] {
        TThreadSimple::NameThreadForDebugging("TGetPropertiesThread");
        std::unique_ptr<TFolderProperties> props;
        std::string errorText, link;
        try {
          if (item) {
            // The worker has the item to itself until it reports.
            if (item->downloadLink.empty()) item->UpdateInfo();
            link = item->downloadLink;
            // A folder that is a sync task goes through the sync layer's function; any other item
            // asks through its own method.
            if (auto* task = dynamic_cast<TSyncTask*>(item.get())) props = GetFolderProperties(*task, false);
            else props = item->GetFolderProperties();
          }
        } catch (const TEmptyException&) {
        } catch (...) {
          TLog::AddCurrentException("TGetPropertiesThread.Execute");
          // Filled for real failures only. After a TEmptyException it stays empty and props is
          // null, so the window still opens, and a later save then skips the sharing mode.
          errorText = ExceptionText(std::current_exception());
        }
        // The properties are move-only but std::function needs a copyable callable, hence the
        // shared_ptr around the unique_ptr.
        auto shared = std::make_shared<std::unique_ptr<TFolderProperties>>(std::move(props));
        OnMain(life, [shared, errorText, link](TFolderShareController& c) {
          c.OnGetPropertiesTerminate(std::move(*shared), errorText, link);
        });
      },
      "TFolderShareController.OnTabChanged");
  if (!started) Processing(false);
}

// Second step of the load. An error ends the busy state and closes the window, as there is nothing
// to edit; otherwise the busy state raised in OnTabChanged passes on to the member list.
void TFolderShareController::OnGetPropertiesTerminate(std::unique_ptr<TFolderProperties> props,
                                                      const std::string& errorText, const std::string& link) {
  try {
    if (!errorText.empty()) {
      TMyProc::MessageBox(errorText, "Brelvo", mtError, {mbOK});
      Processing(false);
      if (Form) Form->Close();
      return;
    }
    FSFProperties = std::move(props);
    // An empty link keeps the one that Show took from the item.
    if (!link.empty()) FFolderLink = link;
    if (Form) Form->FillFolderProperties();
    // The member list takes over the busy state and ends it.
    FindActiveInvitesForDirectory();
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.OnGetPropertiesTerminate");
    Processing(false);
  }
}

// ---- saving

void TFolderShareController::bSaveClick() {
  try {
    if (!Form || FInProcess > 0) return;
    // True when the folder stays or becomes private, or its present mode is unknown; the password
    // fields do not matter then and are not checked.
    const bool modeOnly = (FSFProperties && FSFProperties->ShareMode == UnknownByteCode) || DoNotSharedFlag;
    // The password step comes first: while it fails nothing at all is sent.
    if (!modeOnly && Form->HasNewPassword() && !Form->CheckConfirmPassword()) {
      TMyProc::MessageBox(Translation()->Errors.confirmPassword, Translation()->Captions.confirmPasswordErr,
                          mtError, {mbOK});
      return;
    }
    // What the members part of the window holds now goes once the sharing
    // mode is through, so a refused save sends no invitation twice.
    FPending = std::make_unique<TPendingMembers>();
    if (Form->NewInvitesExist()) {
      TAddressSplit split = SplitEMailAddresses(Form->InviteMembersText());
      WarnRejectedAddresses(split.Rejected);
      FPending->Emails = std::move(split.Valid);
      // With no valid address left, Emails stays empty and SendMembers sends no invitation; the
      // message and access are not read at all.
      if (!FPending->Emails.empty()) {
        FPending->Text = Form->CustomizeMessageText();
        FPending->Access = Form->GetNewMemberPresmissions();
      }
    }
    if (InvitesAccessChanged) {
      FPending->AccessChanged = true;
      // Read now, because the window may be closed by the time SendMembers runs its worker.
      Form->GetInvitedMemberList(FPending->Members);
    }
    Processing(true);
    SetChanges();
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.bSaveClick");
  }
}

// Brings FSFProperties in line with the window and sends a copy of it. The caller has raised the
// busy state, and each path out of here either lowers it or leaves that to
// OnSetPropertiesTerminate.
void TFolderShareController::SetChanges() {
  try {
    // Without loaded properties there is no sharing mode to send, so the members' changes go out
    // straight away.
    if (!FSFProperties) {
      Processing(false);
      SendMembers();
      return;
    }
    TFolderProperties& p = *FSFProperties;
    // An unknown mode that stays private becomes 0 and loses its subdomain. In the other cases the
    // flag decides: private gives 0, shared gives 1.
    if (p.ShareMode == UnknownByteCode && DoNotSharedFlag) {
      p.ShareMode = 0;
      p.SubDomain.clear();
    } else {
      p.ShareMode = DoNotSharedFlag ? 0 : 1;
    }
    // A private folder keeps its password and subdomain on the service.
    p.Password.clear();
    if (p.ShareMode == 1) {
      if (Form->HasNewPassword()) {
        // Nothing typed keeps the password the folder has (if any).
        p.Password = Form->GetPasswordText();
        if (!p.Password.empty()) p.HasPassword = true;
      } else {
        p.HasPassword = false;
      }
      p.SubDomain = TMyProcLinks::NoDomain(TMyProcLinks::NoHTTPPrefix(Form->GetSubdomainText()), "." + WebDomain());
    }
    p.Access = Form->GetPermissionsIndex() == 0 ? 0 : 1;

    // Copied before the password is cleared from p below; the other way round the worker would
    // send an empty one.
    auto sent = std::make_shared<TFolderProperties>(p);
    // The typed password goes with the worker only.
    p.Password.clear();
    std::shared_ptr<TMyItem> item = FMyItem;
    TLife life = FLife;
    const bool started = StartWorker(
        ThreadCount().SetProperties,
        [item, sent, life] {
          TThreadSimple::NameThreadForDebugging("TSetFolderPropertiesThread");
          std::string errorText;
          try {
            if (item) {
              bool ok;
              if (auto* task = dynamic_cast<TSyncTask*>(item.get())) ok = SetFolderProperties(*task, *sent);
              else ok = item->SetFolderProperties(*sent);
              // A plain false is turned into an exception, so both kinds of failure reach the main
              // thread as errorText.
              if (!ok) throw TMyException(Translation()->Captions.savePropertiesErr);
            }
          } catch (const TEmptyException&) {
          } catch (...) {
            TLog::AddCurrentException("TSetFolderPropertiesThread.Execute");
            errorText = ExceptionText(std::current_exception());
          }
          // Placed after the try, so the copy loses its password after a failed call as well.
          sent->Password.clear();
          OnMain(life, [errorText](TFolderShareController& c) { c.OnSetPropertiesTerminate(errorText); });
        },
        "TFolderShareController.SetChanges");
    if (!started) {
      // The pending members must not outlive a save that failed, or a later one could send them;
      // the next click collects them afresh.
      FPending.reset();
      Processing(false);
    }
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.SetChanges");
    FPending.reset();
    Processing(false);
  }
}

void TFolderShareController::OnSetPropertiesTerminate(const std::string& errorText) {
  try {
    // Lowered before the message box, so the window is not shown as busy while the user reads the
    // error. After an error it stays open for another try.
    Processing(false);
    if (!errorText.empty()) {
      FPending.reset();
      TMyProc::MessageBox(errorText, Translation()->Captions.savePropertiesErr, mtError, {mbOK});
      return;
    }
    // Has to come before Close: SendMembers needs FMyItem, which OnFormDestroy releases.
    SendMembers();
    if (Form) Form->Close();
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.OnSetPropertiesTerminate");
  }
}

// Sends the invitations and the changed access rights as two separate workers, with no order
// between them. Neither uses the controller, so they carry on after the window has closed and
// report by balloon hint.
void TFolderShareController::SendMembers() {
  // Taken out of the member first, so a second call finds nothing to send.
  std::unique_ptr<TPendingMembers> pending = std::move(FPending);
  if (!pending || !FMyItem) return;
  const int64_t id = FMyItem->id;
  if (!pending->Emails.empty()) {
    if (FSFProperties) FSFProperties->HasInvites = true;
    // The local sharing state is updated only for a sync task opened with ptSync whose properties
    // are loaded.
    if (auto* task = dynamic_cast<TSyncTask*>(FMyItem.get()); task && FProcessType == ptSync && FSFProperties)
      SetShared(*task, FSFProperties->ShareMode, FSFProperties->HasInvites, FDirectory);
    // Copied and not moved, because the access part below still reads pending.
    auto batch = std::make_shared<TPendingMembers>(*pending);
    StartWorker(
        ThreadCount().SharingDir,
        [batch, id] {
          TThreadSimple::NameThreadForDebugging("TSharingDirThread");
          ++ThreadCount().StartFolderSharing;
          try {
            IMyWeb web = CommonMyWeb();
            // An empty answer means success here; any other text shows no hint.
            if (web && web->startSharingForDirEx(batch->Emails, batch->Text, id, batch->Access == 1).empty())
              TMyProc::ShowBalloonHint(Translation()->FolderPropertiesForm.folderwasshared, htInfo, true);
          } catch (...) {
            TLog::AddCurrentException("TSharingDirThread.Execute");
          }
          // Reached after an exception too, since the catch above swallows it; otherwise the count
          // would stay raised.
          --ThreadCount().StartFolderSharing;
        },
        "TSharingDirThread.Create");
  }
  if (pending->AccessChanged) {
    auto members = std::make_shared<std::vector<RInvitedMember>>(std::move(pending->Members));
    StartWorker(
        ThreadCount().SetInvitesPermissions,
        [members, id] {
          TThreadSimple::NameThreadForDebugging("TSetInvitesPermissionsThread");
          ++ThreadCount().StartFolderSharing;
          try {
            IMyWeb web = CommonMyWeb();
            if (web && web->setInvitesPermissions(id, members.get()))
              TMyProc::ShowBalloonHint(Translation()->FolderPropertiesForm.folderwasshared, htInfo, true);
          } catch (...) {
            TLog::AddCurrentException("TSetInvitesPermissionsThread.Execute");
          }
          --ThreadCount().StartFolderSharing;
        },
        "TSetInvitesPermissionsThread.Create");
  }
}

// ---- subdomain, links and codes

void TFolderShareController::bCheckClick() {
  try {
    if (!Form || !FMyItem) return;
    const std::string name = Form->OnBeforeCheckSubdomain();
    if (name.empty()) return;
    Processing(true);
    const int64_t dirID = FMyItem->id;
    TLife life = FLife;
    const bool started = StartWorker(
        ThreadCount().CheckSubdomain,
        [dirID, name, life] {
          TThreadSimple::NameThreadForDebugging("TCheckSubdomainThread");
          bool answered = false;
          std::string answer;
          try {
            IMyWeb web = CommonMyWeb();
            if (web) {
              answer = web->checkSubdomain(dirID, name);
              // Tells an empty answer from a call that failed; only a real answer replaces
              // CheckSubdomainResult.
              answered = true;
            }
          } catch (...) {
            TLog::AddCurrentException("TCheckSubdomainThread.Execute");
          }
          OnMain(life, [answered, answer](TFolderShareController& c) {
            if (answered) c.CheckSubdomainResult = answer;
            try {
              if (c.Form) c.Form->ShowSubdomainResult(c.CheckSubdomainResult);
            } catch (...) {
              TLog::AddCurrentException("TFolderShareController.OnCheckSubdomainTerminate");
            }
            c.Processing(false);
          });
        },
        "TFolderShareController.bCheckClick");
    if (!started) Processing(false);
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.bCheckClick");
  }
}

std::string TFolderShareController::OnSubdomainExit(const std::string& AText) { return Trimmed(AText); }

void TFolderShareController::bGoClick() {
  try {
    // Trimmed because a leading blank would fail the prefix test in OpenWebAddress.
    if (Form) OpenWebAddress(Trimmed(Form->GetSharingLinkText()));
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.bGoClick");
  }
}

// The name goes through HTMLText because it becomes part of the markup; the link is encoded for
// the href.
std::string TFolderShareController::GetHTMLCode() const {
  return FormatText("<a href=\"%s\" target=_blank>%s</a>",
                    {TMyProcLinks::EncodeLink(FFolderLink), TMyProcLinks::HTMLText(FFolderName)});
}

// A folder named "Pics [old]" appears in the code as "Pics (old)"; the change is made to a copy,
// so FFolderName keeps its brackets.
std::string TFolderShareController::GetForumCode() const {
  std::string name = FFolderName;
  // Its own square brackets would end the code.
  for (char& c : name) {
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
  }
  return FormatText("[URL=%s]%s[/URL]", {TMyProcLinks::EncodeLink(FFolderLink), name});
}

std::string TFolderShareController::GetEmbedCode() const {
  try {
    // Without a link there is nothing to embed, and the caller gets an empty code instead of a
    // frame with no address.
    if (FFolderLink.empty()) return {};
    // The query is added after the link is encoded, so its question mark and equals sign stay as
    // they are.
    return "<iframe marginWidth=\"0\" marginHeight=\"0\" src=\"" + TMyProcLinks::EncodeLink(FFolderLink) +
           "?dirembed=true\" frameBorder=\"0\" allowtransparency=\"true\"" +
           " width=\"840\" height=\"600\"></iframe>";
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.GetEmbedCode");
    return {};
  }
}

std::string TFolderShareController::GetWidgetCode(int W, int H) const {
  try {
    if (FFolderLink.empty()) return {};
    return "<iframe marginWidth=\"0\" marginHeight=\"0\" src=\"" +
           TMyProcLinks::EncodeLink(TMyProc::ReplaceSubStr(FFolderLink, "/dir/", "/minifolder/")) +
           "\" scrolling=\"no\" width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) +
           "\"></iframe>";
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.GetWidgetCode");
    return {};
  }
}

// A folder without a link opens nothing, as an empty address fails the test in OpenWebAddress.
void TFolderShareController::PreviewEmbedFolder() {
  try {
    OpenWebAddress(FFolderLink);
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.PreviewEmbedFolder");
  }
}

void TFolderShareController::PreviewWidget() {
  try {
    OpenWebAddress(TMyProc::ReplaceSubStr(FFolderLink, "/folder/", "/minifolder/"));
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.PreviewWidget");
  }
}

// ---- members

void TFolderShareController::FindActiveInvitesForDirectory() {
  if (!FMyItem) {
    // Every caller raised the busy state for the load.
    Processing(false);
    return;
  }
  const int64_t id = FMyItem->id;
  TLife life = FLife;
  const bool started = StartWorker(
      ThreadCount().GetActiveInvites,
      [id, life] {
        TThreadSimple::NameThreadForDebugging("TGetActiveInvitesThread");
        std::shared_ptr<std::vector<RInvitedMember>> list;
        try {
          IMyWeb web = CommonMyWeb();
          // Stays null when the service is unavailable or the call throws, and the window is given
          // that null. The shared_ptr lets the step below be copied into std::function.
          if (web) list = std::shared_ptr<std::vector<RInvitedMember>>(web->findInvitedMembersForDirectory(id));
        } catch (...) {
          TLog::AddCurrentException("TGetActiveInvitesThread.Execute");
        }
        OnMain(life, [list](TFolderShareController& c) {
          try {
            if (c.Form) c.Form->DoFillInvites(list.get());
          } catch (...) {
            TLog::AddCurrentException("TfFolderSharing.DoFillInvites");
          }
          // After the inner catch, so a window that fails to show the list does not stay busy.
          c.Processing(false);
        });
      },
      "TFolderShareController.FindActiveInvitesForDirectory");
  if (!started) Processing(false);
}

void TFolderShareController::ReloadMembers() {
  Processing(true);
  FindActiveInvitesForDirectory();
}

// The busy state raised here runs through two workers: the one in UnInvite and then the one that
// reloads the members, which ends it.
void TFolderShareController::RemoveMembers() {
  if (AEMails.empty() || FInProcess > 0) return;
  Processing(true);
  UnInvite();
}

void TFolderShareController::UnInvite() {
  if (!FMyItem) {
    Processing(false);
    return;
  }
  const int64_t id = FMyItem->id;
  // A copy, so a change to AEMails on the main thread cannot reach the list the worker is sending.
  const std::vector<std::string> emails = AEMails;
  TLife life = FLife;
  const bool started = StartWorker(
      ThreadCount().Uninvite,
      [id, emails, life] {
        TThreadSimple::NameThreadForDebugging("TUninviteThread");
        try {
          IMyWeb web = CommonMyWeb();
          if (web) web->unInviteDirectory(emails, id);
        } catch (...) {
          TLog::AddCurrentException("TUninviteThread.Execute");
        }
        // Whatever happened, the list shows what the service keeps.
        OnMain(life, [](TFolderShareController& c) { c.FindActiveInvitesForDirectory(); });
      },
      "TFolderShareController.UnInviteDirectory");
  if (!started) Processing(false);
}

// ---- closing

void TFolderShareController::OnFormClose() {}

void TFolderShareController::OnFormDestroy() {
  try {
    // FLife stays valid here, so results that come later still reach the controller; they find
    // Form null and mainly bring the busy count back down.
    Form = nullptr;
    FMyItem.reset();
    FSFProperties.reset();
  } catch (...) {
    TLog::AddCurrentException("TFolderShareController.FormDestroy");
  }
}

void TFolderShareController::TEST_SetFolder(std::unique_ptr<TMyItem> item, std::unique_ptr<TFolderProperties> props) {
  FMyItem = std::move(item);
  if (FMyItem) {
    FFolderName = FMyItem->name;
    FFolderLink = FMyItem->downloadLink;
  }
  FSFProperties = std::move(props);
  // Keeps OnTabChanged from starting a load that would replace the given properties.
  FirstPropertiesOpened = false;
}
