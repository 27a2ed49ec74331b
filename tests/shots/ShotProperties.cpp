// The file and folder properties windows, filled as after their reads.
#include <QLabel>

#include "records/uMyItem.h"
#include "tests/shots/Shots.h"
#include "windows/uFilePropertiesForm.h"
#include "windows/uFolderPropertiesForm.h"
#include "windows/uWindowKit.h"

BRELVO_SHOT("properties", "file") {
  auto* w = new TFilePropertiesForm2();
  auto item = std::make_unique<TMyItem>();
  item->id = 42;
  item->name = "Holiday plans.txt";
  item->size = 48213;
  item->downloadCount = 3;
  item->date = EncodeDateTime(2026, 11, 4, 16, 20, 5);
  item->downloadLink = "https://brelvo.example/file/42/Holiday_plans.txt";
  // The item moves into the controller here and the local pointer becomes empty, so it is read
  // back through MyItem below.
  w->Controller().SetMyItem(std::move(item), "/home/ann/Brelvo/Docs");
  w->TEST_SkipShowFetch();
  // Calls the show step by hand, before the file's details arrive, which keeps the order of a real
  // opening.
  w->OnFormShow(*w->Controller().MyItem());
  RFilePropertiesInfo info;
  // The same id as the item's, so the details belong to the file on display.
  info.fileID = 42;
  info.Description.tags = "travel, summer";
  info.Description.description = "Where we go and when.";
  info.timesDownload = 3;
  info.lastDownloadTime = EncodeDateTime(2026, 12, 1, 9, 30, 0);
  w->OnGetFilePropertiesInfo(info);
  // The description and tags are opened after they have been filled, so the picture has both texts
  // in view.
  w->exDesc->SetExpanded(true);
  w->exTags->SetExpanded(true);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("properties", "file-error") {
  auto* w = new TFilePropertiesForm2();
  auto item = std::make_unique<TMyItem>();
  item->id = 42;
  item->name = "A rather long file name that does not fit the header of the window.pdf";
  item->size = 7340032;
  // No date, link or download count is set, since this shot is about the long name and the error.
  w->Controller().SetMyItem(std::move(item), "/home/ann/Brelvo");
  w->TEST_SkipShowFetch();
  w->OnFormShow(*w->Controller().MyItem());
  std::string error = "Unable to get file properties from server";
  // Takes the place of OnGetFilePropertiesInfo: the item is known, but its details could not be
  // read.
  w->OnSetError(error);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("properties", "folder") {
  auto* w = new TfFolderProperties();
  // Needs just a name, where the file window is given a whole item through its controller.
  w->TEST_SetItem("Team documents");
  w->SetDescriptionText("Contracts, minutes and the shared calendar of the team.");
  w->exName->SetExpanded(true);
  SaveWidget(w, file);
  delete w;
}
