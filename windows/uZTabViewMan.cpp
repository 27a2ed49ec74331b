/*
 * Turns a set of sibling panels into tabs: one button per panel, in a centred row across the top
 * edge of the stacked panels. The constructor pairs panels with buttons and installs this object
 * as their event filter, then UpdateControlsProps sizes and places everything. Mouse events reach
 * TabMouseDown and TabMouseUp through the filter, and a release inside the button leads to Change,
 * which switches the panels and runs the callbacks. TabStructs and SelectedIndex are the shared
 * state; a button finds its entry through its "tabIndex" property.
 */
#include "windows/uZTabViewMan.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <cmath>

#include "windows/uLayout.h"

namespace {

// The panels' look: a light frame with rounded corners.
const char* const kPanelStyle =
    "#%1 { background: #f7f7f7; border: 1px solid #c9c9c9; border-radius: 5px; }";

}  // namespace

TZTabViewMan::TZTabViewMan(const std::vector<QWidget*>& tabs, const std::vector<std::string>& captions,
                           const std::vector<QPushButton*>& buttons, const QFont* buttonFont,
                           bool doNotEqualizeHeight, bool doNotSetStyle)
    : DoNotEqualizeHeight(doNotEqualizeHeight), DoNotSetStyle(doNotSetStyle) {
  try {
    if (buttonFont) ButtonFont = *buttonFont;
    int k = 0;
    // Here i counts the arguments and k the tabs kept, since null panels are skipped. With panels
    // A, null, C, the last takes captions[2] and buttons[2] (default caption number 3) but gets
    // tabIndex 1, its place in TabStructs.
    for (size_t i = 0; i < tabs.size(); ++i) {
      QWidget* panel = tabs[i];
      if (!panel) continue;
      TTabStruct tab;
      tab.TabPanel = panel;
      panel->setVisible(k == 0);
      if (k == 0) SelectedIndex = 0;
      QPushButton* button = i < buttons.size() ? buttons[i] : nullptr;
      if (!button) button = new QPushButton(panel->parentWidget());
      button->hide();
      // Button and panel need the same parent, because the button is later placed in the panel's
      // coordinates.
      button->setParent(panel->parentWidget());
      button->setProperty("tabIndex", k);
      // Without a given font, the first button's own font becomes the font of the whole row.
      if (!buttonFont && k == 0) ButtonFont = button->font();
      button->setFont(ButtonFont);
      const std::string caption = i < captions.size() && !captions[i].empty()
                                      ? captions[i]
                                      : DefaultTabCaption + " " + std::to_string(i + 1);
      button->setText(QString::fromStdString(caption));
      button->installEventFilter(this);
      tab.TabButton = button;
      FOwned.emplace_back(button);
      TabStructs.push_back(tab);
      ++k;
    }
    UpdateControlsProps();
  } catch (...) {
  }
}

TZTabViewMan::~TZTabViewMan() {
  // Buttons handed in by the caller are deleted here too: the constructor puts them in FOwned
  // along with those it made.
  for (auto& button : FOwned) delete button.data();
}

void TZTabViewMan::StyleButton(QPushButton* button, int position, int count) {
  // Rounded outer corners: the first button's left, the last one's right;
  // a single button keeps all four.
  const bool first = position == 0, last = position == count - 1;
  const int r = 4;
  const int tl = first ? r : 0, bl = first ? r : 0, tr = last ? r : 0, br = last ? r : 0;
  button->setStyleSheet(
      QString("QPushButton { border: 1px solid #a9a9a9; %1 padding: 0px; background: #fdfdfd;"
              " border-top-left-radius: %2px; border-bottom-left-radius: %3px;"
              " border-top-right-radius: %4px; border-bottom-right-radius: %5px; }"
              " QPushButton:checked { background: #5b8fd6; color: white; border-color: #4a78b8; }"
              " QPushButton:disabled { color: #a9a9a9; }")
          .arg(first ? "" : "border-left: none;")
          .arg(tl)
          .arg(bl)
          .arg(tr)
          .arg(br));
  // Bit 1 marks rounded left corners and bit 2 right ones: three buttons get 1, 0 and 2, a single
  // button 3.
  button->setProperty("corners", (first ? 1 : 0) | (last ? 2 : 0));
}

