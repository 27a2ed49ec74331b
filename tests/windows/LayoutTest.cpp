// The layout module: placing controls by a neighbour, captions fitted to
// their texts, texts cut with "..." and heights changed in steps, measured
// with the pinned font.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <vector>

#include "foundation/uUtf8.h"
#include "tests/windows/TestApp.h"
#include "windows/uLayout.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    Font = QFont("DejaVu Sans");
    // A size in pixels, so that the widths don't depend on the screen's resolution in dots per
    // inch.
    Font.setPixelSize(13);
    // Qt silently takes another font when one is missing, and the expected cuts below would then
    // fail for no visible reason.
    ASSERT_EQ(QFontInfo(Font).family(), "DejaVu Sans") << "the pinned font is not installed";
  }
  // Left unrounded on purpose: the functions under test round up in some places and to the nearest
  // in others, and each check applies the rounding it expects.
  double Width(const std::string& s) const { return QFontMetricsF(Font).horizontalAdvance(QString::fromStdString(s)); }
  // The child belongs to Parent and is deleted with it, so tests don't free it.
  QWidget* Child(int x, int y, int w, int h) {
    auto* c = new QWidget(&Parent);
    c->setGeometry(x, y, w, h);
    return c;
  }
  // Members are built in the order of declaration, and all of them before SetUp() runs. This one
  // must stay ahead of Parent, because a widget can't be built without the application object.
  bool FApp = (TestApp(), true);  // before any widget
  QFont Font;
  QWidget Parent;
};

TEST_F(LayoutTest, PlacesByNeighbour) {
  QWidget* ref = Child(100, 50, 40, 20);
  QWidget* c = Child(0, 0, 30, 11);
  struct Case {
    const char* what;
    void (*place)(QWidget*, QWidget*);
    QPoint expected;
  };
  // A negative gap puts the control left of the reference, zero or more puts it right: 100 + 40 +
  // 2.5 = 142.5 goes to the even 142. Below it, 50 + 20 + 3.5 = 73.5 goes to the even 74. Centred
  // across, (40 - 30) / 2 + 100 gives 105.
  const Case cases[] = {
      // left of the reference, 5 apart: right edge 95
      {"X gap -5", [](QWidget* c, QWidget* r) { TLayout::SetPositionX(c, r, -5); }, {65, 0}},
      {"X gap 0 touches", [](QWidget* c, QWidget* r) { TLayout::SetPositionX(c, r, 0); }, {140, 0}},
      {"X gap 2.5 rounds to even", [](QWidget* c, QWidget* r) { TLayout::SetPositionX(c, r, 2.5f); }, {142, 0}},
      // (20 - 11) / 2 + 50 = 54.5 goes to the even 54
      {"X centred vertically", [](QWidget* c, QWidget* r) { TLayout::SetPositionX(c, r, 8, true); }, {148, 54}},
      {"Y gap 10", [](QWidget* c, QWidget* r) { TLayout::SetPositionY(c, r, 10); }, {0, 80}},
      {"Y gap 3.5 rounds to even", [](QWidget* c, QWidget* r) { TLayout::SetPositionY(c, r, 3.5f); }, {0, 74}},
      {"Y centred horizontally", [](QWidget* c, QWidget* r) { TLayout::SetPositionY(c, r, 0, true); }, {105, 70}},
      {"centre both", [](QWidget* c, QWidget* r) { TLayout::SetPositionCenter(c, r, true, true); }, {105, 54}},
      {"centre neither", [](QWidget* c, QWidget* r) { TLayout::SetPositionCenter(c, r, false, false); }, {0, 0}},
  };
  for (const Case& k : cases) {
    // Back to the origin before each case, so an axis that the call must leave alone shows as 0.
    c->move(0, 0);
    k.place(c, ref);
    EXPECT_EQ(c->pos(), k.expected) << k.what;
  }
  // Centring on a reference narrower than the control puts it further left.
  QWidget* wide = Child(0, 0, 80, 10);
  // Across, (40 - 80) / 2 + 100 = 80; down, 50 + 20 + 4 = 74.
  TLayout::SetPositionY(wide, ref, 4, true);
  EXPECT_EQ(wide->pos(), QPoint(80, 74));
}

