/*
 * Hands Qt's standard fonts to the font set through an installed provider, and copies a font of
 * the set into a widget. A font from Qt is stored under the family it resolves to; a name for a
 * widget is first matched to an installed family. The provider queries Qt at each request, so the
 * application object must exist by then.
 */
#include "windows/qt/uFontsQt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>

namespace {

std::unique_ptr<TFont> FromQFont(const QFont& f) {
  auto font = std::make_unique<TFont>();
  // The family the font really resolves to (an alias such as "Sans Serif"
  // names no installed family).
  font->Family = QFontInfo(f).family().toStdString();
  double size = f.pointSizeF();
  // A font set in pixels reports -1 points; QFontInfo then gives the size in points.
  if (size <= 0) size = QFontInfo(f).pointSizeF();
  font->Size = size;
  return font;
}

QString Squeezed(const QString& s) {
  QString out = s;
  out.remove(' ');
  return out;
}

}  // namespace

void InstallQtBaseFonts() {
  SetBaseFontProvider([](TBaseFont kind) -> std::unique_ptr<TFont> {
    switch (kind) {
      case bfSystem: return FromQFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
      case bfLabel: return FromQFont(QApplication::font("QLabel"));
      case bfSmallSystem:
        return FromQFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
    }
    return nullptr;
  });
}

QString ResolveFamily(const std::string& family) {
  QString name = QString::fromStdString(family);
  const QStringList families = QFontDatabase::families();
  if (families.contains(name)) return name;
  // Blanks are removed from the installed name alone: "dejavusans" finds "DejaVu Sans", while
  // "dejavu sans" matches nothing here and gets the fallback.
  for (const QString& f : families)
    if (Squeezed(f).compare(name, Qt::CaseInsensitive) == 0) return f;
  return kFallbackFamily;
}

bool ApplyFont(QWidget* control, const TFont* font, uint32_t colour) {
  if (!control || !font) return false;
  QFont f = control->font();
  f.setFamily(ResolveFamily(font->Family));
  // A size of zero or less keeps the control's own size.
  if (font->Size > 0) f.setPointSizeF(font->Size);
  f.setBold(font->Style & fsBold);
  f.setItalic(font->Style & fsItalic);
  f.setUnderline(font->Style & fsUnderline);
  f.setStrikeOut(font->Style & fsStrikeOut);
  control->setFont(f);
  if (colour != kOpaqueBlack) {
    QPalette p = control->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(colour));
    p.setColor(QPalette::Text, QColor::fromRgba(colour));
    control->setPalette(p);
  }
  return true;
}
