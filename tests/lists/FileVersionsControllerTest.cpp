// The file versions' controller with a recording view against the
// stand-in: versions listed, deleted and restored, and the rows shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/uFileVersionsController.h"
#include "foundation/uMyProc.h"
#include "records/uMyItem.h"
#include "tests/lists/ListsFixture.h"

namespace {

// Stands in for the window: it keeps the rows, the busy flag and the number of fills, so a test
// can wait for a result and compare what would be shown.
class TVersionsView : public IFileVersionsForm {
 public:
  explicit TVersionsView(TFileVersionsController& c) : C(c) {}
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void Processing(bool v) override { Busy = v; }
  void FillFileVersions(const fileVersionEntityArray* versions) override {
    ++Fills;
    // The fixed "now" of 46000.5 makes the date of a row without a date of its own predictable;
    // the failed fetch is checked against it.
    Rows = C.BuildRows(versions, TDateTime(46000.5));
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> c;
    for (const auto& r : Rows) c.push_back(r.Caption + (r.Pictures ? " [x]" : ""));
    return c;
  }
  TFileVersionsController& C;
  std::vector<TFileVersionRow> Rows;
  bool Busy = false;
  int Fills = 0;
};

class FileVersionsControllerTest : public ListsFixture {
 protected:
  // A file with three stored versions ("v1".."v3" before "v4").
  void SetUp() override {
    ListsFixture::SetUp();
    FileId = FAccount->AddFile(FAccount->RootId(), "notes.txt", "v1");
    // Each update pushes the former content into the stored versions, so three updates leave three
    // versions and "v4---" as the current file, whose 5 bytes match the item's size below.
    for (const char* content : {"v2-", "v3--", "v4---"}) FAccount->Update(FileId, content);
    TMyItem item;
    item.id = FileId;
    item.name = "notes.txt";
    item.size = 5;
    C.SetMyItem(item);
    C.OnFormCreate(&View);
  }
  void TearDown() override {
    // The controller lets go of the view first; the base then waits for the workers and stops the
    // service.
    C.OnFormDestroy();
    ListsFixture::TearDown();
  }
  // `fills` counts from the creation of the view, not from the last call: 1 after opening, 2 after
  // an action that fetches again. The busy flag alone would not do, as it is also false before
  // anything has started.
  void WaitIdle(int fills) {
    ASSERT_TRUE(RunUntil([&] { return View.Fills >= fills && !View.Busy; }));
  }

  int64_t FileId = 0;
  TFileVersionsController C;
  // Declared after C because it keeps a reference to it.
  TVersionsView View{C};
};

TEST_F(FileVersionsControllerTest, ThreeVersionsShowFourRowsAndTheFileGetsItsDate) {
  C.OnFormShow();
  WaitIdle(1);
  EXPECT_EQ(View.Captions(), (std::vector<std::string>{"notes.txt (Current)", "notes.txt [x]", "notes.txt [x]",
                                                       "notes.txt [x]"}));
  // The item came without a date: the service's date dates the oldest version.
  EXPECT_NE(C.MyItem()->date, TDateTime{});
  EXPECT_EQ(View.Rows.back().Date, DateTimeToStr(C.MyItem()->date));
  EXPECT_FALSE(View.Rows[0].Date.empty());
}

TEST_F(FileVersionsControllerTest, DeletingFromTheSecondRowDeletesTheFirstEntry) {
  C.OnFormShow();
  WaitIdle(1);
  // Row 0 is the current file, so entry 0 of the versions is the second row. Its id is read before
  // the click, as the list is fetched anew afterwards.
  const int64_t first = (*C.FileVersions())[0]->versionFileId;
  FUi->Script(mrYes);
  C.OnDeleteVersionClick(0);
  WaitIdle(2);
  EXPECT_EQ(FAccount->Versions(FileId).size(), 2u);
  for (const auto& v : FAccount->Versions(FileId)) EXPECT_NE(v.Id, first);
  EXPECT_EQ(View.Rows.size(), 3u) << "the list was fetched again";
}

TEST_F(FileVersionsControllerTest, RestoreBringsTheVersionBackAndRefetches) {
  C.OnFormShow();
  WaitIdle(1);
  const int32_t version = (*C.FileVersions())[0]->version;
  // Taken before the restore, which changes the stored versions.
  const std::string md5 = FAccount->Versions(FileId)[0].Md5;
  FUi->Script(mrYes);
  C.OnRestoreVersionClick(0);
  WaitIdle(2);
  EXPECT_EQ(FAccount->Item(FileId)->Md5, md5) << "version " << version;
  bool sawRestore = false;
  for (const auto& r : FAccount->History()) sawRestore = sawRestore || (r.FileId == FileId && r.Operation == 2);
  EXPECT_TRUE(sawRestore);
}

TEST_F(FileVersionsControllerTest, NoStartsNothingAndABadIndexEndsTheBusyLook) {
  C.OnFormShow();
  WaitIdle(1);
  FUi->Script(mrNo);
  C.OnDeleteVersionClick(0);
  FUi->Script(mrNo);
  C.OnRestoreVersionClick(0);
  EXPECT_FALSE(View.Busy);
  FUi->Script(mrYes);
  // The valid entries are 0 to 2; even after a Yes, index 7 must leave no busy look and start no
  // deletion.
  C.OnDeleteVersionClick(7);
  EXPECT_FALSE(View.Busy);
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_EQ(FAccount->Versions(FileId).size(), 3u);
  EXPECT_EQ(View.Fills, 1);
}

TEST_F(FileVersionsControllerTest, FailedFetchShowsOnlyTheCurrentFileDatedNow) {
  FSoap.SetFault("getFileVersions", "Internal error");
  C.OnFormShow();
  WaitIdle(1);
  ASSERT_EQ(View.Rows.size(), 1u);
  EXPECT_EQ(View.Rows[0].Date, DateTimeToStr(TDateTime(46000.5)));
}

TEST_F(FileVersionsControllerTest, ResultAfterTheWindowWentIsDropped) {
  C.OnFormShow();
  // The main queue has not run since the window was shown, so the result can only arrive after
  // this. TearDown calls OnFormDestroy a second time, which the controller has to bear.
  C.OnFormDestroy();
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_EQ(View.Fills, 0);
}

}  // namespace
