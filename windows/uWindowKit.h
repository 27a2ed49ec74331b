// Small pieces the item dialogs and the diagnostic windows share: texts and
// fonts into Qt, a busy overlay over a window, a collapsible section, the
// language-change message of a window, and centring on the screen.
//
// Threading: main thread only.
#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "windows/qt/uFontsQt.h"  // ApplyFont

class QLabel;
class QTimer;
class QToolButton;
struct TFont;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// A font of the set (none: nothing) into a control, its colour left to the style.
inline void ApplyFont(QWidget* control, const TFont* font) { ApplyFont(control, font, 0xFF000000u); }
// Centres the window on its screen: halves rounded toward zero.
void CentreOnScreen(QWidget* window);

// A translucent cover with a turning mark over its parent while busy;
// the parent's controls take no input meanwhile.
class TBusyOverlay : public QWidget {
 public:
  explicit TBusyOverlay(QWidget* parent);
  void SetBusy(bool on);
  bool Busy() const { return isVisible(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* FTimer;
  int FAngle = 0;
};

// A section with a caption that opens and closes it: its height is the
// caption's (22) plus, while open, the content's height.
class TExpander : public QWidget {
 public:
  static constexpr int HeaderHeight = 22;
  TExpander(QWidget* parent, const char* name, int contentHeight);
  QWidget* Content() const { return FContent; }
  void SetCaption(const std::string& text);
  QToolButton* Header() const { return FHeader; }
  void SetExpanded(bool on);
  bool Expanded() const { return FExpanded; }
  void SetContentHeight(int h);
  int ContentHeight() const { return FContentHeight; }
  // After every change of height.
  std::function<void()> OnResized;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void PlaceParts();
  QToolButton* FHeader;
  QWidget* FContent;
  int FContentHeight;
  bool FExpanded = true;
};

// Registers a window for posted and sent messages under a handle of its own
// and calls OnLanguage on MSG_CHANGE_LANGUAGE; unregisters when it goes.
class TWindowMessages {
 public:
  explicit TWindowMessages(std::function<void()> onLanguage);
  ~TWindowMessages();
  TWindowMessages(const TWindowMessages&) = delete;
  TWindowMessages& operator=(const TWindowMessages&) = delete;
  uintptr_t Handle() const { return FHandle; }

 private:
  class TReceiver;
  const uintptr_t FHandle;
  std::shared_ptr<TReceiver> FReceiver;
  bool FRegistered = false;
};
