/*
 * Checks how TMyFonts derives its set of fonts from three base fonts, and how ApplyFont and
 * ResolveFamily turn such a font into one that Qt has installed. The base fonts come from a
 * provider set through SetBaseFontProvider, which must be in place before a TMyFonts is created.
 * The first test supplies fixed fonts to get exact values, the second the Qt ones, of which only
 * relations can be checked. The provider outlives a test, so TearDown takes it out.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>

#include "desktop/uMyFonts.h"
#include "windows/qt/uFontsQt.h"
#include "tests/tray/TrayFixture.h"

namespace {

class FontsTest : public TrayFixture {
 protected:
  void TearDown() override {
    SetBaseFontProvider(nullptr);
    TrayFixture::TearDown();
  }
};

TEST_F(FontsTest, TheSetIsDerivedFromTheThreeStandardFonts) {
  // Each kind gets its own size, 9, 11 or 13, so the size in a derived font tells which base it
  // came from.
  SetBaseFontProvider([](TBaseFont kind) {
    auto f = std::make_unique<TFont>();
    f->Family = kind == bfLabel ? "DejaVu Sans" : "DejaVu Sans Mono";
    f->Size = kind == bfSmallSystem ? 9 : kind == bfLabel ? 11 : 13;
    f->Style = fsItalic;  // the standard fonts' style is dropped
    return f;
  });
  TMyFonts fonts;
  // Families lose their spaces, and the header font is the label font enlarged by 5: 11 + 5 = 16.
  // Style 0 shows that the provider's italic is gone.
  struct Case {
    const char* name;
    const TFont* font;
    std::string family;
    double size;
    uint8_t style;
  } cases[] = {
      {"BoldControl", fonts.GetBoldControlFont(), "DejaVuSansMono", 13, fsBold},
      {"Control", fonts.GetControlFont(), "DejaVuSansMono", 13, 0},
      {"Error", fonts.GetErrorFont(), "DejaVuSansMono", 9, fsBold},
      {"Header", fonts.GetHeaderFont(), "DejaVuSans", 16, 0},
      {"LoginButton", fonts.GetLoginButtonFont(), "DejaVuSansMono", 13, 0},
      {"Process", fonts.GetProcessFont(), "DejaVuSans", 11, 0},
      {"SmallSys", fonts.GetSmallSysFont(), "DejaVuSansMono", 9, 0},
      {"BoldSmallSys", fonts.GetBoldSmallSysFont(), "DejaVuSansMono", 9, fsBold},
      {"Text", fonts.GetTextFont(), "DejaVuSans", 11, 0},
      {"BoldText", fonts.GetBoldTextFont(), "DejaVuSans", 11, fsBold},
      {"WizardText", fonts.GetWizardTextFont(), "DejaVuSans", 11, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.font, nullptr) << c.name;
    EXPECT_EQ(c.font->Family, c.family) << c.name;
    EXPECT_EQ(c.font->Size, c.size) << c.name;
    EXPECT_EQ(c.font->Style, c.style) << c.name;
  }
  EXPECT_NE(fonts.GetControlFont(), fonts.GetLoginButtonFont()) << "two separate objects";

  // With no provider the getters return null, and ApplyFont must then report false and leave the
  // widget's font as it was.
  SetBaseFontProvider(nullptr);
  TMyFonts none;
  EXPECT_EQ(none.GetHeaderFont(), nullptr);
  QLabel label;
  QFont before = label.font();
  EXPECT_FALSE(ApplyFont(&label, none.GetHeaderFont(), kOpaqueBlack));
  EXPECT_EQ(label.font(), before);
}

TEST_F(FontsTest, FamiliesResolveToInstalledFontsWithDejaVuAsFallback) {
  // A name is found with or without its spaces; an unknown one falls back to DejaVu Sans.
  EXPECT_EQ(ResolveFamily("DejaVu Sans"), "DejaVu Sans");
  EXPECT_EQ(ResolveFamily("DejaVuSansMono"), "DejaVu Sans Mono");
  EXPECT_EQ(ResolveFamily("NoSuchFamilyAnywhere"), "DejaVu Sans");

  InstallQtBaseFonts();
  TMyFonts fonts;
  // Real sizes depend on the machine, so only a positive size and a family without spaces are
  // required.
  for (const TFont* f : {fonts.GetControlFont(), fonts.GetTextFont(), fonts.GetSmallSysFont()}) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Family.find(' '), std::string::npos);
    EXPECT_GT(f->Size, 0);
  }
  EXPECT_EQ(fonts.GetHeaderFont()->Size, fonts.GetTextFont()->Size + 5);
  QLabel label;
  ASSERT_TRUE(ApplyFont(&label, fonts.GetBoldTextFont(), kOpaqueBlack));
  QFontInfo info(label.font());
  EXPECT_TRUE(info.bold());
  EXPECT_EQ(ResolveFamily(fonts.GetBoldTextFont()->Family), label.font().family());
  EXPECT_TRUE(QFontDatabase::families().contains(label.font().family()))
      << "an installed family, not a squeezed name";
}

}  // namespace
