// The list windows: tasks, recycle bin and file versions, with rows.
#include <QListWidget>

#include <memory>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uFileType.h"
#include "records/uMyItem.h"
#include "tests/shots/Shots.h"
#include "texts/uTranslation.h"
#include "windows/uFileVersionsForm.h"
#include "windows/uRecycleForm.h"
#include "windows/uTasksForm.h"

namespace {

// Builds one task row from plain strings. IsError is derived from the picture and the two last
// columns: "locked.docx" has tpError with an empty percent and speed, so it becomes true, while
// "archive.zip" has tpError but a text in the speed column, so it stays false.
TTaskRow Row(const char* name, const char* size, const char* percent, const char* speed, TTaskPicture p) {
  TTaskRow r;
  r.IsError = p == tpError && !*percent && !*speed;
  r.Text = name;
  r.Size = size;
  r.Percent = percent;
  r.Speed = speed;
  r.Picture = p;
  return r;
}

}  // namespace

BRELVO_SHOT("tasks", "active") {
  TfTasks w;
  // Cleared before SaveWidget shows the window, so that showing it does not replace the rows
  // filled in here.
  w.FillOnShow = false;
  w.SetAction(shtaDownloaded);
  auto t = Translation();
  std::vector<TTaskRow> rows = {
      Row("Holiday video.mp4", "812.4 MB", "37 %", "812.5 KB/sec", tpUpload),
      Row("Quarterly report.pdf", "2.3 MB", "81 %", "512.0 KB/sec", tpDownload),
      Row("photo-0042.jpg", "4.1 MB", "100%", t->ProcessingStatus.checkingMD5.c_str(), tpBusy),
      Row("notes.txt", "12 KB", "", t->ProcessingStatus.starting.c_str(), tpBusy),
      Row("Budget 2027.xlsx", "96 KB", "", "", tpWaiting),
      Row("archive.zip", "1.2 GB", "", t->TaskHint.Error.c_str(), tpError),
  };
  // A closing row that carries just the More flag; it skips Row because it has no name, size or
  // picture to give.
  TTaskRow more;
  more.More = true;
  rows.push_back(more);
  w.Logic().FillList(rows);
  SaveWidget(&w, file);
}

BRELVO_SHOT("tasks", "errors") {
  TfTasks w;
  w.FillOnShow = false;
  w.SetAction(shtaNone);
  auto t = Translation();
  w.Logic().FillList({
      Row("Big film.mkv", (t->Errors.uploadFileLarge + ". " + t->STaskPropertiesForm.buyPremium).c_str(), "", "",
          tpError),
      Row("locked.docx", "Access denied", "", "", tpError),
      Row("draft?.txt", "The name holds a character the service refuses", "", "", tpError),
  });
  SaveWidget(&w, file);
}

namespace {

// Makes n items by cycling through eight names, with values computed from the index so that
// repeated runs give the same picture.
std::vector<std::unique_ptr<TMyItem>> BinItems(int n) {
  // Static because the items keep pointers obtained from it and are used after this function has
  // returned.
  static TFileTypesList types;
  const char* names[] = {"Invoice March.pdf", "old photos", "Presentation.pptx", "song.mp3", "Backup",
                         "letter.docx",       "clip.mov",   "readme.txt"};
  std::vector<std::unique_ptr<TMyItem>> items;
  for (int i = 0; i < n; ++i) {
    auto item = std::make_unique<TMyItem>();
    item->id = i + 1;
    const std::string n2 = names[i % 8];
    const size_t dot = n2.rfind('.');
    // From the second round on, the round number goes before the extension: index 8 gives "Invoice
    // March 1.pdf" and index 9, which has no dot, gives "old photos 1".
    const std::string suffix = i >= 8 ? " " + std::to_string(i / 8) : "";
    item->name = dot == std::string::npos ? n2 + suffix : n2.substr(0, dot) + suffix + n2.substr(dot);
    // Places 1 and 4 of the names, "old photos" and "Backup", are the folders. Reordering the
    // names means changing these two numbers as well.
    item->isFile = i % 8 != 1 && i % 8 != 4;
    if (item->isFile && dot != std::string::npos) item->fileType = &types.GetTypeByExt(n2.substr(dot));
    // Scatters the file sizes between 13000 and 5012000: index 2 gives 15838 % 5000 + 13 = 851, so
    // 851000. Folders get 0.
    item->size = item->isFile ? 1000LL * (i * 7919 % 5000 + 13) : 0;
    item->downloadCount = i % 5;
    item->date = TDateTime(46000 + i * 0.37);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

BRELVO_SHOT("recycle", "items") {
  auto* w = new TfRecycle();
  w->FetchOnShow = false;
  // The list is handed over by unique_ptr, so the window's controller owns the 120 items from here
  // on.
  w->Controller().FillLV(std::make_unique<std::vector<std::unique_ptr<TMyItem>>>(BinItems(120)), false);
  w->lvRecycle->item(2)->setSelected(true);
  w->lvRecycle->item(3)->setSelected(true);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("recycle", "empty-error") {
  auto* w = new TfRecycle();
  w->FetchOnShow = false;
  // A null list together with true stands for a read that failed, unlike a list with no items in
  // it.
  w->Controller().FillLV(nullptr, true);
  SaveWidget(w, file);
  delete w;
}

namespace {

// Both ids are 100 + n, so version 3 has id 103, and originalFileId repeats the id that Report
// gives its item.
std::unique_ptr<fileVersionEntity> Version(int n, int64_t size, double day) {
  auto v = std::make_unique<fileVersionEntity>();
  v->id = v->versionFileId = 100 + n;
  v->originalFileId = 7;
  v->name_ = "Quarterly report.pdf";
  v->fileSize = size;
  v->version = n;
  v->uploadTime = TXSDateTime::FromUTC(TDateTime(day));
  return v;
}

const TMyItem& Report() {
  // Static, so the returned reference stays valid after the call; later calls write the same
  // values again.
  static TMyItem item;
  item.id = 7;
  item.name = "Quarterly report.pdf";
  item.size = 2411724;
  item.date = TDateTime(45990.4);
  return item;
}

}  // namespace

BRELVO_SHOT("versions", "list") {
  auto* w = new TFileVersionsForm();
  w->FetchOnShow = false;
  w->SetMyItem(Report());
  fileVersionEntityArray versions;
  versions.push_back(Version(3, 2398110, 46003.6));
  versions.push_back(Version(2, 2212004, 45998.45));
  versions.push_back(Version(1, 1980331, 45994.7));
  w->FillFileVersions(&versions);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("versions", "failed") {
  auto* w = new TFileVersionsForm();
  w->FetchOnShow = false;
  w->SetMyItem(Report());
  // Null in place of an array gives the failed state; the item is still set first, as in the list
  // shot.
  w->FillFileVersions(nullptr);
  SaveWidget(w, file);
  delete w;
}