TEST_F(LayoutTest, LabelCaptionFitsTextAndCanKeepRightEdge) {
  auto* label = new QLabel(&Parent);
  label->setFont(Font);
  label->setGeometry(200, 10, 50, 17);
  const std::string text = "Synchronised folder location";
  TLayout::SetCaption(label, text, true);
  EXPECT_EQ(label->text().toStdString(), text);
  EXPECT_GE(label->width(), Width(text));
  // Together with the line above, this allows only the text's width rounded up to a whole pixel.
  EXPECT_LT(label->width(), Width(text) + 1);
  EXPECT_EQ(label->x() + label->width(), 250) << "the right edge stays";

  TLayout::SetCaption(label, "On", false);
  // With false the left edge stays, which is where the call before put it: the old right edge of
  // 250 less the width of the longer text.
  EXPECT_EQ(label->x(), 250 - int(std::ceil(Width(text))));
  EXPECT_LT(label->width(), 20);

  // An empty text keeps one line's height; a wrapping label keeps its width.
  TLayout::SetLabelTextWithAutoSize(label, "");
  EXPECT_EQ(label->width(), 0);
  EXPECT_GT(label->height(), 10);
  label->setWordWrap(true);
  label->resize(100, 10);
  TLayout::SetLabelTextWithAutoSize(label, "a text long enough to need three or four lines at this width");
  EXPECT_EQ(label->width(), 100);
  // More than three lines' height, with one pixel allowed for rounding.
  EXPECT_GT(label->height(), 3 * QFontMetricsF(Font).height() - 1);
  TLayout::SetLabelTextWithAutoSize(nullptr, "nothing happens");
}

TEST_F(LayoutTest, ButtonCaption) {
  auto* b = new QPushButton(&Parent);
  b->setFont(Font);
  b->setGeometry(300, 10, 200, 24);
  TLayout::SetCaption(b, "OK");
  EXPECT_EQ(b->geometry(), QRect(300, 10, 200, 24)) << "wide enough already";

  // The third argument lets the button shrink to its text; without it the call above left the
  // spare width alone.
  TLayout::SetCaption(b, "OK", true);
  const int fitted = b->width();
  EXPECT_LT(fitted, 200);
  EXPECT_GT(fitted, Width("OK"));

  // Growing with the right edge kept moves the left edge by the growth.
  const std::string longer = "A considerably longer caption";
  const int right = b->x() + b->width();
  TLayout::SetCaption(b, longer, false, true);
  EXPECT_EQ(b->x() + b->width(), right);
  // The room around the text is the same for both captions, so the button grows by exactly the
  // difference of the two text widths, each rounded up first.
  EXPECT_EQ(b->width() - fitted, int(std::ceil(Width(longer))) - int(std::ceil(Width("OK"))));
}

TEST_F(LayoutTest, CheckBoxAndRadioTakeTextPlusIndicator) {
  auto* box = new QCheckBox(&Parent);
  auto* radio = new QRadioButton(&Parent);
  for (QAbstractButton* b : std::vector<QAbstractButton*>{box, radio}) {
    b->setFont(Font);
    // Narrower than the caption needs, so both controls have to grow.
    b->setGeometry(0, 0, 10, 20);
  }
  const std::string text = "Start when the computer starts";
  TLayout::SetCaption(box, text);
  TLayout::SetCaption(radio, text);
  for (QAbstractButton* b : std::vector<QAbstractButton*>{box, radio}) {
    EXPECT_EQ(b->text().toStdString(), text);
    // Room for the indicator in front of the whole text, not much more.
    EXPECT_GT(b->width(), Width(text) + 12);
    EXPECT_LT(b->width(), Width(text) + 40);
  }
}

