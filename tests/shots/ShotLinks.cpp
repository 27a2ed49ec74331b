// The links window, filled as after its fetches.
#include <QListWidget>

#include "tests/shots/Shots.h"
#include "windows/uLinksForm.h"

namespace {
const std::vector<std::string> kPlain = {
    "https://brelvo.example/file/8f3a2c1/Holiday%20plans.txt",
    "https://brelvo.example/file/5d0e7b4/sea.jpg",
    "https://brelvo.example/folder/c41a9e2/Team%20documents",
};
}  // namespace

BRELVO_SHOT("links", "plain") {
  auto* w = new TfLinks();
  // Called before SaveWidget, because that is what shows the window; the links then come from
  // kPlain.
  w->TEST_SkipShowFetch();
  w->FillPlainLinksView(kPlain);
  w->CheckCopyLabels();
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("links", "html-selected") {
  auto* w = new TfLinks();
  w->TEST_SkipShowFetch();
  w->FillPlainLinksView(kPlain);
  w->FillHTMLView({
      "<a href=\"https://brelvo.example/file/8f3a2c1/Holiday%20plans.txt\" target=_blank>Holiday plans.txt</a>",
      "<a href=\"https://brelvo.example/file/5d0e7b4/sea.jpg\" target=_blank><img "
      "src=\"https://brelvo.example/img/5d0e7b4/sea.jpg\" border=\"0\"></a>",
      "<a href=\"https://brelvo.example/folder/c41a9e2/Team%20documents\" target=_blank>Team documents</a>",
  });
  w->SetActivePageIndex(2);
  // Row 1 is the second entry, the sea.jpg picture link, so FillHTMLView must have run first. The
  // list index matches the page made active just above.
  w->Lists[2]->item(1)->setSelected(true);
  // Comes after the selection, so that the labels are checked with a row selected.
  w->CheckCopyLabels();
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("links", "direct-empty") {
  auto* w = new TfLinks();
  w->TEST_SkipShowFetch();
  // No Fill call comes before this, so the page is drawn without links.
  w->SetActivePageIndex(1);
  w->CheckCopyLabels();
  SaveWidget(w, file);
  delete w;
}