// Widths are set first because centring the row needs their total. Later panels take the first
// one's position, so that panel decides where everything goes.
void TZTabViewMan::UpdateControlsProps() {
  if (TabStructs.empty()) return;
  int total = 0;
  for (auto& tab : TabStructs) {
    const int text = TLayout::GetTextLength(tab.TabButton->text().toStdString(), &ButtonFont);
    // The two cases meet at 50: a text of 30 gives 50, one of 40 gives 60.
    const int width = text < 30 ? 50 : text + 20;
    tab.TabButton->resize(width, ButtonHeight);
    total += width;
  }
  QWidget* first = TabStructs.front().TabPanel;
  // With a first panel 400 wide at x 10 and buttons totalling 160, the row starts at 240 / 2 + 10
  // = 130.
  const int x0 = TLayout::Round((first->width() - total) / 2.0 + first->x());
  for (size_t i = 0; i < TabStructs.size(); ++i) {
    QWidget* panel = TabStructs[i].TabPanel;
    if (!DoNotSetStyle) {
      // The style selects by object name, so that it does not spread to the panel's children; an
      // unnamed panel therefore needs a name first.
      if (panel->objectName().isEmpty()) panel->setObjectName(QString("tabPanel%1").arg(i));
      panel->setAttribute(Qt::WA_StyledBackground);
      panel->setStyleSheet(QString(kPanelStyle).arg(panel->objectName()));
    }
    if (i > 0) {
      panel->move(first->pos());
      panel->resize(first->width(), DoNotEqualizeHeight ? panel->height() : first->height());
    }
  }
  int x = 0;
  const int count = static_cast<int>(TabStructs.size());
  for (int i = 0; i < count; ++i) {
    QPushButton* b = TabStructs[i].TabButton;
    b->hide();
    b->setFont(ButtonFont);
    b->setCheckable(true);
    b->setChecked(i == SelectedIndex);
    b->setFocusPolicy(Qt::NoFocus);
    StyleButton(b, count > 1 ? i : 0, count > 1 ? count : 1);
    // Centres the button on the panel's top edge: a panel at y 50 and a height of 24 give 38. The
    // lower half overlaps the panel, hence the raise below.
    b->move(x0 + x, TLayout::Round(TabStructs[i].TabPanel->y() - ButtonHeight / 2.0));
    x += b->width();
    b->show();
    b->raise();
  }
}

void TZTabViewMan::SetCaption(int index, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(TabStructs.size())) return;
  TabStructs[index].TabButton->setText(QString::fromStdString(text));
  // A new text can change the button's width, which shifts the whole row.
  UpdateControlsProps();
}

// An index outside the list selects nothing: the target becomes -1, and the loop unchecks the
// buttons and hides their panels. BeforeItemChange runs while SelectedIndex still holds the old
// tab. Choosing the current tab again runs both callbacks as well.
void TZTabViewMan::Change(int index) {
  const int last = static_cast<int>(TabStructs.size()) - 1;
  const int target = index >= 0 && index <= last && TabStructs[index].TabButton ? index : -1;
  if (BeforeItemChange) BeforeItemChange(SelectedIndex, target);
  SelectedIndex = target;
  for (int i = 0; i <= last; ++i) {
    auto& tab = TabStructs[i];
    if (!tab.TabButton) continue;
    tab.TabButton->setChecked(i == index);
    tab.TabPanel->setVisible(tab.TabButton->isChecked());
  }
  if (ItemChanged) ItemChanged(SelectedIndex);
}

// Remembers the checked button, then unchecks them all until the release decides; TabMouseUp
// relies on this to restore the selection.
void TZTabViewMan::TabMouseDown(QPushButton* /*sender*/) {
  PrevButtonPressed = nullptr;
  for (auto& tab : TabStructs)
    if (tab.TabButton->isChecked()) PrevButtonPressed = tab.TabButton;
  for (auto& tab : TabStructs) tab.TabButton->setChecked(false);
  FPressPending = true;
}

void TZTabViewMan::TabMouseUp(QPushButton* sender, int x, int y) {
  // A release without a pending press changes nothing. This is so after a double click, whose
  // second press the filter swallows.
  if (FPressPending) {
    if (x < 0 || y < 0 || x > sender->width() || y > sender->height()) {
      // Released outside: the press is withdrawn.
      if (PrevButtonPressed) PrevButtonPressed->setChecked(true);
      if (sender != PrevButtonPressed) sender->setChecked(false);
    } else {
      Change(sender->property("tabIndex").toInt());
    }
  }
  PrevButtonPressed = nullptr;
  FPressPending = false;
}

bool TZTabViewMan::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  // Events of a disabled button pass through, so it cannot start a tab change.
  if (!button || !button->isEnabled()) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return true;
    TabMouseDown(button);
    return true;  // the button's own toggling stays out
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return true;
    const QPointF p = me->position();
    // Rounds down so that a release just outside stays outside: -0.4 becomes -1, where a plain
    // cast would give 0 and count as inside.
    TabMouseUp(button, static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
    return true;
  }
  if (event->type() == QEvent::MouseButtonDblClick) return true;
  return QObject::eventFilter(watched, event);
}
