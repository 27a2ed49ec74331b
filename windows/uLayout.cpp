/*
 * Places controls by arithmetic on their siblings' geometry and sizes them from measured text.
 * Labels go from SetCaption or SetLongCaption through SetLabelTextWithAutoSize to MeasureText,
 * while boxes and buttons take CaptionTextWidth and add the room the style asks for. The cutting
 * methods share one pattern: measure, shorten with CutSix, measure again, and stop at the bare
 * dots. Nothing is remembered between calls, so a result depends on the widget's font, size and
 * position at that moment: set the font first, then the caption, then place the neighbours.
 */
#include "windows/uLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>

#include <cmath>
#include <limits>

#include "foundation/uLog.h"
#include "foundation/uUtf8.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Also the stop mark of the cutting loops, which compare the whole text with it; CutSix has to
// arrive at exactly this text or they would not end.
const std::string kDots = "...";

// The text without its last six characters, followed by "..."; "..." alone
// once fewer than six are left.
std::string CutSix(const std::string& text) {
  // Six characters go and three dots come, so "abcdefghij" becomes "abcd...", then "a...", then
  // "...". A text of six characters or fewer turns into the dots at once.
  const size_t len = Utf8Length(text);
  return (len > 6 ? Utf8Left(text, len - 6) : std::string()) + kDots;
}

double Advance(const QFont& font, const std::string& text) {
  return QFontMetricsF(font).horizontalAdvance(Q(text));
}

// The size of the text laid out as a label shows it: unbounded on one line
// per line break, or wrapped at `wrapWidth`.
QSizeF MeasureText(const QFont& font, const QString& text, bool wrap, double wrapWidth) {
  QFontMetricsF fm(font);
  const double huge = std::numeric_limits<int>::max() / 4;
  QRectF r = fm.boundingRect(QRectF(0, 0, wrap ? wrapWidth : huge, huge),
                             Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), text);
  // An empty text keeps the height of one line, so the label never collapses.
  return QSizeF(text.isEmpty() ? 0.0 : r.width(), std::max(r.height(), fm.height()));
}

// Width of the caption's text for a control measured as a label in its font.
double CaptionTextWidth(const QWidget* control, const std::string& text) {
  // Rounded up, so the callers' conversion to int does not cut off a fraction of the last glyph.
  return std::ceil(MeasureText(control->font(), Q(text), false, 0).width());
}

// A form's height: a fixed-size form keeps being fixed at its new height.
void SetHeight(QWidget* w, int height) {
  // Equal limits mark a fixed height. A plain resize would be held at the old height there, so
  // both limits have to move.
  if (w->minimumHeight() == w->maximumHeight())
    w->setFixedHeight(height);
  else
    w->resize(w->width(), height);
}

void StepHeight(QWidget* w, float height) {
  // The steps are computed once from the starting height, so resizing inside the loop does not
  // change them. They follow one another without a pause.
  for (int h : TLayout::HeightSteps(w->height(), height)) SetHeight(w, h);
}

}  // namespace

// Relies on the default floating-point rounding mode, in which 2.5 gives 2 and 3.5 gives 4.
int TLayout::Round(double value) { return static_cast<int>(std::nearbyint(value)); }

void TLayout::SetPositionY(QWidget* control, const QWidget* reference, float gap, bool centerHorz) {
  control->move(control->x(), Round(double(reference->y()) + reference->height() + gap));
  if (centerHorz) SetPositionCenter(control, reference, true, false);
}

void TLayout::SetPositionX(QWidget* control, const QWidget* reference, float gap, bool centerVert) {
  // The sign of the gap picks the side, and a gap of 0 means the right side. With a reference at x
  // 100, a control 40 wide and a gap of -5, x is 55 and the right edge 95. The control's width
  // must be final before this, because the left-hand case subtracts it.
  const double x = gap < 0 ? double(reference->x()) - control->width() + gap
                           : double(reference->x()) + reference->width() + gap;
  control->move(Round(x), control->y());
  if (centerVert) SetPositionCenter(control, reference, false, true);
}

void TLayout::SetPositionCenter(QWidget* control, const QWidget* reference, bool horz, bool vert) {
  int x = control->x(), y = control->y();
  // The difference may be negative: a control wider than its reference sticks out equally on both
  // sides.
  if (horz) x = Round((double(reference->width()) - control->width()) / 2 + reference->x());
  if (vert) y = Round((double(reference->height()) - control->height()) / 2 + reference->y());
  control->move(x, y);
}

