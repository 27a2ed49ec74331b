// TfProcessing: the small borderless progress window in the top right
// corner of the screen, under the panel: a looping busy animation, the
// status's text beside it and, when asked for, a progress bar under the
// text. It is driven by the messages posted to its handle (status,
// progress, update downloaded) and has no buttons; it can be dragged by its
// background. It owns its controller (TGUI.Processing).
//
// The application state owns the window it opened (Desktop().ProcessingForm);
// a window that closes lets go of itself there and goes once the event loop
// gets back.
//
// Threading: main thread only.
#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>

#include "controllers/uInterfaceController.h"
#include "controllers/uProcessingController.h"
#include "service/uDesktop.h"

class QLabel;
class QProgressBar;
class QVariantAnimation;

// The 93 by 93 busy animation: 36 frames, one cycle a second, looping. It
// runs on Qt's animation timer, so a test's animation driver steps it.
class TBusyAnimation : public QWidget {
 public:
  static constexpr int Frames = 36;
  static constexpr int CycleMs = 1000;

  explicit TBusyAnimation(QWidget* parent);
  void Start();
  void Stop();
  bool Running() const;
  int Frame() const { return FFrame; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QVariantAnimation* FAnimation;
  int FFrame = 0;
};

class TfProcessing : public QWidget,
                     public IProcessingForm,
                     public IProcessingWindow,
                     public IPostMessageCallBack,
                     public ISendMessageCallBack {
 public:
  // The panel's design size and its margins inside the window.
  static constexpr int DesignWidth = 300;
  static constexpr int DesignHeight = 97;
  static constexpr int MarginLeft = 8, MarginTop = 4, MarginRight = 8, MarginBottom = 10;

  explicit TfProcessing(QWidget* parent = nullptr);
  ~TfProcessing() override;

  TProcessingController& Controller() { return *FController; }

  // Makes the window for the application state's OnCreateProcessingForm:
  // the controller gets the status and the choice of the bar, then the
  // window its fonts and layout.
  static std::unique_ptr<IProcessingWindow> Create(TProcessingFormStatus status, bool showProgress);

  // ---- IProcessingForm
  void Close() override { close(); }
  void ShowModal() override { Show(); }
  void Show() override;
  void Hide() override { hide(); }
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override {}
  intptr_t GetHandle() override { return static_cast<intptr_t>(FHandle); }
  void DoFormCreate() override;
  void AfterFormCreate() override;
  void Processing(bool show, int status) override;
  void SetProcessPosition(int value) override;
  // ---- IProcessingWindow
  void ShowInFront() override;
  void CloseWindow() override { FController->Close(); }
  void OnGetProgramUpdateTerminate(platform::TThread* Sender) override {
    FController->OnGetProgramUpdateTerminate(Sender);
  }
  // ---- messages
  bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                          std::unique_ptr<TMsgPayload> Payload) override;
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                              std::unique_ptr<TMsgPayload> Payload) override;

  QWidget* Panel() const { return pBk; }
  QLabel* StatusLabel() const { return lProcessing; }
  QProgressBar* Progress() const { return pbProcessing; }
  TBusyAnimation* Animation() const { return ImageAnimBig; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void SetLabelText(const std::string& text);
  void PlaceBar();
  // Top right corner of the screen, under the panel at the top.
  void PlaceOnScreen();
  void SetClientSize(int width, int height);
  void Unregister();

  const uintptr_t FHandle;
  QWidget* pBk;
  TBusyAnimation* ImageAnimBig;
  QLabel* lProcessing;
  QProgressBar* pbProcessing;
  std::unique_ptr<TProcessingController> FController;
  bool FRegistered = false;
  bool FClosed = false;
  QPoint FDragFrom;
};
