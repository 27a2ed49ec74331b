// The commands of the file pop-up menu: a worker resolves the chosen paths,
// its end handler carries the command out on the main thread.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"
#include "desktop/uMacPostMess.h"
#include "sync/uSyncEngine.h"
#include "foundation/uExceptions.h"
#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uLocalProc.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "records/uSyncFolder.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "transfer/uMenuThreads.h"

namespace fs = std::filesystem;

// Starts a worker for one menu command. The last character of the message is the command's key, so
// a message ending in 8 runs command 8; the worker also gets the whole message, key included, as
// LongPath. Its results come back in OnMenuTerminate.
void TMainController::OnMenuProc(const std::string& Mess) {
  try {
    // back() on an empty string is undefined, so an empty message has to end here.
    if (Mess.empty()) return;
    auto* worker = new TMenuThread();
    worker->Key = Mess.back();
    worker->LongPath = Mess;
    worker->MainHandle = static_cast<intptr_t>(MainHandle());
    worker->FreeOnTerminate = true;
    worker->OnTerminate = [this](platform::TThread* sender) { OnMenuTerminate(sender); };
    worker->Start();
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnMenuProc");
  }
}

// Carries out the command the worker prepared. Commands that need no service items come first,
// then the hint for a missing item list, then the commands that use the items. Without a verified
// account nothing happens, not even a hint.
void TMainController::OnMenuTerminate(platform::TThread* Sender) {
  try {
    CheckStopProcess(true, true);
    auto* worker = dynamic_cast<TMenuThread*>(Sender);
    TAccount* account = AccountOrNull();
    if (!worker || !account || !account->Verified) return;
    // A result text is the worker's error; it is shown and the command is not tried.
    if (!worker->resultText.empty()) {
      TMyProc::ShowBalloonHint(worker->resultText, htError, true);
      return;
    }
    auto t = Translation();
    const char key = worker->Key;
    switch (key) {
      case 'b':
        UserInterface()->OpenInternetExplorer(TMyProc::AddURLRef(TMyProc::PaymentPageURL()));
        return;
      case 'f':
      case 'i':
        UserInterface()->OpenInternetExplorer(TMyProc::HelpPageURL());
        return;
      case '0':
        // The list is moved into the copy thread, because the worker that holds it frees itself
        // after this handler.
        if (worker->PathList && !worker->PathList->empty())
          (new TCopyThread(std::move(*worker->PathList)))->Start();
        return;
      case 'z': {
        TSync* sync = SyncOrNull();
        if (!worker->PathList || !sync || !sync->GetActiveSFolder()) return;
        const std::string root = sync->GetActiveSFolder()->PCFolder;
        // Directories get a link in the synchronised folder under their own name, so /x/Docs
        // becomes Docs there; other paths are skipped. With the error code a path that cannot be
        // read counts as no directory, where the throwing form would end the loop.
        for (const std::string& p : *worker->PathList) {
          std::error_code ec;
          if (fs::is_directory(p, ec))
            TLocalProc::CreateLink(p, root, TMyProc::MyExtractFileDir(p), fs::path(p).filename().string(), "", 0);
        }
        return;
      }
      default: break;
    }
    // The other commands act on the items the service has.
    if (!worker->STasks || worker->STasks->empty()) {
      // No items came back, so the command cannot run and the key picks the hint: 4 shows mes9_,
      // while c, d, e and j share mes7_. A key not listed leaves the text empty and shows nothing.
      std::string wait;
      switch (key) {
        case '1': wait = t->SyncTranslation.mes6_; break;
        case '4': wait = t->SyncTranslation.mes9_; break;
        case '5': case 'a': wait = t->SyncTranslation.mes10_; break;
        case '8': wait = t->SyncTranslation.mes12_; break;
        case '9': wait = t->SyncTranslation.mes13_; break;
        case 'c': case 'd': case 'e': case 'j': wait = t->SyncTranslation.mes7_; break;
        case '.': case '7': wait = t->SyncTranslation.mes11_; break;
        case '3': case '=': wait = t->SyncTranslation.mes8_; break;
        default: break;
      }
      if (!wait.empty()) TMyProc::ShowBalloonHint(TMyProc::Format2(wait, {"Brelvo"}), htInfo, true);
      return;
    }
    // These three keys put the items' links on the clipboard; a locked account gets an error
    // instead.
    if (key == '8' || key == '9' || key == 'a') {
      if (account->Locked) {
        TMyProc::ShowBalloonHint(t->Infos.accountLocked, htError, true);
        return;
      }
      std::string text;
      // Each link is followed by a line break, the last one too: links A and B give two complete
      // lines.
      for (const auto& task : *worker->STasks) text += task->downloadLink + "\r\n";
      TMyProc::CopyToClipboard(text);
      return;
    }
    if ((key == '7' || key == '=') && !worker->STasks->empty()) {
      // Just the first item is used. Ownership passes to the window, since the worker and the rest
      // of its list go away after this handler.
      std::unique_ptr<TMyItem> first = std::move(worker->STasks->front());
      if (key == '7') ShowFolderProperties(std::move(first), false);
      else ShowFileShareForm(std::move(first));
      return;
    }
    // The other item windows (links, properties, versions) are reached
    // from here once they exist.
    TLog::AddText(std::string("File menu command without a window: ") + key, "TfMain.OnMenuTerminate", false);
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    if (e.what() && *e.what()) TLog::AddException("TfMain.OnMenuTerminate", &e);
  }
}

// Leaves the answer in FActionForDeleteOnServerResult, as the handler itself returns nothing. The
// payload belongs to this call and is freed on return, so nothing may keep a pointer to its task.
// A payload of another type leaves the field as it was.
void TMainController::OnSetActionForDeleteOnServerMessage(std::unique_ptr<TMsgPayload> Task) {
  try {
    auto* payload = dynamic_cast<TSyncTaskPayload*>(Task.get());
    if (!payload || !payload->Task) return;
    FActionForDeleteOnServerResult = GetActionForDeleteOnServer(*payload->Task);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnSetActionForDeleteOnServerMessage");
  }
}
