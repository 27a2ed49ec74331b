// TFolderPropertiesController: the logic behind the window of one
// synchronised folder's properties: its name and the description the service
// keeps for it. The window shows them; nothing typed there is sent.
//
// Threading: main thread only; the description worker reports through its
// end handler, which is dropped once the controller is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controllers/uMainController.h"  // IForm
#include "records/uMyObjects.h"           // TProcessType

class TMyItem;
namespace platform {
class TThread;
}

class IFolderPropertiesForm : public IForm {
 public:
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  // Shows the folder's name in the header and the name field.
  virtual void DoFormShow() = 0;
  // Busy overlay on or off; both sections disabled while on.
  virtual void OnProcessing(bool InProcess) = 0;
  virtual std::string GetDescriptionText() = 0;
  virtual void SetDescriptionText(const std::string& AText) = 0;
  // Shows the text in the header's error line, or hides it when empty; clears the text.
  virtual void OnSetError(std::string& AErrorMessage) = 0;
  // Brings the window to the front.
  virtual void BringToFront() = 0;
};

class TFolderPropertiesController {
 public:
  TFolderPropertiesController();
  virtual ~TFolderPropertiesController();
  TFolderPropertiesController(const TFolderPropertiesController&) = delete;
  TFolderPropertiesController& operator=(const TFolderPropertiesController&) = delete;

  // Keeps the view (not owned) and lets it set itself up.
  void OnFormCreate(IFolderPropertiesForm* AForm);
  // Takes the folder (owned), its local parent folder and the process kind;
  // shows the window and reads the description.
  void Show(std::unique_ptr<TMyItem> AFileItem, const std::string& ADirectory, TProcessType AProcessType);
  void OnFormClose();
  void OnFormDestroy();

  // ---- state, for the window and tests
  const TMyItem* MyItem() const { return FMyItem.get(); }
  const std::string& Directory() const { return FDirectory; }
  TProcessType ProcessType() const { return processType; }
  const std::string& OldDescription() const { return oldDescription; }
  int InProcess() const { return FInProcess; }

  // ---- for pictures: the folder without reading its description.
  void TEST_SetItem(std::unique_ptr<TMyItem> item) { FMyItem = std::move(item); }

 private:
  void Processing(bool InProcess);
  void OnGetDirDescriptionTerminate(platform::TThread* Sender);

  IFolderPropertiesForm* Form = nullptr;
  std::string ErrorMessage;
  std::string oldDescription;
  std::unique_ptr<TMyItem> FMyItem;
  std::string FDirectory;
  TProcessType processType = ptNone;
  bool firstDescription = true;
  int FInProcess = 0;
  std::shared_ptr<TFolderPropertiesController*> FSelf;
};
