// The main window on its account page, with the folder's status and the
// status links.
#include "controllers/uMainController.h"
#include "desktop/uMyFonts.h"
#include "windows/qt/uFontsQt.h"
#include "windows/qt/uMacContextMenuManager.h"
#include "texts/uTranslation.h"
#include "tests/shots/Shots.h"
#include "windows/uMainForm.h"

namespace {

// The program's font set while a window is drawn, with the sizes a desktop
// gives (the offscreen platform has no small font of its own).
struct TProgramFonts {
  // The provider goes in before CreateFontsInstance, so that fonts made from then on can get their
  // base from it: 8.5 for bfSmallSystem, 10 for the other kinds.
  TProgramFonts() {
    SetBaseFontProvider([](TBaseFont kind) {
      return std::make_unique<TFont>(TFont{"DejaVuSans", kind == bfSmallSystem ? 8.5 : 10, 0});
    });
    SetAppFonts(CreateFontsInstance());
  }
  // Drops the font set first and then puts the Qt base fonts back, so the settings of one shot do
  // not reach the next.
  ~TProgramFonts() {
    SetAppFonts(nullptr);
    InstallQtBaseFonts();
  }
};

// The state both window shots start from. A shot may call the same setters again afterwards to
// replace a text.
void Fill(TMainForm& form) {
  form.SetFonts();
  form.SetTranslation();
  form.ShowAccountStatus(true);
  form.SetSFolderStatusData(TLabelData{"Synchronising", 0xFF1E7B34, ""});
  form.SetSFolderLocationCaption("/home/user/Brelvo");
  form.SetAccountPageEnabled(true);
  form.ShowStatusPage();
}

}  // namespace

BRELVO_SHOT("main", "status") {
  // Declared before the form, so the form is destroyed while the font set is still in place.
  TProgramFonts fonts;
  TMainForm form;
  Fill(form);
  // A caption longer than the others, with the speed passed apart from it as a second text.
  form.SetUploadStatusCaption("Uploading 3 files: Quarterly report final version for the board meeting.odt",
                              " (120 KB/s)");
  form.SetDownloadStatusCaption("Downloading 1 file: holiday.jpg", " (2.1 MB/s)");
  form.SetErrorStatusCaption("2 files could not be uploaded", "");
  form.SetAnalyzeProgressCaption("(indexing items: 40%)");
  form.SetAnalyzeProgressVisible(true);
  form.SetProcessingStatusCaption("Checking the files of the synchronised folder for changes made while away");
  form.SetProcessingStatusVisible(true);
  form.AnimateForm(true);
  SaveWidget(&form, file);
  // Stops the animation started for the picture before the form goes out of scope.
  form.AnimateForm(false);
}

BRELVO_SHOT("main", "idle") {
  TProgramFonts fonts;
  TMainForm form;
  Fill(form);
  // Replaces the "Synchronising" status that Fill has just set, so it has to come after Fill.
  form.SetSFolderStatusData(TLabelData{"All files are up to date", 0xFF1E7B34, ""});
  form.SetMoveProgressCaption("(3/10)");
  form.SetMoveProgressVisible(true);
  SaveWidget(&form, file);
}

BRELVO_SHOT("main", "file-menu") {
  // A file's pop-up menu, its pictures asked from the main window.
  TProgramFonts fonts;
  TMainForm form;
  form.SetTranslation();
  const TSyncMenuLang& t = Translation()->SyncMenuLang;
  TContextMenuManager manager;
  // The lambda holds the form by reference; the form is declared before the manager and so
  // outlives it. The handler is set before DoInit and the inserts, so it is there whenever a
  // picture is asked for.
  manager.FGetBitmapEvent = [&form](TContextMenuManager* sender, TMenuBitmap kind, QPixmap& bitmap, bool& has) {
    form.OnGetMenuBitmap(sender, kind, bitmap, has);
  };
  manager.DoInit();
  // Counts the items but not the separators, so CopyUrlToClip is 0, Help is 6 and Properties is 8.
  int id = 0;
  manager.InsertItem(id++, t.CopyUrlToClip, bmpCopyUrl);
  manager.InsertSeparator();
  manager.InsertItem(id++, t.SharingSecurity, bmpShared);
  manager.InsertItem(id++, t.GetLink, bmpLink);
  manager.InsertItem(id++, "Tweet it", bmpTwitter);
  manager.InsertItem(id++, "Share to facebook", bmpFacebook);
  manager.InsertSeparator();
  manager.InsertItem(id++, t.Get100GB, bmpPremium);
  manager.InsertItem(id++, t.Help, bmpHelp);
  manager.InsertSeparator();
  manager.InsertItem(id++, t.FileVersions, bmpFVersion);
  manager.InsertItem(id++, t.Properties, bmpProperties);
  SaveWidget(manager.ContextMenu.get(), file);
}
