/*
 * Turns window events into background jobs and carries their results back to the view.
 * OnFormCreate must come before SetMyItem, because it drops the item held so far, and DoFormShow
 * needs both the form and the item. A job raises the busy count FInWork through Processing before
 * it starts, and its end handler lowers it again. Workers get copied values, a shared result or a
 * shared item, so they can outlive the controller; end handlers reach it through a weak reference
 * to FSelf. FFirstFilePropInfo holds the values known to be on the service, first from loading and
 * then from successful saves.
 */
#include "controllers/uFilePropertiesController.h"

#include <filesystem>
#include <system_error>

#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "foundation/uFormat.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "model/uItemWorkers.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// Blanks inside the text stay. For "  a b\n" the first other character is at 2 and the last at 4,
// so substr(2, 3) gives "a b". Text made of blanks alone returns early, since npos must not enter
// the length calculation.
std::string TrimBlanks(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The text of the exception being handled.
std::string CurrentExceptionText() {
  // Rethrows the current exception to find its type, so this may be called only from inside a
  // catch block; without an active exception a bare throw ends the program. Something not derived
  // from std::exception gives an empty text, which callers must not mistake for success.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string();
  }
}

// Where the properties worker leaves its answer for the end handler.
struct RPropertiesResult {
  RFilePropertiesInfo Info;
  std::string Error;
};

}  // namespace

// Sends the changed values, in the order tags, description, private flag;
// the first refusal ends it.
class TSaveFilePropertiesThread : public platform::TThread {
 public:
  TSaveFilePropertiesThread() {
    // The thread object deletes itself after it has ended, so no pointer to it may be kept past
    // its end handler.
    FreeOnTerminate = true;
    // Counted from construction to destruction, so a worker that is created but never started is
    // also taken off the count when it is deleted.
    ++ThreadCount().SaveFileProperties;
  }
  ~TSaveFilePropertiesThread() override { --ThreadCount().SaveFileProperties; }

  int64_t ID = 0;
  // The three values start as the marker, and a field still holding it is not sent. An empty
  // string is different: it is a real new value that clears the tags or the description.
  std::string Description = TFilePropertiesController::NotChanged;
  std::string tags = TFilePropertiesController::NotChanged;
  std::string makePrivate = TFilePropertiesController::NotChanged;
  std::string response;

 protected:
  void Execute() override {
    NameThreadForDebugging("TSaveFilePropertiesThread; fileId = " + std::to_string(ID));
    try {
      const std::string notChanged = TFilePropertiesController::NotChanged;
      IMyWeb web = CommonMyWeb();
      if (!web) throw TMyException("No service client");
      if (tags != notChanged) response = web->setFileTags(ID, tags);
      // An empty response means that the step before was accepted or not needed. A refusal leaves
      // its text in response, which skips the remaining calls and reaches the end handler
      // unchanged.
      if (response.empty() && Description != notChanged) response = web->setFileDescriptionOnly(ID, Description);
      // The flag arrives as text: "-1" sends true, "0" sends false.
      if (response.empty() && makePrivate != notChanged)
        response = web->setForPublisherOnly(ID, makePrivate != "0" && !makePrivate.empty());
    } catch (const TEmptyException&) {
    } catch (...) {
      TLog::AddCurrentException("TSaveFilePropertiesThread.Execute");
      if (response.empty()) response = CurrentExceptionText();
    }
  }
};

TFilePropertiesController::TFilePropertiesController()
    : FSelf(std::make_shared<TFilePropertiesController*>(this)) {
  // The id -1 means that no properties have been loaded yet; the loader uses the same value to
  // notice that no answer came.
  FFirstFilePropInfo.fileID = -1;
}

TFilePropertiesController::~TFilePropertiesController() = default;

// Builds a callback that does nothing once the controller is destroyed, because FSelf is the sole
// strong reference and the callback holds a weak one. The captured item keeps the object alive for
// a worker started on it, even after OnFormDestroy has released FMyItem.
std::function<void(platform::TThread*)> TFilePropertiesController::EndHandler(
    void (TFilePropertiesController::*handler)(platform::TThread*)) {
  std::weak_ptr<TFilePropertiesController*> self = FSelf;
  std::shared_ptr<TMyItem> item = FMyItem;  // kept for the worker until it ends
  return [self, handler, item](platform::TThread* sender) {
    if (auto c = self.lock()) ((*c)->*handler)(sender);
  };
}

bool TFilePropertiesController::FileFieldChanged(const std::string& field, const std::string& loaded,
                                                 bool anyLoaded, std::string& trimmed) {
  // With "abc" loaded, " abc " trims to the same text and is no change, while an emptied field is
  // one, so a value can be cleared. With nothing loaded, an empty field cannot be told from an
  // unknown value and is not sent.
  trimmed = TrimBlanks(field);
  return anyLoaded ? trimmed != loaded : !trimmed.empty();
}

