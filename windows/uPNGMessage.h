// The application's own message box drawn from pictures: a header, a
// message, an optional error line, an optional "don't show again" check
// box, a close picture and up to twelve buttons, one per TMsgDlgBtn. The
// variant with a folder adds a read-only folder field and a Change button
// that opens the folder chooser.
//
// Callers get one from NewPNGMessageForm / NewPNGMessageFormWithDir, fill it
// with SetMessage and show it. The pressed button goes to the click
// callback, which decides whether the window closes (caFree). A window shown
// without waiting keeps itself alive until it closes; the handle the caller
// holds may be dropped at any time. A key whose box was ticked before
// (stored in the settings store) keeps its message from showing again.
//
// Threading: main thread only.
#pragma once

#include <QDialog>

#include <array>
#include <memory>
#include <set>
#include <string>

#include "foundation/uUserInterface.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

enum TPNGMessPos { pmpDef, pmpTopLeft, pmpTop, pmpTopRight, pmpRight, pmpBottomRight, pmpBottom, pmpBottomLeft, pmpLeft };

class TfmPNGMessage : public QDialog,
                      public IPNGMessageFormWithDir,
                      public std::enable_shared_from_this<TfmPNGMessage> {
 public:
  // withDir adds the folder field and its Change button.
  explicit TfmPNGMessage(bool withDir = false);
  ~TfmPNGMessage() override;

  // ---- IPNGMessageForm
  void SetMessage(const std::string& text, const std::string& dialogCaption, const TMsgDlgButtons& buttons,
                  TClickCallBack clickCallBack, bool showDontShowCheckBox, const std::string& idString) override;
  void SetButtonCaption(TMsgDlgBtn button, const std::string& caption) override;
  int ShowModal() override;
  void Show() override;
  void Close() override;
  void Hide() override;
  void Processing(bool inProcess) override;
  void SetError(const std::string& errorText) override;
  // ---- IPNGMessageFormWithDir
  void SetMessageForDir(const std::string& text, const std::string& dialogCaption, const std::string& path,
                        const TMsgDlgButtons& buttons, TClickCallBack clickCallBack, bool showDontShowCheckBox,
                        const std::string& idString) override;
  std::string GetPath() override;

  void SetTranslation();
  // Places the window at a corner or edge of the screen; pmpDef centres it.
  void AdjustPos(TPNGMessPos pos);
  // A press of that button (or of the close picture), as a click does it.
  void Click(TMsgDlgBtn code);
  void ClickClosePicture();

  // The key the check box state is stored under: the given one, else one
  // made from the message (its MD5 in the 8-4-4-4-12 form).
  const std::string& Flag() const { return _flag; }
  static std::string FlagOfMessage(const std::string& message);

  // ---- controls, for tests
  QPushButton* Button(TMsgDlgBtn button) const { return _controls[button]; }
  QWidget* iBackground = nullptr;
  QWidget* iHeader = nullptr;
  QLabel* lHeader = nullptr;
  QLabel* lMessage = nullptr;
  QLabel* lErrorText = nullptr;
  QLabel* iClose = nullptr;
  QCheckBox* cbMain = nullptr;
  QPushButton* _pngbEdit = nullptr;  // folder variant only
  QLineEdit* _ePath = nullptr;       // folder variant only

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetControls(bool first);
  void PlaceButtons();
  void onChangeClick();
  // Stores the check box under the key; once per close.
  void StoreFlag();
  // True (the window not shown) when the user asked not to see it again.
  bool Suppressed();

  TClickCallBack _onClickCallBack;
  std::string _flag;
  bool _showCheckBox = false;
  TPNGMessPos _FormPos = pmpDef;
  std::array<QPushButton*, kMsgDlgBtnCount> _controls{};
  std::set<TMsgDlgBtn> _nottranslateset;
  std::string oldPath;
  const bool FWithDir;
  bool FModal = false;
  bool FStored = false;
  bool FBuilt = false;
  int FBackgroundHeight = 0;  // the picture's own height; grows to hold the text
  QPoint FDragFrom;
  // Keeps a window shown without waiting alive until it closes.
  std::shared_ptr<TfmPNGMessage> FSelf;
};

// New windows owned by the returned handle (freed once the handle is gone
// and the window closed).
std::shared_ptr<TfmPNGMessage> NewPNGMessageForm();
std::shared_ptr<TfmPNGMessage> NewPNGMessageFormWithDir();
