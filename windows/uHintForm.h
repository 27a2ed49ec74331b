// TfrmHintFormEx: the notification window, a small borderless window by the
// status-bar item (under it when the item sits at the top of the screen)
// that shows one queued notification at a time in a frame, with Previous
// and Next arrows and a close button. It slides down into view and up when
// it closes, and frees itself on close. A passive view of THintController
// (IHintForm); the main controller opens it through TGUI (IHintWindow).
//
// Frames: TfrHintInfo (picture, bold header, message) for the text kinds
// and TfrHintScrInfo (thumbnail, header, clickable file name, Copy and
// Share) for a saved screenshot.
//
// Threading: main thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

#include "controllers/uGUI.h"
#include "controllers/uHintController.h"
#include "desktop/uMacSystemStatusBarItem.h"

class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;
class TPictureButton;

// What the two frames share: the frame's place in the window's frame area.
class TfrHintBase : public QWidget {
 public:
  static constexpr int kWidth = 315;
  static constexpr int kHeight = 64;
  explicit TfrHintBase(QWidget* parent);
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
};

class TfrHintInfo : public TfrHintBase {
 public:
  explicit TfrHintInfo(QWidget* parent);
  void SetHintInfo(const THintItemPtr& item);
  void SetFonts() override;
  void SetControls() override;

  QLabel* imgScr;
  QLabel* lbHeader;
  QLabel* lbMsg;
  QLabel* iInformation;  // hidden: the information picture

 private:
  THintItemPtr FHintInfo;
};

class TfrHintScrInfo : public TfrHintBase {
 public:
  TfrHintScrInfo(QWidget* parent, THintController* controller);
  void SetHintScrInfo(const std::shared_ptr<TScreenshotHintItem>& item);
  void SetFonts() override;
  void SetTranslation();
  void SetControls() override;

  QLabel* imgScr;
  QLabel* lbHeader;
  QLabel* lbMsg;
  QPushButton* btnShare;
  QPushButton* btnCopyLink;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceButtons();
  std::shared_ptr<TScreenshotHintItem> FHintScrInfo;
  THintController* Controller;
  QVariantAnimation* FMsgColour;
};

class TfrmHintFormEx : public QWidget, public IHintForm, public IHintWindow {
 public:
  // The background picture and the room around it.
  static constexpr int kBkWidth = 411;
  static constexpr int kBkHeight = 96;
  static constexpr int kSlideMs = 300;
  static constexpr int kSlideDistance = 5;

  // FormCreate: makes the controller (TGUI's HintEx) and hands itself to
  // it, which takes the first queued notifications.
  TfrmHintFormEx();
  ~TfrmHintFormEx() override;  // FormDestroy

  // The open window (none after it closed), and a new one: what the
  // program installs as TGUI's FindHintWindow and CreateHintWindow.
  static TfrmHintFormEx* Current();
  static TfrmHintFormEx* Create();
  // Where the window goes: right-aligned 5 from the screen's edge under
  // the top of the free area when the tray's place is unknown; else under
  // the tray (over it when the tray is in the lower half), inside the free
  // area. The top-left corner.
  static QPoint PlaceNearTray(const QRect& available, const TTrayRect& tray, const QSize& size);

  THintController& Controller() { return *FController; }

  // ---- IHintWindow
  void ShowAnimate() override;
  void BringToFront() override;

  // ---- IHintForm
  void SetPosition() override;
  void SetFonts() override {}
  void SetTranslation() override {}
  void SetControls() override;
  void SetViewTimeoutEnabled(bool on) override;
  void SetViewTimeoutInterval(uint32_t ms) override;
  void SetBtnNextEnabled(bool on) override;
  void SetBtnPrevEnabled(bool on) override;
  void BringBtnPanelsToFront() override;
  THintRect GetFrameRect() override;
  std::unique_ptr<IHintFrame> CreateHintFrame(TBaseHintItem& item) override;
  void SlideFrames(IHintFrame& out, IHintFrame& in, int direction, std::function<void()> done) override;
  void DoClose() override;

  // ---- events (public for the tests' simulated time)
  void tmrViewTimeoutTimer();
  void tmrMouseLeaveTimer();
  void BtnCloseClick();
  void btnNextClick();
  void btnPrevClick();

  QWidget* iBk;
  TPictureButton* btnClose;
  QWidget* HintBkPanel;
  TPictureButton* btnNext;
  TPictureButton* btnPrev;
  QWidget* PanelBk;
  QTimer* tmrViewTimeout;
  QTimer* tmrMouseLeave;

  // The frame widget showing `item`; none when it is not on screen.
  TfrHintBase* FrameWidgetOf(const TBaseHintItem& item) const;

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void showEvent(QShowEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;  // FormMouseMove
  void enterEvent(QEnterEvent* event) override;

 private:
  std::unique_ptr<THintController> FController;
  bool FClosed = false;
};

// The pictures of the window and its frames (drawn, not read from files).
namespace hint_pictures {
QPixmap Error();
QPixmap Information();
}  // namespace hint_pictures
