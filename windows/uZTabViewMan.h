// TZTabViewMan: a segmented tab bar over a set of stacked panels. Exactly
// one panel shows; the button of the shown panel stays pressed, and a click
// on another button shows its panel. It is a plain object, not a control:
// the window owns the panels and hands them over with their buttons; the
// tab bar places and styles the buttons, centred over the first panel and
// straddling its top edge, and reacts to their mouse presses.
//
// The buttons belong to the tab bar from then on (also those the window
// made): they go with it. The panels stay the window's.
//
// Threading: main thread only.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPushButton;
class QWidget;

class TZTabViewMan : public QObject {
 public:
  struct TTabStruct {
    QPushButton* TabButton = nullptr;
    QWidget* TabPanel = nullptr;
  };

  // Null panels are skipped (the next tab's tag is its place among the tabs
  // taken); a missing button is made in the panel's parent; a missing or
  // empty caption becomes "Tab" and the entry's number. The first tab shows.
  TZTabViewMan(const std::vector<QWidget*>& tabs, const std::vector<std::string>& captions,
               const std::vector<QPushButton*>& buttons, const QFont* buttonFont, bool doNotEqualizeHeight,
               bool doNotSetStyle);
  ~TZTabViewMan() override;
  TZTabViewMan(const TZTabViewMan&) = delete;
  TZTabViewMan& operator=(const TZTabViewMan&) = delete;

  // Shows tab `index`; an index out of range hides every panel and leaves no
  // tab selected (-1). The same index again re-applies the states and raises
  // both events again.
  void Change(int index);
  // Places and styles the buttons and panels again (after a caption changed
  // or the first panel moved).
  void UpdateControlsProps();
  // The caption of tab `index`, re-measured.
  void SetCaption(int index, const std::string& text);

  int SelectedIndex = -1;
  // Before a change: (current index, next index); after it: (new index).
  std::function<void(int, int)> BeforeItemChange;
  std::function<void(int)> ItemChanged;

  const std::vector<TTabStruct>& Tabs() const { return TabStructs; }

  bool DoNotEqualizeHeight = false;
  bool DoNotSetStyle = false;
  std::string DefaultTabCaption = "Tab";

  static constexpr int ButtonHeight = 21;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TabMouseDown(QPushButton* sender);
  void TabMouseUp(QPushButton* sender, int x, int y);
  void StyleButton(QPushButton* button, int position, int count);

  QFont ButtonFont;
  std::vector<TTabStruct> TabStructs;
  // The buttons, watched: the window may have freed them with itself.
  std::vector<QPointer<QPushButton>> FOwned;
  // The button that was pressed when a press began on a tab button.
  QPushButton* PrevButtonPressed = nullptr;
  bool FPressPending = false;
};