void TLayout::SetLabelTextWithAutoSize(QLabel* label, const std::string& text) {
  if (!label) return;
  try {
    const QString t = Q(text);
    label->setText(t);
    const QMargins m = label->contentsMargins();
    const int frame = 2 * label->margin();
    const bool wrap = label->wordWrap();
    const QSizeF s = MeasureText(label->font(), t, wrap, label->width() - m.left() - m.right() - frame);
    // A wrapping label keeps its width and only its height follows the text; otherwise both
    // follow. Contents margins and the label's own margin, counted for two sides, are added back
    // because the text was measured without them.
    const int width = wrap ? label->width() : int(std::ceil(s.width())) + m.left() + m.right() + frame;
    label->resize(width, int(std::ceil(s.height())) + m.top() + m.bottom() + frame);
  } catch (...) {
  }
}

void TLayout::SetCaption(QLabel* label, const std::string& text, bool keepRight) {
  if (!label) return;
  // Taken before the text changes the width. A label at x 100 and 50 wide ends at 150; if the new
  // text needs 70, it moves to x 80.
  const int right = Round(double(label->x()) + label->width());
  SetLabelTextWithAutoSize(label, text);
  if (keepRight) label->move(Round(double(right) - label->width()), label->y());
}

namespace {

// Where the text of a check box or radio button starts: the indicator and
// the spacing after it, as the style draws them.
template <typename TBox>
void FitBox(TBox* box, const std::string& text, QStyle::SubElement contents) {
  if (!box) return;
  try {
    const double width = CaptionTextWidth(box, text);
    box->setText(Q(text));
    QStyleOptionButton opt;
    opt.initFrom(box);
    // The rectangle is at least 1000 wide, so a box that is still narrow does not squeeze the
    // position the style reports for its contents.
    opt.rect = QRect(0, 0, std::max(box->width(), 1000), box->height());
    opt.text = Q(text);
    const int left = box->style()->subElementRect(contents, &opt, box).left();
    // A style without a text element: the indicator is as wide as the box is high.
    const int textLeft = left > 0 ? left : box->height() + 2;
    box->resize(int(width) + textLeft, box->height());
  } catch (...) {
  }
}

}  // namespace

void TLayout::SetCaption(QCheckBox* box, const std::string& text) { FitBox(box, text, QStyle::SE_CheckBoxContents); }

void TLayout::SetCaption(QRadioButton* button, const std::string& text) {
  FitBox(button, text, QStyle::SE_RadioButtonContents);
}

void TLayout::SetCaption(QPushButton* button, const std::string& text, bool forceAutoSize, bool rightAlign) {
  if (!button) return;
  try {
    const double width = CaptionTextWidth(button, text);
    button->setText(Q(text));
    // The style's margins around a button's text (measured without text, so
    // that no minimum width for captioned buttons creeps in).
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.features = button->isDefault() || button->autoDefault() ? QStyleOptionButton::AutoDefaultButton
                                                                 : QStyleOptionButton::None;
    const int margins =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(0, button->height()), button).width();
    // A style that reports no margins still leaves 10 pixels around the text.
    const int needed = int(width) + (margins > 0 ? margins : 10);
    if (button->width() < needed || forceAutoSize) {
      // Must come before the resize, since it needs the old width. At x 200, going from 80 to 100
      // wide moves the button to 180 and keeps its right edge at 280.
      if (rightAlign) button->move(button->x() - (needed - button->width()), button->y());
      button->resize(needed, button->height());
    }
  } catch (...) {
  }
}

void TLayout::SetLongCaption(QLabel* label, const std::string& text, int maxRight) {
  if (!label) return;
  try {
    // A wrapping label would keep its width however short the text got, and the loop would cut
    // everything down to the dots.
    label->setWordWrap(false);
    std::string t = text;
    SetLabelTextWithAutoSize(label, t);
    // The second condition ends the loop when even the dots reach too far, as for a label that
    // already starts beyond maxRight.
    while (label->x() + label->width() >= maxRight && t != kDots) {
      t = CutSix(t);
      SetLabelTextWithAutoSize(label, t);
    }
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.SetLongCaption");
  }
}

float TLayout::GetCaptionWidth(const QFont* font, const std::string& text, float def) {
  if (!font) return def;
  try {
    // A temporary label goes through the same sizing as a real one, so the result includes a
    // label's margins and is rounded up, unlike GetTextLength, which rounds the bare advance to
    // the nearest number.
    QLabel label;
    label.setFont(*font);
    label.setWordWrap(false);
    SetCaption(&label, text, false);
    return float(label.width());
  } catch (...) {
    return def;
  }
}

float TLayout::GetSpaceLength(const QFont* font) { return GetCaptionWidth(font, " ", 2.0f); }

int TLayout::GetTextLength(const std::string& text, const QFont* font) {
  int result = 0;
  if (text.empty() || !font) return result;
  try {
    result = Round(Advance(*font, text));
  } catch (const std::exception& e) {
    TLog::AddException("TMyProc.GetTextLength: ", &e);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetTextLength: ");
  }
  return result;
}