std::string TFilePropertiesController::Location() const {
  std::string dir = FDirectory;
  // The final "/" added by SetMyItem is cut so that the folder can be compared with a root written
  // without one. A lone "/" stays.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (TSync* sync = SyncOrNull())
    for (const auto& f : sync->List.Folders()) {
      const std::string& root = f->PCFolder;
      // The character after the root must be "/" or the end, otherwise "/data/Sync2" would count
      // as lying inside "/data/Sync". For the root "/data/Sync" and the directory
      // "/data/Sync/Docs" the rest is "/Docs", which gives "/Brelvo/Docs". The first matching
      // folder wins.
      if (!root.empty() && dir.compare(0, root.size(), root) == 0 && (dir.size() == root.size() || dir[root.size()] == '/'))
        return "/Brelvo" + dir.substr(root.size());
    }
  return "/Brelvo";
}

int TFilePropertiesController::CharLeft() const {
  if (!Form) return static_cast<int>(MaxDescriptionLength);
  // Both sides become int before the subtraction, so a text over the limit gives a negative
  // number: 260 characters give -5, where size_t would wrap to a huge value. Characters are
  // counted, not UTF-8 bytes.
  return static_cast<int>(MaxDescriptionLength) - static_cast<int>(Utf8Length(Form->GetDescriptionText()));
}

void TFilePropertiesController::OnFormCreate(IFilePropertiesForm* AForm) {
  try {
    Form = AForm;
    // State from an earlier window is cleared here, including the busy count: end handlers that
    // find the window closed return without lowering it.
    FMyItem.reset();
    FCloseForm = false;
    PrevCaret = TCaretPos{};
    FFirstFilePropInfo = RFilePropertiesInfo{};
    FFirstFilePropInfo.fileID = -1;
    FInWork = 0;
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
  } catch (...) {
    if (Form) Form->SetErrorFlag(true);
    TLog::AddCurrentException("TFilePropertiesController.FormCreate");
  }
}

void TFilePropertiesController::SetMyItem(std::unique_ptr<TMyItem> FileItem, const std::string& ADirectory) {
  FMyItem = std::move(FileItem);
  FDirectory = ADirectory;
  // Other methods append a file name directly to FDirectory, so the separator is added once here.
  // An empty directory stays empty.
  if (!FDirectory.empty() && FDirectory.back() != '/') FDirectory += '/';
}

void TFilePropertiesController::Processing(int PlusProcessingCounter) {
  FInWork += PlusProcessingCounter;
  if (Form) Form->OnProcessing(FInWork);
}

void TFilePropertiesController::DoSetError() {
  // The view may clear the text, as it gets ErrorMessage by reference; read the message before
  // this call if it is still needed.
  if (Form) Form->OnSetError(ErrorMessage);
}

