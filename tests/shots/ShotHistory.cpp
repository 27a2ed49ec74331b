// The synchronisation history window: a page with a selected row, and empty.
#include <QListWidget>

#include "records/uSyncHistoryTask.h"
#include "tests/shots/Shots.h"
#include "windows/uSHistoryForm.h"

namespace {

// Builds a finished record in which only name, action, kind, optional text and minute vary. The
// optional text depends on the action: the rename passes "old notes.txt", the move "/Brelvo/Old".
// A minute of 59 gives 14:59:12, so it must stay within 0 to 59.
TSyncHistoryTask Entry(const char* name, TSyncHistoryTaskAction action, bool isFile, const char* opt, int minute) {
  TSyncHistoryTask t;
  t.name = name;
  t.Action = action;
  t.isFile = isFile;
  t.optionalStr = opt;
  t.directory = "/Brelvo/Docs";
  t.url = "https://brelvo.example/file/7/report.pdf?key=1";
  t.size = 1536000;
  t.Elapsed = 2400;
  t.computerName = "ann-laptop";
  t.TimeFinish = EncodeDateTime(2026, 12, 17, 14, minute, 12);
  return t;
}

}  // namespace

BRELVO_SHOT("history", "page") {
  auto* w = new TfSHistory();
  w->TEST_SkipShowFill();
  // Seven different actions, listed from the latest minute, 59, down to 31.
  const TSyncHistoryTask entries[] = {
      Entry("report.pdf", shtaUploaded, true, "", 59),
      Entry("notes.txt", shtaRenamedOld, true, "old notes.txt", 58),
      Entry("Photos", shtaAdded, false, "", 55),
      Entry("budget.xlsx", shtaDownloaded, true, "", 51),
      Entry("draft.docx", shtaDeleted, true, "", 47),
      Entry("Archive", shtaMoved, false, "/Brelvo/Old", 40),
      Entry("plan.odt", shtaUpdated, true, "/home/ann/plan.odt", 31),
  };
  // The action and time texts come from the controller, so the rows show its wording instead of
  // copies kept here.
  for (const auto& e : entries)
    w->AddHistoryRow({e.name, TSHistoryController::ActionText(e), TSHistoryController::TimeText(e), e.computerName});
  w->SetPaging(false, true, true, "1/3");
  SaveWidget(w, file);
  // Row 0 was added from entries[0], so the details have to be taken from that same entry.
  w->lvSHistory->setCurrentRow(0);
  w->ShowDetails(TSHistoryController::DetailRows(entries[0]), true);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("history", "empty") {
  auto* w = new TfSHistory();
  w->TEST_SkipShowFill();
  w->SetPaging(false, false, false, "1/1");
  SaveWidget(w, file);
  delete w;
}
