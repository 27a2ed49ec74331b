// The segmented tab bar over stacked panels, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "tests/windows/TestApp.h"
#include "windows/uLayout.h"
#include "windows/uZTabViewMan.h"

namespace {

// Sends both events synchronously, so the button has handled them when this returns. The points
// are in the button's own coordinates, and an up point outside its rectangle plays a release after
// the mouse was dragged off.
void Press(QPushButton* b, QPointF down, QPointF up) {
  QMouseEvent press(QEvent::MouseButtonPress, down, down, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, up, up, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(b, &press);
  QApplication::sendEvent(b, &release);
}

// A window with three panels under one bar, plus a log of the bar's callbacks in the order they
// came. The panels are children of the window and go with it; the bar is declared after the
// window, so it is destroyed first, while the panels still exist.
struct TBar {
  // Has to stay the first member: members are initialised in declaration order, and a QWidget
  // cannot be made before the application exists.
  platform::qt::TQtApplication& app = TestApp();
  QWidget window;
  QWidget* panels[3];
  std::unique_ptr<TZTabViewMan> bar;
  std::vector<std::string> events;

  explicit TBar(std::vector<std::string> captions) {
    window.resize(400, 300);
    for (int i = 0; i < 3; ++i) {
      panels[i] = new QWidget(&window);
      panels[i]->setObjectName(QString("p%1").arg(i));
      // The heights differ on purpose (100, 110 and 120), so the test can see that the bar levels
      // them.
      panels[i]->setGeometry(20, 40, 300, 100 + 10 * i);
    }
    bar = std::make_unique<TZTabViewMan>(std::vector<QWidget*>{panels[0], panels[1], panels[2]}, captions,
                                         std::vector<QPushButton*>{}, nullptr, false, false);
    // Set after the constructor has run, so the initial selection of the first tab leaves nothing
    // in events.
    bar->BeforeItemChange = [this](int from, int to) {
      events.push_back("before " + std::to_string(from) + ">" + std::to_string(to));
    };
    bar->ItemChanged = [this](int now) { events.push_back("changed " + std::to_string(now)); };
  }
  QPushButton* Button(int i) { return bar->Tabs()[i].TabButton; }
  // Gives the index of the one panel that shows, -1 when none does and -2 when several do. It asks
  // isHidden() because the window itself is never shown, so isVisible() would be false for every
  // panel.
  int Shown() {
    int shown = -1, count = 0;
    for (int i = 0; i < 3; ++i)
      if (!panels[i]->isHidden()) shown = i, ++count;
    return count == 1 ? shown : count == 0 ? -1 : -2;
  }
};

}  // namespace

TEST(TabBarTest, ButtonsFitTheirCaptionsAndSitCentredAcrossThePanelsTopEdge) {
  TBar t({"Ab", "", "A rather long caption"});
  const QFont font = t.Button(0)->font();
  // A caption narrower than 30 gives 50; a wider one its width plus 20.
  EXPECT_EQ(50, t.Button(0)->width());
  EXPECT_EQ("Tab 2", t.Button(1)->text().toStdString());
  EXPECT_EQ(TLayout::GetTextLength("A rather long caption", &font) + 20, t.Button(2)->width());
  const int total = t.Button(0)->width() + t.Button(1)->width() + t.Button(2)->width();
  // The row is centred over the panels, which start at 20 and are 300 wide: buttons of 210 in
  // total would start at (300 - 210) / 2 + 20 = 65.
  EXPECT_EQ(TLayout::Round((300 - total) / 2.0 + 20), t.Button(0)->x());
  EXPECT_EQ(t.Button(0)->x() + t.Button(0)->width(), t.Button(1)->x());
  EXPECT_EQ(TLayout::Round(40 - TZTabViewMan::ButtonHeight / 2.0), t.Button(1)->y());
  // Outer corners only: first left, last right, the middle none.
  EXPECT_EQ(1, t.Button(0)->property("corners").toInt());
  EXPECT_EQ(0, t.Button(1)->property("corners").toInt());
  EXPECT_EQ(2, t.Button(2)->property("corners").toInt());
  // Every panel takes the first one's place and height; the first shows.
  EXPECT_EQ(t.panels[0]->geometry(), t.panels[2]->geometry());
  EXPECT_EQ(0, t.Shown());
  EXPECT_TRUE(t.Button(0)->isChecked());
}

TEST(TabBarTest, AClickShowsItsPanelAndAReleaseOutsideTakesThePressBack) {
  TBar t({"One", "Two", "Three"});
  Press(t.Button(2), {5, 5}, {6, 6});
  EXPECT_EQ(2, t.Shown());
  EXPECT_EQ(2, t.bar->SelectedIndex);
  EXPECT_TRUE(t.Button(2)->isChecked());
  EXPECT_FALSE(t.Button(0)->isChecked());
  EXPECT_EQ((std::vector<std::string>{"before 0>2", "changed 2"}), t.events);

  // Pressed on Two, released outside it: Three stays pressed and shown.
  t.events.clear();
  Press(t.Button(1), {5, 5}, {5, 500});
  EXPECT_EQ(2, t.Shown());
  EXPECT_TRUE(t.Button(2)->isChecked());
  EXPECT_FALSE(t.Button(1)->isChecked());
  EXPECT_TRUE(t.events.empty());
}

// Both sides of the valid range 0..2 are tried, and both callbacks must report -1 rather than the
// index that was passed.
TEST(TabBarTest, AnIndexOutOfRangeHidesEveryPanelAndReportsNone) {
  for (int index : {-1, 5}) {
    // A new bar for each index, so the change starts from tab 0 both times.
    TBar t({"One", "Two", "Three"});
    t.bar->Change(index);
    EXPECT_EQ(-1, t.Shown()) << index;
    EXPECT_EQ(-1, t.bar->SelectedIndex);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.Button(i)->isChecked());
    EXPECT_EQ((std::vector<std::string>{"before 0>-1", "changed -1"}), t.events);
  }
}

TEST(TabBarTest, ANullPanelShiftsTheLaterTabsButKeepsTheirCaptions) {
  TestApp();
  QWidget window;
  auto* a = new QWidget(&window);
  auto* c = new QWidget(&window);
  TZTabViewMan bar({a, nullptr, c}, {"A", "B", "C"}, {}, nullptr, false, false);
  ASSERT_EQ(2u, bar.Tabs().size());
  EXPECT_EQ("C", bar.Tabs()[1].TabButton->text().toStdString());
  // The caption goes by the place in the list passed in, the index by the place among the tabs
  // really made: "C" was third but has index 1, and Change below takes that same index.
  EXPECT_EQ(1, bar.Tabs()[1].TabButton->property("tabIndex").toInt());
  bar.Change(1);
  EXPECT_TRUE(a->isHidden());
  EXPECT_FALSE(c->isHidden());
}
