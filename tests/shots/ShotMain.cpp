// The main window on its account page, with the folder's status and the
// status links.
#include "controllers/uMainController.h"
#include "tests/shots/Shots.h"
#include "windows/uMainForm.h"

namespace {

void Fill(TMainForm& form) {
  form.SetTranslation();
  form.ShowAccountStatus(true);
  form.SetSFolderStatusData(TLabelData{"Synchronising", 0xFF1E7B34, ""});
  form.SetSFolderLocationCaption("/home/user/Brelvo");
  form.SetAccountPageEnabled(true);
  form.ShowStatusPage();
}

}  // namespace

BRELVO_SHOT("main", "status") {
  TMainForm form;
  Fill(form);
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
  form.AnimateForm(false);
}

BRELVO_SHOT("main", "idle") {
  TMainForm form;
  Fill(form);
  form.SetSFolderStatusData(TLabelData{"All files are up to date", 0xFF1E7B34, ""});
  form.SetMoveProgressCaption("(3/10)");
  form.SetMoveProgressVisible(true);
  SaveWidget(&form, file);
}
