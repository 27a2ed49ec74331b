// TPanelsContainer: shows one of a fixed list of panels at a time, switching
// at once or with a horizontal slide (the old panel leaves on one side while
// the new one comes in from the other). It moves the panels, which belong to
// their window, and draws nothing itself.
//
// The slide runs on the main thread's animation timers; nothing waits for
// it. A switch asked for while a slide runs first ends that slide, so the
// index and the visible panel always agree once a call returns.
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <vector>

class QAbstractAnimation;
class QWidget;

class TPanelsContainer {
 public:
  // Every panel is hidden; no panel is shown until the first switch.
  explicit TPanelsContainer(std::vector<QWidget*> panels);
  ~TPanelsContainer();
  TPanelsContainer(const TPanelsContainer&) = delete;
  TPanelsContainer& operator=(const TPanelsContainer&) = delete;

  int GetCount() const { return static_cast<int>(FPanels.size()); }
  int GetPanelIndex() const { return FPanelIndex; }
  // The panel at the index, or none outside the list.
  QWidget* GetPanels(int index) const;
  // With the slide (going back slides to the right); the first switch of a
  // fresh container is silent.
  void SetPanelIndex(int value);
  // Without a transition.
  void SetPanelIndexSilent(int value);
  bool TransitionRunning() const { return FRunning != nullptr; }
  // Ends a running slide at once (its end state).
  void FinishTransition();

  // After every change of the index.
  std::function<void()> OnChange;
  // Length of one slide.
  int DurationMs = 500;

 private:
  bool Valid(int value) const { return value >= 0 && value < GetCount() && value <= 255; }
  void Change(QWidget* oldPanel, QWidget* newPanel);
  void ChangeWithTransition(QWidget* oldPanel, QWidget* newPanel, bool right);

  std::vector<QWidget*> FPanels;
  int FPanelIndex = -1;
  QAbstractAnimation* FRunning = nullptr;
};