std::string TLayout::CutLongText(const std::string& text, const QFont* font, int maxWidth, int maxChars) {
  std::string result = text;
  try {
    // A negative maxChars switches this limit off, while 0 leaves an empty text. Without a font it
    // is the only limit applied.
    if (maxChars >= 0 && Utf8Length(result) > size_t(maxChars)) result = Utf8Left(result, size_t(maxChars));
    if (!font) return result;
    // Since the dots alone are narrower than this minimum, a tiny or negative maxWidth still
    // leaves room for them.
    const int floor = Round(Advance(*font, "QQ" + kDots));
    if (maxWidth < floor) maxWidth = floor;
    while (result != kDots && Advance(*font, result) > maxWidth) result = CutSix(result);
  } catch (const std::exception& e) {
    TLog::AddException("TMyProc.CutLongText: ", &e);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.CutLongText: ");
  }
  return result;
}

std::string TLayout::SetLongMenuCaption(const std::string& text, int maxWidth, const QFont* font) {
  std::string result = text;
  try {
    // The loop below also cuts a text exactly maxWidth wide, whereas CutLongText keeps one.
    const QFont f = font ? *font : QApplication::font();
    while (result != kDots && Advance(f, result) >= maxWidth) result = CutSix(result);
  } catch (const std::exception& e) {
    TLog::AddException("TMyProc.SetLongMenuCaption", &e);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.SetLongMenuCaption");
  }
  return result;
}

std::vector<int> TLayout::HeightSteps(int from, float to) {
  const int target = Round(to);
  if (target == from) return {};
  // From 100 to 110 the step is 2, giving 102, 104, 106, 108 and then 110. A change of less than 4
  // has a step of 0, so the old height appears four times before the target; a multiple of 4 gives
  // the target twice.
  const int step = (target - from) / 4;  // truncates toward zero
  std::vector<int> steps;
  int h = from;
  for (int i = 0; i < 4; ++i) steps.push_back(h += step);
  steps.push_back(target);
  return steps;
}

void TLayout::ChangeFormHeight(QWidget* form, float height) {
  if (!form) return;
  try {
    StepHeight(form, height);
    form->update();
  } catch (...) {
  }
}

void TLayout::ChangeControlHeight(QWidget* control, float height) {
  if (!control) return;
  try {
    StepHeight(control, height);
    control->update();
  } catch (...) {
  }
}

namespace {

template <typename TField>
void HintOff(TField* field) {
  QPalette p = field->palette();
  p.setColor(QPalette::Text, QColor(0, 0, 0, 255));
  field->setPalette(p);
  QFont f = field->font();
  f.setItalic(false);
  // HintOn sets only italics, but this clears the other styles as well, so a field's own bold,
  // underline or strikeout does not outlast the hint.
  f.setBold(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  field->setFont(f);
}

template <typename TField>
void HintOn(TField* field) {
  QPalette p = field->palette();
  p.setColor(QPalette::Text, QColor(128, 128, 128, 255));
  field->setPalette(p);
  QFont f = field->font();
  f.setItalic(true);
  field->setFont(f);
}

}  // namespace

void TLayout::TextFieldEnter(QLineEdit* field, const std::string& hint) {
  // The text itself is the only sign that the hint is showing. Pass the same string as to
  // TextFieldLeave, or the hint stays in the field like typed text.
  if (!field || field->text() != Q(hint)) return;
  HintOff(field);
  field->clear();
}

void TLayout::TextFieldEnter(QTextEdit* field, const std::string& hint) {
  if (!field || field->toPlainText() != Q(hint)) return;
  HintOff(field);
  field->clear();
}

void TLayout::TextFieldLeave(QLineEdit* field, const std::string& hint) {
  // Blanks typed by the user count as empty and are replaced by the hint.
  if (!field || !field->text().trimmed().isEmpty()) return;
  HintOn(field);
  field->setText(Q(hint));
  field->update();
}

void TLayout::TextFieldLeave(QTextEdit* field, const std::string& hint) {
  if (!field || !field->toPlainText().trimmed().isEmpty()) return;
  HintOn(field);
  field->setPlainText(Q(hint));
  field->update();
}

QPointF TLayout::ClientToScreenEx(const QWidget* control) {
  if (!control || !control->parentWidget()) return QPointF(0, 0);
  const QWidget* parent = control->parentWidget();
  if (parent->isWindow()) return QPointF(parent->mapToGlobal(control->pos()));
  // Adds up offsets until an ancestor is a window, which maps to the screen. A control at (5, 5)
  // in a panel at (10, 20), in a window whose client area starts at (100, 200), gives (115, 225).
  return ClientToScreenEx(parent) + QPointF(control->pos());
}
