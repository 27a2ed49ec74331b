// What the list windows (tasks, recycle bin, file versions) share: their
// row pictures, the busy overlay, the registration for the window messages,
// and how the running program opens them (InstallListWindows).
//
// Threading: main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "controllers/uInterfaceController.h"
#include "desktop/uMacPostMess.h"

class TGUI;

// The pictures of the rows, drawn once (16 x 16).
enum TListPicture {
  lpBusy,       // checking, starting or stopping
  lpWaiting,    // ready or stopped
  lpError,
  lpUpload,
  lpDownload,
  lpFile,
  lpFolder,
  lpDelete,     // a version's delete picture
  lpRestore,    // a version's restore picture
  lpPageLeft,
  lpPageRight,
};
const QPixmap& ListPicture(TListPicture kind);

// A translucent cover over a window with a turning mark: the window takes
// no input while it shows.
class TBusyOverlay : public QWidget {
 public:
  explicit TBusyOverlay(QWidget* window);
  void SetBusy(bool busy);
  bool Busy() const { return isVisible(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int FFrame = 0;
  class QTimer* FTimer;
};

// Registers a window's posted- and sent-message handlers under a new handle
// and removes them when it goes. The window's handler receives each
// message; a sent one is handled as a posted one.
class TWindowMessages : public IPostMessageCallBack, public ISendMessageCallBack {
 public:
  using THandler = std::function<void(uint32_t msg)>;
  explicit TWindowMessages(THandler handler);
  ~TWindowMessages() override;
  TWindowMessages(const TWindowMessages&) = delete;
  TWindowMessages& operator=(const TWindowMessages&) = delete;
  uintptr_t Handle() const { return FHandle; }
  bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                          std::unique_ptr<TMsgPayload> Payload) override;
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                              std::unique_ptr<TMsgPayload> Payload) override;

 private:
  const uintptr_t FHandle;
  THandler FHandler;
  bool FRegistered = false;
};

// Installs (on) or removes (off) the tasks windows' factory and the
// openers of the recycle-bin and file-versions windows on the run's
// controllers. Off also frees the tasks windows and closes the others:
// before the window system goes.
void InstallListWindows(TGUI& gui, bool on);
