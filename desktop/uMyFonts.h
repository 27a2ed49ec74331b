// The interface fonts: one set of eleven named fonts, derived once from the
// desktop's three standard fonts (system, label, small system). Windows and
// the message dialog copy a font's settings into their controls.
//
// The standard fonts come from the window layer, which installs its
// provider (SetBaseFontProvider); without one every font of the set is
// missing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Family;  // without blanks
  double Size = 0;     // points
  uint8_t Style = 0;   // TFontStyle flags
};

enum TBaseFont { bfSystem, bfLabel, bfSmallSystem };
// A new font for the standard font; none when it cannot be made.
using TBaseFontProvider = std::function<std::unique_ptr<TFont>(TBaseFont)>;
void SetBaseFontProvider(TBaseFontProvider provider);
// The standard font from the installed provider, with its family's blanks
// removed; none without a provider or when it fails.
std::unique_ptr<TFont> MakeBaseFont(TBaseFont kind);

// Each getter returns a font of the set (none when it is missing); callers
// copy its settings and never keep or free it.
class IFonts {
 public:
  virtual ~IFonts() = default;
  virtual const TFont* GetBoldControlFont() = 0;
  virtual const TFont* GetControlFont() = 0;
  virtual const TFont* GetErrorFont() = 0;
  virtual const TFont* GetHeaderFont() = 0;
  virtual const TFont* GetLoginButtonFont() = 0;
  virtual const TFont* GetProcessFont() = 0;
  virtual const TFont* GetSmallSysFont() = 0;
  virtual const TFont* GetBoldSmallSysFont() = 0;
  virtual const TFont* GetTextFont() = 0;
  virtual const TFont* GetBoldTextFont() = 0;
  virtual const TFont* GetWizardTextFont() = 0;
};

class TMyFonts : public IFonts {
 public:
  TMyFonts();
  const TFont* GetBoldControlFont() override { return _boldControlFont.get(); }
  const TFont* GetControlFont() override { return _controlFont.get(); }
  const TFont* GetErrorFont() override { return _errorFont.get(); }
  const TFont* GetHeaderFont() override { return _headerFont.get(); }
  const TFont* GetLoginButtonFont() override { return _loginButton.get(); }
  const TFont* GetProcessFont() override { return _processFont.get(); }
  const TFont* GetSmallSysFont() override { return _smallSysFont.get(); }
  const TFont* GetBoldSmallSysFont() override { return _boldSmallSysFont.get(); }
  const TFont* GetTextFont() override { return _textFont.get(); }
  const TFont* GetBoldTextFont() override { return _boldtextFont.get(); }
  const TFont* GetWizardTextFont() override { return _wizardTextFont.get(); }

 private:
  void SetFonts();

  std::unique_ptr<TFont> _boldControlFont, _controlFont, _errorFont, _headerFont, _loginButton,
      _processFont, _smallSysFont, _boldSmallSysFont, _textFont, _boldtextFont, _wizardTextFont;
};

// The interface controller's CreateFontsInstance.
std::shared_ptr<IFonts> CreateFontsInstance();

// The font set of the application state; none until it is set.
std::shared_ptr<IFonts> AppFonts();
void SetAppFonts(std::shared_ptr<IFonts> fonts);
