// TfFolderProperties: the window of one synchronised folder's properties: a
// header with the folder's name and two sections that open and close, the
// description and the name. A passive view of TFolderPropertiesController;
// what is typed here is sent nowhere. It frees itself when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "controllers/uFolderPropertiesController.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TBusyOverlay;
class TExpander;
class TWindowMessages;

class TfFolderProperties : public QWidget, public IFolderPropertiesForm {
 public:
  static constexpr int ClientWidth = 409;

  explicit TfFolderProperties(QWidget* parent = nullptr);
  ~TfFolderProperties() override;

  // Opens a window for the folder (TGUI's opener).
  static TfFolderProperties* Open(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind);

  TFolderPropertiesController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override {
    show();
    return 0;
  }
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- IFolderPropertiesForm
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void DoFormShow() override;
  void OnProcessing(bool InProcess) override;
  std::string GetDescriptionText() override;
  void SetDescriptionText(const std::string& AText) override;
  void OnSetError(std::string& AErrorMessage) override;
  void BringToFront() override;

  // ---- for pictures: a folder of that name, without asking the service.
  void TEST_SetItem(const std::string& name);

  QLabel *lFolderName, *lFolderProps, *lFolderSizeOFF, *lError;
  TExpander *exDesc, *exName;
  QPlainTextEdit* mDesc;
  QLabel* lCharLeft;
  QLineEdit* eName;
  TBusyOverlay* Busy;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitHeight();
  void SetCharLeft();

  QWidget* pFolderName;
  std::unique_ptr<TFolderPropertiesController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
};
