// The login wizard's pages.
#include "foundation/uFormat.h"
#include "tests/shots/Shots.h"
#include "texts/uTranslation.h"
#include "windows/uLoginForm.h"

namespace {

// Fills the same fields whatever the page is, then adjusts the caption, buttons and error for the
// page asked for.
void ShootPage(TLoginFormPage page, const std::string& file, bool back) {
  // Declared before the form, so it is destroyed after the form that was built with it.
  TLoginController controller;
  controller.defaultLocation = "/home/ann";
  TfLogin form(controller);
  form.SetActivePageIndex(page);
  form.SetBackButtonVisible(back);
  form.SetFolderLocationText("/home/ann/Brelvo");
  form.SetMissingFolderLocationText("/home/ann/Brelvo");
  form.SetLoginText("ann@example.org");
  form.SetComputerName("ann-laptop");
  // Counts on the enum listing the wizard pages last and in a row: lfpWizardPage1 gives n = 1, and
  // page 4 gives 4.
  if (page >= lfpWizardPage1) {
    const int n = page - lfpWizardPage1 + 1;
    form.SetPageCaption(FormatText(Translation()->LoginForm.pageOf_, {n, 4}));
    // The last wizard page has nothing to go on to, so Finish takes the place of Next.
    if (n == 4) {
      form.SetNextButtonVisible(false);
      form.SetFinishButtonVisible(true);
    }
  }
  // Limited to the login page, so the other pages are drawn without an error.
  if (page == lfpLogin) form.SetErrorText(Translation()->Errors.incorrectPassword2);
  SaveWidget(&form, file);
}

}  // namespace

BRELVO_SHOT("wizard", "start") { ShootPage(lfpStart, file, false); }
BRELVO_SHOT("wizard", "login") { ShootPage(lfpLogin, file, true); }
BRELVO_SHOT("wizard", "signup") { ShootPage(lfpSignUp, file, true); }
BRELVO_SHOT("wizard", "previousinstall") { ShootPage(lfpPreviousInstall, file, false); }
BRELVO_SHOT("wizard", "installtype") { ShootPage(lfpInstallType, file, true); }
BRELVO_SHOT("wizard", "folder") { ShootPage(lfpFolder, file, true); }
BRELVO_SHOT("wizard", "selectfolders") { ShootPage(lfpSelectFolders, file, true); }
BRELVO_SHOT("wizard", "missing") { ShootPage(lfpMissing, file, true); }
BRELVO_SHOT("wizard", "welcome1") { ShootPage(lfpWizardPage1, file, false); }
BRELVO_SHOT("wizard", "welcome4") { ShootPage(lfpWizardPage4, file, true); }
