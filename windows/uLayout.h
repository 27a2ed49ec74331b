// The one place where windows compute their geometry in code: controls
// placed relative to a sibling, captions that make a control just wide
// enough for its text, texts cut with "..." to a width, form heights that
// grow in steps, grey hint texts in edit fields.
//
// Every width is measured with QFontMetricsF in the control's (or the
// given) font; every position set is rounded to a whole number, halves to
// even. Windows lay their controls out with these calls after their texts
// are set, not with Qt layouts, so that a control lands where the window's
// own arithmetic puts it.
//
// Texts are UTF-8; cuts count characters (code points), never bytes.
//
// Threading: main thread only.
#pragma once

#include <QFont>
#include <QPointF>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QWidget;

class TLayout {
 public:
  // ---- placing; the reference is a sibling of the control.

  // Below the reference by `gap`; centred on it horizontally when asked.
  static void SetPositionY(QWidget* control, const QWidget* reference, float gap, bool centerHorz = false);
  // Right of the reference by `gap`, or with a negative gap left of it, `-gap`
  // apart; centred on it vertically when asked.
  static void SetPositionX(QWidget* control, const QWidget* reference, float gap, bool centerVert = false);
  // Centred on the reference along the axes asked for.
  static void SetPositionCenter(QWidget* control, const QWidget* reference, bool horz, bool vert);

  // ---- captions that fit their text

  // Sets the text and sizes the label to it (wrapped at its width when it
  // wraps words). An empty text gives width 0 and one line's height.
  static void SetLabelTextWithAutoSize(QLabel* label, const std::string& text);
  // As above; with keepRight the right edge stays and the label grows or
  // shrinks on its left side.
  static void SetCaption(QLabel* label, const std::string& text, bool keepRight = false);
  // The box's width becomes the text's plus the room its indicator takes.
  static void SetCaption(QCheckBox* box, const std::string& text);
  static void SetCaption(QRadioButton* button, const std::string& text);
  // The button widens to its text plus the style's margins when it is too
  // narrow (or always with forceAutoSize, which may also narrow it); with
  // rightAlign its right edge stays.
  static void SetCaption(QPushButton* button, const std::string& text, bool forceAutoSize = false,
                         bool rightAlign = false);
  // One line; while the label's right edge reaches `maxRight`, the text
  // loses its last six characters for "...".
  static void SetLongCaption(QLabel* label, const std::string& text, int maxRight);

  // ---- measuring

  // The width a label takes for the text in the font; `def` without a font.
  static float GetCaptionWidth(const QFont* font, const std::string& text, float def);
  // The width of one blank (2 without a font).
  static float GetSpaceLength(const QFont* font);
  // The text's advance in the font, rounded; 0 for an empty text or no font.
  static int GetTextLength(const std::string& text, const QFont* font);

  // ---- shortening

  // At most maxChars characters (cut without dots); then, with a font,
  // while wider than maxWidth (never less than the width of "QQ..."), the
  // text loses its last six characters for "...".
  static std::string CutLongText(const std::string& text, const QFont* font, int maxWidth, int maxChars);
  // While not narrower than maxWidth in the font (the application's font
  // when none is given), the text loses its last six characters for "...".
  static std::string SetLongMenuCaption(const std::string& text, int maxWidth, const QFont* font = nullptr);

  // ---- heights that change in steps

  // The heights a form or control passes through from `from` to `to`:
  // four equal steps (truncated toward zero), then the exact height.
  // Empty when the rounded target equals `from`.
  static std::vector<int> HeightSteps(int from, float to);
  // The form's client height goes to `height` in those steps; a fixed-size
  // form stays fixed at the new height.
  static void ChangeFormHeight(QWidget* form, float height);
  static void ChangeControlHeight(QWidget* control, float height);

  // ---- edit fields with a grey hint text

  // When the field shows the hint, it empties and turns black and upright.
  static void TextFieldEnter(QLineEdit* field, const std::string& hint);
  static void TextFieldEnter(QTextEdit* field, const std::string& hint);
  // When the field holds only blanks, it shows the hint in grey italics.
  static void TextFieldLeave(QLineEdit* field, const std::string& hint);
  static void TextFieldLeave(QTextEdit* field, const std::string& hint);

  // The control's top-left corner in screen coordinates; (0, 0) for no
  // control or one without parent.
  static QPointF ClientToScreenEx(const QWidget* control);

  // Whole-number position: halves go to the even neighbour.
  static int Round(double value);
};
