/*
 * Switches panels either by hiding one and showing the other, or by sliding both with two position
 * animations run as one group. For a valid new index both setters end a running slide first, then
 * change the index and call OnChange, so listeners hear of a switch when its slide starts.
 * FRunning holds the live group until that group's finish handler clears it.
 */
#include "windows/uPanelsContainer.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStyle>
#include <QWidget>

TPanelsContainer::TPanelsContainer(std::vector<QWidget*> panels) : FPanels(std::move(panels)) {
  for (QWidget* p : FPanels)
    if (p) p->hide();
}

TPanelsContainer::~TPanelsContainer() {
  if (FRunning) {
    FRunning->stop();
    delete FRunning;
  }
}

QWidget* TPanelsContainer::GetPanels(int index) const { return Valid(index) ? FPanels[index] : nullptr; }

void TPanelsContainer::FinishTransition() {
  if (!FRunning) return;
  // Jumping to the end runs the finish handler, which clears FRunning.
  FRunning->setCurrentTime(FRunning->totalDuration());
  if (FRunning) FRunning->stop();
}

void TPanelsContainer::SetPanelIndex(int value) {
  if (value == FPanelIndex || !Valid(value)) return;
  if (!Valid(FPanelIndex)) {
    SetPanelIndexSilent(value);
    return;
  }
  FinishTransition();
  QWidget* oldPanel = FPanels[FPanelIndex];
  const bool right = value < FPanelIndex;
  FPanelIndex = value;
  ChangeWithTransition(oldPanel, FPanels[value], right);
  if (OnChange) OnChange();
}

void TPanelsContainer::SetPanelIndexSilent(int value) {
  if (value == FPanelIndex || !Valid(value)) return;
  // Needed before Change: during a slide from 0 to 1, a silent switch back to 0 would otherwise
  // end with the late finish handler hiding panel 0.
  FinishTransition();
  Change(GetPanels(FPanelIndex), FPanels[value]);
  FPanelIndex = value;
  if (OnChange) OnChange();
}

void TPanelsContainer::Change(QWidget* oldPanel, QWidget* newPanel) {
  // The styles are applied before the panel shows.
  newPanel->ensurePolished();
  if (oldPanel) oldPanel->hide();
  newPanel->show();
}

void TPanelsContainer::ChangeWithTransition(QWidget* oldPanel, QWidget* newPanel, bool right) {
  if (!oldPanel) return;
  newPanel->ensurePolished();
  const QRect r = oldPanel->geometry();
  const int x = r.x(), w = r.width();
  newPanel->setGeometry(r);
  // With the old panel at x 0 and 400 wide, a higher index starts the new panel at 400 and sends
  // the old one to -400.
  newPanel->move(right ? x - w : x + w, r.y());
  oldPanel->show();
  newPanel->show();
  newPanel->raise();
  auto* group = new QParallelAnimationGroup;
  auto slide = [&](QWidget* panel, int toX) {
    auto* a = new QPropertyAnimation(panel, "pos", group);
    a->setDuration(DurationMs);
    a->setEasingCurve(QEasingCurve::InCubic);
    // No start value is set, so the slide begins wherever the panel stands when the group starts.
    a->setEndValue(QPoint(toX, r.y()));
    group->addAnimation(a);
  };
  slide(oldPanel, right ? x + w : x - w);
  slide(newPanel, x);
  // Set before start, because a zero DurationMs finishes inside start and the handler must find
  // the group here.
  FRunning = group;
  QObject::connect(group, &QAbstractAnimation::finished, group, [this, group, oldPanel, newPanel, r] {
    if (FRunning == group) FRunning = nullptr;
    oldPanel->hide();
    // The next slide takes its geometry from the panel it leaves, so the resting place is
    // restored.
    oldPanel->setGeometry(r);
    newPanel->setGeometry(r);
    group->deleteLater();
  });
  group->start();
}
