/*
 * Opens the window of a folder's properties and fills in the description, read on a worker. Show
 * takes the folder, starts the worker and raises the busy state; OnGetDirDescriptionTerminate
 * shows the text, or reports it as an error, and lowers the state again. OnFormCreate must come
 * before Show, which opens nothing without a view.
 */
#include "controllers/uFolderPropertiesController.h"

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "model/uGA.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "texts/uTranslation.h"

// Reads a folder's description; a folder without an id asks nothing.
class TGetDirDescriptionThread : public platform::TThread {
 public:
  // Counted from construction to destruction, so the thread still counts while its end handler
  // runs.
  TGetDirDescriptionThread() {
    FreeOnTerminate = true;
    ++ThreadCount().GetDirDescription;
  }
  ~TGetDirDescriptionThread() override { --ThreadCount().GetDirDescription; }

  int64_t dirID = 0;
  std::string Description;

 protected:
  void Execute() override {
    NameThreadForDebugging("TGetDirDescriptionThread");
    try {
      if (dirID == 0) return;
      IMyWeb web = CommonMyWeb();
      if (web) Description = web->getDirDescription(dirID);
    } catch (...) {
      TLog::AddCurrentException("TGetDirDescriptionThread.Execute");
    }
  }
};

TFolderPropertiesController::TFolderPropertiesController()
    : FSelf(std::make_shared<TFolderPropertiesController*>(this)) {}

TFolderPropertiesController::~TFolderPropertiesController() = default;

void TFolderPropertiesController::OnFormCreate(IFolderPropertiesForm* AForm) {
  try {
    Form = AForm;
    oldDescription.clear();
    ErrorMessage.clear();
    firstDescription = true;
    processType = ptNone;
    FInProcess = 0;
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
  } catch (...) {
    TLog::AddCurrentException("TFolderPropertiesController.OnFormCreate");
  }
}

void TFolderPropertiesController::Processing(bool InProcess) {
  // Counted even without a view, so the calls stay balanced after OnFormDestroy.
  FInProcess += InProcess ? 1 : -1;
  if (Form) Form->OnProcessing(InProcess);
}

void TFolderPropertiesController::Show(std::unique_ptr<TMyItem> AFileItem, const std::string& ADirectory,
                                       TProcessType AProcessType) {
  try {
    FMyItem = std::move(AFileItem);
    FDirectory = ADirectory;
    processType = AProcessType;
    if (!FMyItem || !Form) return;
    TGALog::SendEvent(gacEvent, gaaForm, "Folder share");
    Form->DoFormShow();
    auto* worker = new TGetDirDescriptionThread();
    worker->dirID = FMyItem->id;
    std::weak_ptr<TFolderPropertiesController*> self = FSelf;
    // Captures a weak reference in place of this, because the worker may outlive the controller.
    // It is set before Start, so a quick worker cannot end without it.
    worker->OnTerminate = [self](platform::TThread* sender) {
      if (auto c = self.lock()) (*c)->OnGetDirDescriptionTerminate(sender);
    };
    worker->Start();
    // Raised after Start, so a failure to start leaves the count alone; the end handler makes the
    // matching call.
    Processing(true);
    Form->Show();
    Form->BringToFront();
  } catch (...) {
    TLog::AddCurrentException("TFolderPropertiesController.Show");
  }
}

void TFolderPropertiesController::OnGetDirDescriptionTerminate(platform::TThread* Sender) {
  try {
    auto* worker = dynamic_cast<TGetDirDescriptionThread*>(Sender);
    if (worker && Form) {
      oldDescription = worker->Description;
      // An error can arrive as the description text itself, marked by this prefix; it goes to a
      // message box and not into the description field.
      if (StartsText("error:", oldDescription)) {
        TMyProc::MessageBox(Translation()->Errors.GetDescription + ". " + oldDescription, "Brelvo", mtError, {mbOK});
      } else {
        Form->SetDescriptionText(oldDescription);
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TFolderPropertiesController.OnGetDirDescriptionTerminate");
  }
  // Outside the try, so the busy state ends whatever happened above.
  Processing(false);
}

void TFolderPropertiesController::OnFormClose() {}

void TFolderPropertiesController::OnFormDestroy() {
  try {
    FMyItem.reset();
    Form = nullptr;
  } catch (...) {
    TLog::AddCurrentException("TFolderPropertiesController.OnFormDestroy");
  }
}