TEST_F(LayoutTest, CutLongText) {
  const std::string two_hundred(200, 'x');
  EXPECT_EQ(TLayout::CutLongText(two_hundred, nullptr, 10, 150), std::string(150, 'x'))
      << "without a font only the character limit cuts, without dots";

  const std::string path = "/home/user/Brelvo/Projects/Quarterly report final.odt";
  struct Case {
    std::string text;
    int maxWidth;
    // Counted in characters, not bytes, which matters for the texts with umlauts.
    int maxChars;
  };
  const std::vector<Case> cases = {
      {path, 1000, 150},  // fits as it is
      {path, 200, 150},
      {path, 120, 20},
      {path, 1, 150},  // never narrower than "QQ..."
      {"Grüße aus Köln, Übersicht für März", 90, 150},
      {"abc", 1, 150},
  };
  // The limit that really applies is the larger of maxWidth and this width, so a maxWidth of 1
  // still leaves room for "QQ...".
  const double floor = std::round(Width("QQ..."));
  for (const Case& k : cases) {
    const std::string cut = TLayout::CutLongText(k.text, &Font, k.maxWidth, k.maxChars);
    // The character limit is applied first, and the cutting for width starts from its result.
    const std::string limited = Utf8Left(k.text, k.maxChars);
    // A cut inside a character of several bytes would leave invalid UTF-8.
    EXPECT_TRUE(IsValidUtf8(cut)) << cut;
    EXPECT_LE(Width(cut), std::max<double>(k.maxWidth, floor)) << cut;
    if (Width(limited) <= std::max<double>(k.maxWidth, floor)) {
      EXPECT_EQ(cut, limited);
      continue;
    }
    // Cut in steps of six characters for "...", and no further than needed.
    ASSERT_GE(cut.size(), 3u);
    // The assertion above matters here: with fewer than three bytes the subtraction would wrap
    // round and substr() would throw.
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(limited.compare(0, kept.size(), kept), 0) << cut;
    // The first step takes six characters and adds the dots. Each later one takes the three dots
    // and three more characters, so 40 characters become 34, then 31, and the number removed stays
    // a multiple of three.
    EXPECT_EQ((Utf8Length(limited) - Utf8Length(kept)) % 3, 0u) << cut;
    if (cut != "...") {
      const size_t n = Utf8Length(kept);
      // Rebuilds the text as it was one step earlier, which must have been too wide. Of 40
      // characters, 34 kept came from the uncut text, while 31 kept came from 34 and the dots.
      const std::string previous = n + 6 >= Utf8Length(limited) ? limited : Utf8Left(limited, n + 3) + "...";
      EXPECT_GT(Width(previous), std::max<double>(k.maxWidth, floor)) << cut;
    }
  }
  // The path has 53 characters and 26 are kept: 6 go in the first step and 3 in each of seven
  // more.
  EXPECT_EQ(TLayout::CutLongText(path, &Font, 200, 150), "/home/user/Brelvo/Projects...");
}

TEST_F(LayoutTest, MenuCaptionAndLongCaption) {
  const std::string entry = "Uploading Quarterly report final version for the board meeting.odt";
  const std::string menu = TLayout::SetLongMenuCaption(entry, 350, &Font);
  EXPECT_LT(Width(menu), 350);
  EXPECT_NE(menu, entry);
  EXPECT_EQ(TLayout::SetLongMenuCaption("Idle", 350, &Font), "Idle");

  // Forty characters that fit after two passes: 34 + "...", then 31 + "...".
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  auto* label = new QLabel(&Parent);
  label->setFont(Font);
  label->move(20, 0);
  // The label starts at 20, and its right edge has to stay below the limit, hence the + 1. The
  // text with 31 characters just fits, the one with 34 doesn't.
  const int maxRight = 20 + int(std::ceil(Width(forty.substr(0, 31) + "..."))) + 1;
  TLayout::SetLongCaption(label, forty, maxRight);
  EXPECT_EQ(label->text().toStdString(), forty.substr(0, 31) + "...");
  EXPECT_LT(label->x() + label->width(), maxRight);
  TLayout::SetLongCaption(label, forty, 0);
  EXPECT_EQ(label->text().toStdString(), "...") << "ends when only the dots are left";
}

