/*
 * Draws a button from one picture and swaps that picture through timed child animations. An
 * animation has no in-between frames: Start schedules a single wake-up, which puts the end picture
 * on the button through SetShown and then calls OnFinish. SetPictures creates the animations as
 * children of the button, and Hover finds the one it needs by name prefix.
 */
#include "windows/uPictureButton.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

TBitmapAnimation::TScheduler& Scheduler() {
  static TBitmapAnimation::TScheduler s;
  return s;
}

void Schedule(int ms, QObject* context, std::function<void()> run) {
  // An empty scheduler means the Qt timer, which drops the call if the context object is destroyed
  // first.
  if (Scheduler()) {
    Scheduler()(ms, context, std::move(run));
    return;
  }
  QTimer::singleShot(ms, context, std::move(run));
}

}  // namespace

void TBitmapAnimation::SetScheduler(TScheduler scheduler) { Scheduler() = std::move(scheduler); }

TBitmapAnimation::TBitmapAnimation(TPictureButton* button, const QString& name) : QObject(button) {
  setObjectName(name);
}

TPictureButton* TBitmapAnimation::Button() const { return dynamic_cast<TPictureButton*>(parent()); }

void TBitmapAnimation::Start() {
  FRunning = true;
  // Each start takes a new number, so only the latest wake-up counts. If the pointer enters and
  // leaves at once, the wake-up of run 1 finds FRun at 2 and returns; run 2 then shows the start
  // picture, as Inverse is read at the end.
  const unsigned run = ++FRun;
  QPointer<TBitmapAnimation> self = this;
  Schedule(DelayMs + DurationMs, this, [self, run] {
    if (!self || !self->FRunning || self->FRun != run) return;
    // Cleared before the handler is called, so OnFinish can start the same animation again.
    self->FRunning = false;
    self->ShowEnd();
    // The handler may free the animation: nothing of it is touched after.
    std::function<void(QObject*)> finish = self->OnFinish;
    if (finish) finish(self.data());
  });
}

void TBitmapAnimation::Stop() {
  if (!FRunning) return;
  FRunning = false;
  ++FRun;
  ShowEnd();
}

void TBitmapAnimation::ShowEnd() {
  if (TPictureButton* b = Button()) b->SetShown(Inverse ? StartValue : StopValue);
}

TPictureButton::TPictureButton(QWidget* parent, const QString& name) : QAbstractButton(parent) {
  setObjectName(name);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

void TPictureButton::SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                                 const QPixmap& disabled) {
  FBitmap = normal;
  FShown = normal;
  // sizeHint reads FBitmap, so the new picture must be stored first.
  resize(sizeHint());
  const std::pair<const char*, const QPixmap*> kinds[] = {
      {"AniEnabled1", &disabled}, {"AniClick1", &pressed}, {"AniMouseEnter1", &hover}};
  for (const auto& [name, picture] : kinds) {
    // An animation made by an earlier call is reused and only its pictures change; its handler and
    // timing stay.
    TBitmapAnimation* a = FindAnimation(QString::fromLatin1(name));
    if (!a) a = new TBitmapAnimation(this, QString::fromLatin1(name));
    a->StartValue = normal;
    a->StopValue = *picture;
  }
  update();
}

void TPictureButton::SetShown(const QPixmap& picture) {
  FShown = picture;
  update();
}

TBitmapAnimation* TPictureButton::FindAnimation(const QString& prefix) const {
  // Only direct children are searched, in child order. The class declares no Q_OBJECT, hence
  // dynamic_cast and not qobject_cast.
  for (QObject* o : children())
    if (auto* a = dynamic_cast<TBitmapAnimation*>(o); a && a->objectName().startsWith(prefix)) return a;
  return nullptr;
}

void TPictureButton::paintEvent(QPaintEvent*) {
  if (FShown.isNull()) return;
  QPainter p(this);
  const QSizeF size = FShown.deviceIndependentSize();
  // Centred in logical pixels: a picture 16 wide in a button 24 wide is drawn at x 4.
  p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), FShown);
}

void TPictureButton::enterEvent(QEnterEvent* event) {
  Hover(true);
  QAbstractButton::enterEvent(event);
}

void TPictureButton::leaveEvent(QEvent* event) {
  Hover(false);
  QAbstractButton::leaveEvent(event);
}

void TPictureButton::Hover(bool in) {
  if (!isEnabled()) return;
  TBitmapAnimation* a = FindAnimation(QStringLiteral("AniMouseEnter"));
  if (!a) return;
  a->Inverse = !in;
  a->Start();
}
