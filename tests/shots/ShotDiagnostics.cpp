// The log window, the thread statistics and the change-password sheet.
#include <QLineEdit>
#include <QListWidget>

#include "foundation/uObjects.h"
#include "tests/shots/Shots.h"
#include "texts/uTranslation.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uThreadStatForm.h"
#include "windows/uViewLogForm.h"

BRELVO_SHOT("log", "lines") {
  auto* w = new TfViewLog();
  w->TEST_SkipShowFill();
  std::vector<std::string> lines;
  // With i from 0 to 29 the minutes run from 10 to 39 and the item counts from 120 to 149, so the
  // time needs no zero padding and stays valid; more than 50 lines would pass minute 59.
  for (int i = 0; i < 30; ++i)
    lines.push_back("17.12.2026 14:" + std::to_string(10 + i) +
                    ":05|||[c]|||TSyncFolder.Analyze|||<no>|||<no>|||Analysis of /home/ann/Brelvo ended: " +
                    std::to_string(120 + i) + " items");
  lines.push_back("17.12.2026 14:09:58|||[c]|||<no>|||<no>|||<no>|||Params[1]: -password=***");
  lines.push_back("17.12.2026 14:09:58|||[c]|||<no>|||<no>|||<no>|||Run Brelvo");
  w->SetLines(lines);
  // Rows 1 and 2 must exist by now, because item() gives null for a missing row.
  w->lwLog->item(1)->setSelected(true);
  w->lwLog->item(2)->setSelected(true);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("log", "empty") {
  auto* w = new TfViewLog();
  w->TEST_SkipShowFill();
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("threads", "live") {
  // The counters are shared by the whole process, so they are raised before the window is built
  // and lowered by the same 2, 1 and 1 after the picture.
  ThreadCount().FillTaskList += 2;
  ThreadCount().RetryTask += 1;
  ThreadCount().CheckSiteHistory += 1;
  auto* w = new TfThreadStat();
  SaveWidget(w, file);
  ThreadCount().FillTaskList -= 2;
  ThreadCount().RetryTask -= 1;
  ThreadCount().CheckSiteHistory -= 1;
  delete w;
}

BRELVO_SHOT("threads", "none") {
  auto* w = new TfThreadStat();
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("password", "empty") {
  auto* w = new TfChangePassword();
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("password", "mismatch") {
  auto* w = new TfChangePassword();
  w->eCur->setText("secret");
  w->eNew->setText("one");
  w->eNewConf->setText("two");
  // Message and button state are set by hand, so the picture does not depend on the form comparing
  // "one" with "two".
  w->SetError(Translation()->ChangePasswordForm.confMismatch);
  w->SetOKEnabled(false);
  SaveWidget(w, file);
  delete w;
}