TEST_F(LayoutTest, MeasuresWithAndWithoutFont) {
  EXPECT_EQ(TLayout::GetTextLength("", &Font), 0);
  EXPECT_EQ(TLayout::GetTextLength("Status", nullptr), 0);
  // Rounded to the nearest pixel here, while the caption and space widths below are rounded up.
  EXPECT_EQ(TLayout::GetTextLength("Status", &Font), int(std::round(Width("Status"))));
  // Without a font nothing can be measured, so the width passed in comes back.
  EXPECT_EQ(TLayout::GetCaptionWidth(nullptr, "Status", 42.0f), 42.0f);
  EXPECT_EQ(TLayout::GetCaptionWidth(&Font, "Status", 42.0f), std::ceil(Width("Status")));
  EXPECT_EQ(TLayout::GetSpaceLength(nullptr), 2.0f);
  EXPECT_EQ(TLayout::GetSpaceLength(&Font), std::ceil(Width(" ")));
}

TEST_F(LayoutTest, HeightsChangeInFourStepsThenExactly) {
  struct Case {
    int from;
    float to;
    std::vector<int> steps;
  };
  const Case cases[] = {
      {300, 310, {302, 304, 306, 308, 310}},
      {300, 303, {300, 300, 300, 300, 303}},
      {310, 300, {308, 306, 304, 302, 300}},
      {300, 297, {300, 300, 300, 300, 297}},
      {300, 300.4f, {}},
  };
  // A change of 10 goes in four steps of 2 and then onto the target. For a change of 3 the step
  // comes to 0, so the height stays for four entries and the fifth makes the whole change. Less
  // than a pixel gives no steps at all.
  for (const Case& k : cases) EXPECT_EQ(TLayout::HeightSteps(k.from, k.to), k.steps) << k.from << "->" << k.to;

  QWidget form;
  form.setFixedSize(200, 300);
  // A fixed size means equal minimum and maximum, so both limits have to move with the height or
  // Qt would hold the form at 300.
  TLayout::ChangeFormHeight(&form, 410);
  EXPECT_EQ(form.size(), QSize(200, 410));
  EXPECT_EQ(form.maximumHeight(), 410) << "a fixed form stays fixed";
  QWidget* c = Child(0, 0, 10, 10);
  TLayout::ChangeControlHeight(c, 33);
  EXPECT_EQ(c->height(), 33);
  TLayout::ChangeFormHeight(nullptr, 10);
}

TEST_F(LayoutTest, HintTextInEditFields) {
  QLineEdit field;
  const std::string hint = "Email address";
  // Blanks alone count as an empty field, so leaving it brings the hint.
  field.setText("  ");
  TLayout::TextFieldLeave(&field, hint);
  EXPECT_EQ(field.text().toStdString(), hint);
  EXPECT_TRUE(field.font().italic());
  EXPECT_EQ(field.palette().color(QPalette::Text), QColor(128, 128, 128));

  TLayout::TextFieldEnter(&field, hint);
  EXPECT_EQ(field.text(), "");
  EXPECT_FALSE(field.font().italic());
  EXPECT_EQ(field.palette().color(QPalette::Text), QColor(0, 0, 0));

  field.setText("someone@example.org");
  // Text typed by the user has to survive both entering and leaving.
  TLayout::TextFieldEnter(&field, hint);
  TLayout::TextFieldLeave(&field, hint);
  EXPECT_EQ(field.text().toStdString(), "someone@example.org");
  field.setText("email address");  // another letter case is not the hint
  TLayout::TextFieldEnter(&field, hint);
  EXPECT_EQ(field.text().toStdString(), "email address");
}

TEST_F(LayoutTest, ClientToScreenWalksUpToTheWindow) {
  EXPECT_EQ(TLayout::ClientToScreenEx(nullptr), QPointF(0, 0));
  EXPECT_EQ(TLayout::ClientToScreenEx(&Parent), QPointF(0, 0));
  Parent.move(100, 200);
  QWidget* panel = Child(10, 20, 100, 100);
  auto* inner = new QWidget(panel);
  inner->move(3, 4);
  // The offsets add up on the way to the window, 10 + 3 and 20 + 4, and the window's own position
  // comes on top.
  EXPECT_EQ(TLayout::ClientToScreenEx(inner), QPointF(Parent.mapToGlobal(QPoint(13, 24))));
}

}  // namespace
