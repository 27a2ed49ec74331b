// The interface fonts on the desktop: the three standard fonts from Qt's
// font database, and the copying of a font of the set into a control.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "desktop/uMyFonts.h"

// The colour that leaves the style's text colour in force.
constexpr uint32_t kOpaqueBlack = 0xFF000000;
// The family the project installs, used when a name matches none.
constexpr const char* kFallbackFamily = "DejaVu Sans";

// Makes the font set take the standard fonts from QFontDatabase.
void InstallQtBaseFonts();

// The installed family that a name of the set stands for: the family of
// that name, else the one whose name without blanks is it (letter case
// aside), else the fallback.
QString ResolveFamily(const std::string& family);

// Copies family, size and style of the font into the control, and the
// colour unless it is opaque black. False (control unchanged) when control
// or font is missing.
bool ApplyFont(QWidget* control, const TFont* font, uint32_t colour);
