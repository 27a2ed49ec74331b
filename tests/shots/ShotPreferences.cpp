// The main window's preference pages, each with its controls filled from a
// set of options as the preference controller fills them.
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "controllers/uMainController.h"
#include "controllers/uPreferencesController.h"
#include "desktop/uMyFonts.h"
#include "windows/qt/uFontsQt.h"
#include "model/uUserOptions.h"
#include "tests/shots/Shots.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uMainForm.h"
#include "windows/uZTabViewMan.h"

namespace {

// The program's font set while a window is drawn, with the sizes a desktop
// gives (the offscreen platform has no small font of its own).
struct TProgramFonts {
  // The provider is set before the font set is created, so the sizes, 8.5 for bfSmallSystem and 10
  // otherwise, are ready when fonts are asked for.
  TProgramFonts() {
    SetBaseFontProvider([](TBaseFont kind) {
      return std::make_unique<TFont>(TFont{"DejaVuSans", kind == bfSmallSystem ? 8.5 : 10, 0});
    });
    SetAppFonts(CreateFontsInstance());
  }
  // Undoes the constructor, ending with the Qt base fonts installed again, so the change lasts no
  // longer than the window.
  ~TProgramFonts() {
    SetAppFonts(nullptr);
    InstallQtBaseFonts();
  }
};

// The main window with its options and preference controller. The order of the members matters:
// fonts comes first, so it is set up before the form and taken down after it, and prefs comes
// last, so it is destroyed before the form, options and env it was built from.
struct TPrefsWindow {
  TProgramFonts fonts;
  TMainForm form;
  TUserOptions options;
  TPreferencesEnv env;
  std::unique_ptr<TPreferencesController> prefs;

  TPrefsWindow() {
    // The pointer away from the toolbar, which would light its first item up.
    QCursor::setPos(2000, 2000);
    options.General.ShowBalloonHint = true;
    options.General.RunOnWinStartup = true;
    options.General.UseSSL = true;
    options.Proxy.UseProxy = true;
    options.Proxy.Server = "proxy.example.org";
    options.Proxy.Port = 3128;
    options.Proxy.Authenticate = true;
    options.Proxy.User = "ann";
    options.Proxy.Password = "not-shown";
    options.Upload.ToLimitSpeed = true;
    // 200 * 1024 is 204800, so the limit is kept in bytes if the window counts in KB of 1024.
    options.Upload.MaxSpeed = 200 * 1024;
    // The limit is off although a speed is set below, which gives the page one limit in use and
    // one not.
    options.Download.ToLimitSpeed = false;
    options.Download.MaxSpeed = 1024 * 1024;
    // Set before the controller is built, since the controller is given env at that point.
    env.IsPremium = [] { return true; };
    prefs = std::make_unique<TPreferencesController>(form, options, env);
    // A plain pointer with no ownership; prefs keeps the controller, and the destructor clears
    // this again.
    form.PrefsOverride = prefs.get();
    form.SetFonts();
    form.SetTranslation();
    form.cLanguage->addItems({"English", "Deutsch", "Français", "Italiano"});
    form.cLanguage->setCurrentIndex(0);
    form.bLang->show();
    form.ShowAccountStatus(true);
    form.lAccount->setText("ann@example.org");
    form.SetAccountInfo("Ann Example", "ann-laptop", "17.12.2026 09:12", "17.12.2027", "Premium");
    form.SetSFolderLocationCaption("/home/ann/Brelvo");
    form.SetAccountPageEnabled(true);
    form.SetHistoryLinkVisible(true);
    // Comes last, when the form has its fonts, texts and language list, so the options land in
    // controls that are ready.
    prefs->SetOptions();
  }
  // The body runs before the members are destroyed. As prefs goes before form, the form would
  // otherwise be left holding a pointer to a deleted controller during its own destruction.
  ~TPrefsWindow() { form.PrefsOverride = nullptr; }
};

// Picks the tab first and then brings up the page that holds it, so the page opens on the right
// tab.
void Sub(TZTabViewMan* tabs, int index, TMainForm& form, TMainFormPage page) {
  tabs->Change(index);
  form.SetActivePage(page);
}

}  // namespace

BRELVO_SHOT("preferences", "general") {
  TPrefsWindow w;
  Sub(w.form.GeneralTabs, 0, w.form, mfpGeneral);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "general-sync") {
  TPrefsWindow w;
  Sub(w.form.GeneralTabs, 1, w.form, mfpGeneral);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "general-language") {
  TPrefsWindow w;
  Sub(w.form.GeneralTabs, 2, w.form, mfpGeneral);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "account") {
  TPrefsWindow w;
  Sub(w.form.AccountTabs, 0, w.form, mfpAccount);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "account-advanced") {
  TPrefsWindow w;
  Sub(w.form.AccountTabs, 1, w.form, mfpAccount);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "account-status") {
  TPrefsWindow w;
  // These statuses are set here because TPrefsWindow leaves them out; the other preference shots
  // do without them.
  w.form.SetSFolderStatusData(TLabelData{"Synchronising", 0xFF1E7B34, ""});
  w.form.SetUploadStatusCaption("Uploading 3 files: report.odt", " (120 KB/s)");
  w.form.SetErrorStatusCaption("2 files could not be uploaded", "");
  Sub(w.form.AccountTabs, 2, w.form, mfpAccount);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "bandwidth") {
  TPrefsWindow w;
  // This page is opened directly, without Sub, because no tab has to be chosen on it.
  w.form.SetActivePage(mfpBandwidth);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "proxy") {
  TPrefsWindow w;
  w.form.SetActivePage(mfpProxy);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "mobile") {
  TPrefsWindow w;
  w.form.SetActivePage(mfpMobile);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "about") {
  TPrefsWindow w;
  w.form.SetActivePage(mfpAbout);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "space") {
  TPrefsWindow w;
  Sub(w.form.AccountTabs, 0, w.form, mfpAccount);
  // The gauge takes a whole number, so the 61.8 of the text is rounded to 62.
  w.form.gSpace->setValue(62);
  w.form.gSpaceText->setText("61.8% of 10 GB used");
  w.form.gSpace->show();
  w.form.gSpaceText->show();
  w.form.lShowLog->hide();
  // One pixel more makes this a real change of size; a resize to the size it already has would do
  // nothing in Qt.
  w.form.resize(w.form.width(), w.form.height() + 1);
  SaveWidget(&w.form, file);
}

BRELVO_SHOT("preferences", "change-password") {
  // The sheet slid in over the account page.
  TPrefsWindow w;
  Sub(w.form.AccountTabs, 0, w.form, mfpAccount);
  // Shown before the sheet is opened, so that the sheet has a visible window to slide over.
  w.form.show();
  TfChangePassword::Execute(&w.form);
  // Gives the slide 600 ms of event handling, so the picture is not taken halfway through it.
  SettleEvents(600);
  SaveWidget(&w.form, file);
}