void TFilePropertiesController::DoFormShow() {
  try {
    if (!FMyItem || !Form) return;
    TGALog::SendEvent(gacEvent, gaaForm, "File properties");
    if (Account().premium) {
      // Raised before the worker starts, so that its end handler finds a count to lower.
      Processing(+1);
      FMyItem->StartGetDirectLink(ptNone, false, EndHandler(&TFilePropertiesController::OnGetItemDirectLinkTerminate));
    }
    auto types = FileTypes();
    FIsPicture = types && types->GetTypeByExt(TMyProc::ExtractFileExt(FMyItem->name)).globalType == fgtPhoto;
    Form->OnFormShow(*FMyItem);

    Processing(+1);
    // The worker writes this result and the end handler reads it after the worker has ended, so it
    // needs no lock. Shared ownership keeps it valid if the controller goes first.
    auto result = std::make_shared<RPropertiesResult>();
    auto* worker = new TThreadAnonymouse(true, ThreadCount().GetProperties);
    // Copied on the main thread, so the worker touches neither the controller nor the item.
    const int64_t id = FMyItem->id;
    worker->SetProc([result, id] {
      try {
        IMyWeb web = CommonMyWeb();
        if (!web) throw TMyException("No service client");
        web->getFilePropertiesInfo(id, result->Info);
        if (result->Info.fileID == -1) throw TMyException(Translation()->Errors.unableToGetFileProp);
      } catch (const TEmptyException&) {
      } catch (...) {
        TLog::AddCurrentException("TFilePropertiesForm2.Show(Anonymouse)");
        result->Error = CurrentExceptionText();
        // An empty error would look like success to the end handler, so a general message fills
        // the gap.
        if (result->Error.empty()) result->Error = Translation()->Errors.unableToGetFileProp;
      }
    });
    std::weak_ptr<TFilePropertiesController*> self = FSelf;
    worker->OnTerminate = [self, result](platform::TThread* sender) {
      auto c = self.lock();
      if (!c) return;
      (*c)->FFirstFilePropInfo = result->Info;
      (*c)->ErrorMessage = result->Error;
      (*c)->OnGetFilePropertiesInfoTerminate(sender);
    };
    worker->Start();

    // The preview takes part in the busy count: its end always lowers it.
    if (FIsPicture && Form) {
      Processing(+1);
      FMyItem->StartGetPreview(static_cast<intptr_t>(Form->GetHandle()),
                               EndHandler(&TFilePropertiesController::OnGetMyItemPreviewTerminate));
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.DoFormShow");
  }
}

void TFilePropertiesController::OnGetFilePropertiesInfoTerminate(platform::TThread*) {
  // OnFormDestroy sets this flag together with clearing Form, so this check is also what makes the
  // unchecked use of Form below valid.
  if (FCloseForm) return;
  try {
    if (!ErrorMessage.empty()) DoSetError();
    // After a failed load the id is still -1 and the view keeps the fields it filled from the
    // item.
    if (FFirstFilePropInfo.fileID > 0) {
      // The title shown is the item's current name, in place of the one the service delivered.
      if (FMyItem) FFirstFilePropInfo.Description.title = FMyItem->name;
      Form->OnGetFilePropertiesInfo(FFirstFilePropInfo);
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnGetFilePropertiesInfoTerminate");
  }
  Processing(-1);
}

void TFilePropertiesController::OnGetItemDirectLinkTerminate(platform::TThread*) {
  if (FCloseForm) return;
  try {
    std::string link = FMyItem ? FMyItem->directLink : std::string();
    // The query part is cut off: "a/b.jpg?x=1" becomes "a/b.jpg".
    if (const size_t q = link.find('?'); q != std::string::npos) link.resize(q);
    if (!link.empty()) Form->SetEditDirectLink(link);
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnGetItemDirectLinkTerminate");
  }
  Processing(-1);
}

void TFilePropertiesController::OnGetMyItemPreviewTerminate(platform::TThread* Sender) {
  if (FCloseForm) return;
  try {
    auto* worker = dynamic_cast<TGetMyItemPreviewThread*>(Sender);
    if (worker && worker->myStream && worker->myStream->GetSize() > 0) {
      Form->OnGetMyItemPreview(worker->myStream->Data());
    }
    // The picture bytes are released as soon as the view has had them, without waiting for the
    // thread object to be deleted.
    if (worker) worker->myStream.reset();
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnGetMyItemPreviewTerminate");
  }
  Processing(-1);
}

void TFilePropertiesController::OnButtonSaveClick() {
  if (!FMyItem || !Form) return;
  Processing(+1);
  TSaveFilePropertiesThread* worker = nullptr;
  try {
    worker = new TSaveFilePropertiesThread();
    worker->ID = FMyItem->id;
    // The getters write only the values the user changed; the others keep the marker set by the
    // worker's constructor.
    Form->GetTags(worker->tags);
    Form->GetDescription(worker->Description);
    Form->GetPrivate(worker->makePrivate);
    worker->OnTerminate = EndHandler(&TFilePropertiesController::OnSaveFilePropertiesTerminate);
    worker->Start();
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnButtonSaveClick");
    // A started worker deletes itself, so deleting it here too would free it twice. One that never
    // started has no other owner, and its end handler will not lower the count.
    if (worker && !worker->Started()) delete worker;
    Processing(-1);
  }
}

void TFilePropertiesController::OnSaveFilePropertiesTerminate(platform::TThread* Sender) {
  if (FCloseForm) return;
  Processing(-1);
  try {
    auto* worker = dynamic_cast<TSaveFilePropertiesThread*>(Sender);
    if (!worker) return;
    // What was sent is what the service now holds: a later unchanged field
    // is measured against it.
    if (worker->response.empty()) {
      const std::string notChanged = NotChanged;
      if (worker->tags != notChanged) FFirstFilePropInfo.Description.tags = worker->tags;
      if (worker->Description != notChanged) FFirstFilePropInfo.Description.description = worker->Description;
      if (worker->makePrivate != notChanged) FFirstFilePropInfo.forPublisherOnly = worker->makePrivate != "0";
      if (FFirstFilePropInfo.fileID <= 0 && FMyItem) FFirstFilePropInfo.fileID = FMyItem->id;
    } else {
      ErrorMessage = worker->response;
      DoSetError();
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnSaveFilePropertiesTerminate");
  }
}

void TFilePropertiesController::DoDescKeyPress() {
  if (!Form) return;
  try {
    const std::string text = Form->GetDescriptionText();
    // Suppose 255 characters are accepted and one more is typed: the text is cut back to 255 and
    // the caret returns to its place after the last accepted state. PrevCaret is therefore updated
    // only while the text fits.
    if (Utf8Length(text) > MaxDescriptionLength) {
      Form->SetDescriptionText(Utf8Left(text, MaxDescriptionLength));
      Form->SetDescriptionCaretPos(PrevCaret);
    } else {
      PrevCaret = Form->GetDescriptionCaretPos();
    }
    Form->SetCharLeft();
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.DoDescKeyPress");
  }
}

void TFilePropertiesController::DoRenameFile() {
  if (!FMyItem || !Form) return;
  std::string newName;
  bool ok = false;
  try {
    Form->OnBeforeRenameFile(newName);
    // An unchanged name counts as success without touching the disk. The checks that follow keep
    // the file in its folder: a "/" or the names "." and ".." would point elsewhere.
    if (newName == FMyItem->name) {
      ok = true;
    } else if (!newName.empty() && newName.find('/') == std::string::npos && newName.find('\0') == std::string::npos &&
               newName != "." && newName != "..") {
      const fs::path from = fs::path(FDirectory) / FMyItem->name;
      const fs::path to = fs::path(FDirectory) / newName;
      // symlink_status does not follow links, so a link whose target is missing still counts as
      // taking the new name.
      std::error_code ec;
      // A rename never replaces another file; only a change of letter case
      // may find the same file under the new name.
      const bool taken = fs::exists(fs::symlink_status(to, ec)) && !fs::equivalent(from, to, ec);
      if (!taken) {
        fs::rename(from, to, ec);
        ok = !ec;
        // The item takes the new name only after the disk has it, so both agree when the rename
        // fails.
        if (ok) FMyItem->name = newName;
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.DoRenameFile");
    ok = false;
  }
  // Reached on success, refusal and exception alike, because OnBeforeRenameFile has disabled the
  // name field and this call enables it again.
  Form->OnAfterRenameFile(ok ? newName : FMyItem->name, ok);
}

void TFilePropertiesController::DoCancelRename() {
  if (Form) Form->OnCancelRanameFile();
}

void TFilePropertiesController::OnUpdateSaveClick() {
  if (!FMyItem || !Form) return;
  try {
    UpdateTo = FDirectory + FMyItem->name;
    std::string chosen;
    if (!Form->OpenDialogExecute(UpdateTo, chosen)) return;
    std::error_code ec;
    // Checked after the chooser closes, since the file may have been removed while it was open.
    // Returning here leaves the busy count untouched.
    if (!fs::is_regular_file(UpdateTo, ec)) {
      TMyProc::MessageBox(FormatText(Translation()->SyncTranslation.mesBox6_, {FMyItem->name}), "Brelvo", mtError,
                          {mbOK});
      return;
    }
    Processing(+1);
    UpdateFrom = chosen;
    auto result = std::make_shared<bool>(false);
    try {
      auto* worker = new TThreadAnonymouse(true, ThreadCount().Copy);
      const std::string from = UpdateFrom, to = UpdateTo;
      worker->SetProc([result, from, to] { *result = TLocalProc::MyCopyFile(from, to, static_cast<TSyncFolder*>(nullptr)); });
      std::weak_ptr<TFilePropertiesController*> self = FSelf;
      worker->OnTerminate = [self, result](platform::TThread* sender) {
        if (auto c = self.lock()) {
          (*c)->FUpdateResult = *result;
          (*c)->OnUpdateTerminate(sender);
        }
      };
      worker->Start();
    } catch (...) {
      // No end handler will run for a worker that failed to start, so the count is lowered here;
      // the outer catch then logs the exception.
      Processing(-1);
      throw;
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnUpdateSaveClick");
  }
}

void TFilePropertiesController::OnUpdateTerminate(platform::TThread*) {
  // Lowered before the message box, so the window is no longer shown as busy while the message is
  // up.
  Processing(-1);
  try {
    auto tr = Translation();
    if (FUpdateResult) {
      TMyProc::MessageBox(tr->FilePropertiesForm.UpdateFileOK, tr->Captions.UpdateFile, mtInformation, {mbOK});
    } else {
      // The item is gone if the window was destroyed during the copy; the message then carries an
      // empty name.
      TMyProc::MessageBox(
          FormatText(tr->SyncTranslation.mesBox5_, {FMyItem ? FMyItem->name : std::string(), tr->FilePropertiesForm.UpdateFile + "..."}),
          "Brelvo", mtError, {mbOK});
    }
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesController.OnUpdateTerminate");
  }
}

void TFilePropertiesController::OnFormClose() { FCloseForm = true; }

void TFilePropertiesController::OnFormDestroy() {
  // Set here as well as in OnFormClose, because the end handlers rely on it before using Form.
  // Resetting FMyItem gives up this controller's share alone; running item workers keep theirs.
  FCloseForm = true;
  FMyItem.reset();
  Form = nullptr;
}
