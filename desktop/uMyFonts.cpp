/*
 * Builds the font set from the standard fonts and holds the current provider and set for the
 * process. The TMyFonts constructor asks MakeBaseFont for each font, then SetFonts enlarges or
 * emboldens some of them. One mutex guards both the provider and the shared set.
 */
#include "desktop/uMyFonts.h"

#include <algorithm>
#include <mutex>

#include "foundation/uLog.h"

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
TBaseFontProvider& Provider() {
  static TBaseFontProvider provider;
  return provider;
}
std::shared_ptr<IFonts>& Fonts() {
  static std::shared_ptr<IFonts> fonts;
  return fonts;
}

}  // namespace

void SetBaseFontProvider(TBaseFontProvider provider) {
  std::lock_guard<std::mutex> g(Lock());
  Provider() = std::move(provider);
}

std::unique_ptr<TFont> MakeBaseFont(TBaseFont kind) {
  // Copied under the lock and called after its release, so a provider that itself calls
  // SetBaseFontProvider or AppFonts does not deadlock.
  TBaseFontProvider provider;
  {
    std::lock_guard<std::mutex> g(Lock());
    provider = Provider();
  }
  if (!provider) return nullptr;
  std::unique_ptr<TFont> font = provider(kind);
  if (!font) return nullptr;
  auto& f = font->Family;
  f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
  // Drops any style the provider set, so bold comes only from SetFonts.
  font->Style = 0;
  return font;
}

TMyFonts::TMyFonts() {
  try {
    // Each member gets a font object of its own, because SetFonts changes size and style in place
    // and a shared object would change for several getters.
    _textFont = MakeBaseFont(bfLabel);
    _boldtextFont = MakeBaseFont(bfLabel);
    _headerFont = MakeBaseFont(bfLabel);
    _wizardTextFont = MakeBaseFont(bfLabel);
    _smallSysFont = MakeBaseFont(bfSmallSystem);
    _boldSmallSysFont = MakeBaseFont(bfSmallSystem);
    _boldControlFont = MakeBaseFont(bfSystem);
    _controlFont = MakeBaseFont(bfSystem);
    _processFont = MakeBaseFont(bfLabel);
    _loginButton = MakeBaseFont(bfSystem);
    _errorFont = MakeBaseFont(bfSmallSystem);
    SetFonts();
  } catch (...) {
    TLog::AddCurrentException("TMyFonts.Create");
  }
}

void TMyFonts::SetFonts() {
  if (_headerFont) _headerFont->Size += 5;
  for (auto* f : {&_boldSmallSysFont, &_boldControlFont, &_boldtextFont, &_errorFont})
    if (*f) (*f)->Style |= fsBold;
}

std::shared_ptr<IFonts> CreateFontsInstance() { return std::make_shared<TMyFonts>(); }

std::shared_ptr<IFonts> AppFonts() {
  std::lock_guard<std::mutex> g(Lock());
  return Fonts();
}

void SetAppFonts(std::shared_ptr<IFonts> fonts) {
  std::lock_guard<std::mutex> g(Lock());
  Fonts() = std::move(fonts);
}
