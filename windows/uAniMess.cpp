/*
 * Slides a sheet down over a dimmed main window and back up when it is done. The sheet is either a
 * panel filled with the controls of a form, or a panel the caller supplies. A form's sheet ends
 * through the form's close handler, which this code replaces for the time; a supplied panel ends
 * when Hide is called. Both then tell OnFinish and keep themselves alive a little longer, so they
 * must be held by shared_ptr.
 */
#include "windows/uAniMess.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>

#include <exception>

#include "foundation/uLog.h"

namespace {

constexpr int kReleaseDelayMs = 100;

}  // namespace

// ---- TSheetForm

void TSheetForm::closeEvent(QCloseEvent* event) {
  // The handler starts from the action that matches the form's attribute and may change it; caNone
  // keeps the form open.
  TCloseAction action = testAttribute(Qt::WA_DeleteOnClose) ? caFree : caHide;
  // A copy: the handler may put another in its place while it runs.
  const TCloseHandler handler = OnClose;
  if (handler) handler(this, action);
  if (action == caNone) {
    event->ignore();
    return;
  }
  event->accept();
  // With the attribute set, Qt deletes the form after an accepted close, so deletion is requested
  // here just for the other case.
  if (action == caFree && !testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
}

// ---- TAniMessCommon

TAniMessCommon::~TAniMessCommon() = default;

void TAniMessCommon::MakeGrayPanel() {
  GrayPanel = new QWidget(MainForm);
  GrayPanel->setObjectName("GrayPanel");
  GrayPanel->setAttribute(Qt::WA_StyledBackground);
  // The whole window at 30 %: it dims the window and takes its clicks.
  GrayPanel->setStyleSheet("#GrayPanel { background: rgba(40, 40, 40, 77); }");
  GrayPanel->setGeometry(MainForm->rect());
  GrayPanel->show();
  // Covers everything in the window so far, so the callers raise the sheet's panel after this.
  GrayPanel->raise();
}

void TAniMessCommon::PlacePanel(int y) {
  // Centred; a panel wider than the window overhangs both sides alike.
  MessPanel->move((MainForm->width() - MessPanel->width()) / 2, y);
}

void TAniMessCommon::AttachShadow() {
  auto* shadow = new QGraphicsDropShadowEffect(MessPanel);
  shadow->setOffset(0, 2);
  shadow->setBlurRadius(6);
  shadow->setColor(QColor(0, 0, 0, 153));
  MessPanel->setGraphicsEffect(shadow);
}

// Moves the panel from where it stands to y. With wait, a nested event loop runs until the end, so
// other events, even ones that free the panel, can be handled before this returns.
void TAniMessCommon::Slide(int y, bool wait) {
  QWidget* panel = MessPanel;
  if (!panel) return;
  auto* animation = new QVariantAnimation(panel);
  animation->setStartValue(panel->y());
  animation->setEndValue(y);
  animation->setDuration(SlideMs);
  animation->setEasingCurve(QEasingCurve::Linear);
  // The panel is the receiver, so the connection ends with it and the callback cannot reach a
  // freed panel.
  QObject::connect(animation, &QVariantAnimation::valueChanged, panel,
                   [panel](const QVariant& v) { panel->move(panel->x(), v.toInt()); });
  if (!wait) {
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  QEventLoop loop;
  QObject::connect(animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
  // A panel freed meanwhile (its window went) ends the wait too.
  QObject::connect(animation, &QObject::destroyed, &loop, &QEventLoop::quit);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  // An animation that has already ended would never stop the loop, hence the check.
  if (animation->state() == QAbstractAnimation::Running) loop.exec();
}

// The timer holds a reference, so the object outlives the method or handler now running in it,
// even if the other owners let go.
void TAniMessCommon::ReleaseLater() {
  QTimer::singleShot(kReleaseDelayMs, QCoreApplication::instance(),
                     [self = shared_from_this()]() mutable { self.reset(); });
}

// ---- TAniMessForm

TAniMessForm::TAniMessForm(QWidget* mainForm, TSheetForm* messForm, std::function<void(TAniMessCommon*)> onFinish)
    : MessForm(messForm) {
  MainForm = mainForm;
  OnFinish = std::move(onFinish);
}

void TAniMessForm::CreateMessPanel() {
  MessPanel = new QWidget(MainForm);
  MessPanel->setObjectName("MessPanel");
  // Kept so that DoFormClose can call the form's own handler and put it back if the form is only
  // hidden.
  OnFormClose = MessForm->OnClose;
  // The sheet lives while its form may still close.
  MessForm->OnClose = [self = shared_from_this()](TSheetForm* sender, TCloseAction& action) {
    static_cast<TAniMessForm*>(self.get())->DoFormClose(sender, action);
  };
  Height = MessForm->height();
  MessPanel->resize(MessForm->width(), Height);
  // Starts wholly above the window: a height of 300 gives y = -320.
  PlacePanel(-Height - 20);
  // Drawn as the main window's background.
  MessPanel->setAutoFillBackground(true);
  MessPanel->setPalette(MainForm->palette());
  MakeGrayPanel();
  MessPanel->show();
  MessPanel->raise();
  AttachShadow();
}

void TAniMessForm::MoveToPanel() {
  Controls.clear();
  // A copy, because setParent changes the form's list of children during the loop.
  const QObjectList children = MessForm->children();
  for (QObject* child : children) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || control->isWindow() || control->parentWidget() != MessForm) continue;
    // Read first, because setParent hides the widget. isHidden tells whether the control itself
    // was hidden, even while its form is not on screen.
    const bool visible = !control->isHidden();
    control->setParent(MessPanel);
    control->setVisible(visible);
    Controls.emplace_back(control);
  }
}

void TAniMessForm::Show() {
  CreateMessPanel();
  MoveToPanel();
  Slide(0, false);
}

// Photographs the panel into a hidden label, which stands in for the controls while the sheet
// slides up without them.
void TAniMessForm::ProcScreenShot() {
  auto* image = new QLabel(MessPanel);
  image->setPixmap(MessPanel->grab());
  image->setGeometry(MessPanel->rect());
  image->hide();
  ImagePanel = image;
}

void TAniMessForm::DoFormClose(TSheetForm* sender, TCloseAction& action) {
  // Restoring the form's handler below destroys the closure that holds this object; this reference
  // keeps it alive to the end.
  const std::shared_ptr<TAniMessCommon> keep = shared_from_this();
  try {
    if (!MessPanel) return;
    // Taken before the form's handler runs, as that may change or free the controls.
    ProcScreenShot();
    if (OnFormClose) OnFormClose(sender, action);
    if (action == caNone) {
      // Still open: the picture goes, the controls stay on the sheet.
      delete ImagePanel;
      return;
    }
    ImagePanel->show();
    ImagePanel->raise();
    if (action == caFree) {
      // The click that closed the form may still run in one of them: they
      // go once the event loop gets back.
      for (const QPointer<QWidget>& control : Controls) {
        // The pointer is null if the handler has already deleted the control.
        if (!control) continue;
        try {
          control->hide();
          control->setParent(nullptr);
          control->deleteLater();
        } catch (const std::exception&) {
        }
      }
      Controls.clear();
      MessForm = nullptr;
    } else {
      // The form stays in use: it gets back its handler and then its controls, with their own
      // visibility.
      if (MessForm) MessForm->OnClose = OnFormClose;
      for (const QPointer<QWidget>& control : Controls) {
        if (!control || !MessForm) continue;
        const bool visible = !control->isHidden();
        control->setParent(MessForm);
        control->setVisible(visible);
      }
      Controls.clear();
    }
    // Waits for the slide inside the form's close event, so the form finishes closing after the
    // sheet has gone.
    Hide();
  } catch (...) {
    TLog::AddCurrentException("TAniMessForm.DoFormClose");
  }
}

// OnFinish is called once the panels are released, so it can no longer reach them through this
// object.
void TAniMessForm::Hide() {
  if (MessPanel) Slide(-MessPanel->height(), true);
  FreeMessPanel();
  if (OnFinish) OnFinish(this);
  ReleaseLater();
}

void TAniMessForm::FreeMessPanel() {
  // deleteLater leaves the widgets to the event loop, since a click may still be running in one of
  // them.
  for (QWidget* w : {static_cast<QWidget*>(ImagePanel), MessPanel.data(), GrayPanel.data()}) {
    if (!w) continue;
    w->hide();
    w->deleteLater();
  }
  ImagePanel = nullptr;
  MessPanel = nullptr;
  GrayPanel = nullptr;
  if (MainForm) MainForm->update();
}

// ---- TAniMessPanel

TAniMessPanel::TAniMessPanel(QWidget* mainForm, QWidget* panel, std::function<void(TAniMessCommon*)> onFinish) {
  MainForm = mainForm;
  MessPanel = panel;
  OnFinish = std::move(onFinish);
}

void TAniMessPanel::MessPanelParams() {
  PlacePanel(-MainForm->height() - 1);
  MessPanel->setAutoFillBackground(true);
  MessPanel->setPalette(MainForm->palette());
  MakeGrayPanel();
  MessPanel->setParent(MainForm);
  MessPanel->show();
  // Puts the panel above the veil that MakeGrayPanel has just raised.
  MessPanel->raise();
  AttachShadow();
}

void TAniMessPanel::Show() {
  MessPanelParams();
  Slide(0, false);
}

void TAniMessPanel::Hide() {
  const std::shared_ptr<TAniMessCommon> keep = shared_from_this();
  try {
    if (MessPanel) {
      Slide(-MessPanel->height(), true);
      // The panel belongs to the caller, so it is hidden and not deleted; the veil was made here
      // and is freed.
      MessPanel->hide();
    }
    if (QWidget* veil = GrayPanel) {
      GrayPanel = nullptr;
      veil->hide();
      veil->deleteLater();
    }
    if (OnFinish) OnFinish(this);
    ReleaseLater();
  } catch (...) {
    TLog::AddCurrentException("TAniMessPanel.Hide");
  }
}

// ---- entry points

bool ShowMessForm(QWidget* mainForm, TSheetForm* messForm, std::function<void(TAniMessCommon*)> onFinish) {
  try {
    if (!mainForm || !messForm) return false;
    // After the return, the form's close handler holds the sheet, so the caller has nothing to
    // keep.
    auto sheet = std::make_shared<TAniMessForm>(mainForm, messForm, std::move(onFinish));
    sheet->Show();
    return true;
  } catch (...) {
    return false;
  }
}

// The caller must keep the result until it calls Hide, because nothing here holds another
// reference to it. Null means a missing argument or a failure.
std::shared_ptr<TAniMessPanel> ShowMessPanel(QWidget* mainForm, QWidget* panel,
                                             std::function<void(TAniMessCommon*)> onFinish) {
  try {
    if (!mainForm || !panel) return nullptr;
    auto sheet = std::make_shared<TAniMessPanel>(mainForm, panel, std::move(onFinish));
    sheet->Show();
    return sheet;
  } catch (...) {
    return nullptr;
  }
}
