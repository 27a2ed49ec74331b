// TFilePropertiesForm2: the window of one synchronised file's properties: a
// header with name, date and size (and the update button), and five
// sections that open and close: general data, description, tags, name and
// preview. A passive view of TFilePropertiesController (IFilePropertiesForm);
// it frees itself when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "controllers/uFilePropertiesController.h"
#include "records/uMyObjects.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TBusyOverlay;
class TExpander;
class TWindowMessages;

class TFilePropertiesForm2 : public QWidget, public IFilePropertiesForm {
 public:
  static constexpr int ClientWidth = 409;

  // FormCreate: takes a new controller from the run's controllers (its own
  // when there are none).
  explicit TFilePropertiesForm2(QWidget* parent = nullptr);
  ~TFilePropertiesForm2() override;

  // Opens a window for the file in `directory` (TGUI's opener).
  static TFilePropertiesForm2* Open(std::unique_ptr<TMyItem> item, const std::string& directory);

  TFilePropertiesController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override;
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- IFilePropertiesForm
  void GetTags(std::string& ATags) override;
  void GetDescription(std::string& ADescription) override;
  void GetPrivate(std::string& AMakePrivate) override;
  void OnBeforeRenameFile(std::string& ANewFileName) override;
  void OnAfterRenameFile(const std::string& ANewFileName, bool ASuccess) override;
  void OnCancelRanameFile() override;
  void SetEditDirectLink(const std::string& AText) override;
  void OnSetError(std::string& AErrorMessage) override;
  void OnProcessing(int AInWork) override;
  void OnGetFileDescription(const TFileDescription& FileDesc) override;
  void OnGetFilePropertiesInfo(const RFilePropertiesInfo& Info) override;
  void SetCharLeft() override;
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void OnFormShow(const TMyItem& AMyItem) override;
  uintptr_t GetHandle() override;
  void OnGetMyItemPreview(const std::vector<uint8_t>& AImage) override;
  bool OpenDialogExecute(const std::string& AOldName, std::string& ANewName) override;
  std::string GetDescriptionText() override;
  void SetDescriptionText(const std::string& AText) override;
  TCaretPos GetDescriptionCaretPos() override;
  void SetDescriptionCaretPos(const TCaretPos& ACaretPos) override;
  void SetErrorFlag(bool Value) override { ErrorFlag = Value; }

  bool ErrorFlag = false;
  // ---- for pictures: showing asks the service nothing.
  void TEST_SkipShowFetch() { FShown = true; }
  // ---- controls, for tests and pictures
  QLabel *lFileName, *lFileSize, *lFileProps, *lError;
  QPushButton* bUpdate;
  TExpander *exGeneral, *exDesc, *exTags, *exName, *exPreview;
  QLabel *lDLink, *lLocation, *lSize, *lDCount, *lLastDTime;
  QLineEdit* eDLink;
  QLabel *lLocationValue, *lSizeValue, *lDCountValue, *lLastDTimeValue;
  QCheckBox* cbMakePrivate;
  QPlainTextEdit* mDesc;
  QLabel* lCharLeft;
  QLineEdit* eTags;
  QLabel* lTagsHint;
  QLineEdit* eName;
  QLabel* iPreview;
  TBusyOverlay* Busy;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The client height follows the sections.
  void FitHeight();
  void ShowFileName(const std::string& name);

  QWidget* pFileName;
  std::unique_ptr<TFilePropertiesController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
  RFilePropertiesInfo FLoaded;
  bool FLoadedAny = false;
  bool FShown = false;
  bool FSettingPrivate = false;
};
