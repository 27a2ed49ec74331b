// The recycle bin's controller with a recording view against the stand-in's
// account: pages, restore, final deletion, emptying, and a window closed
// while its worker runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controllers/uRecycleController.h"
#include "foundation/uMyProc.h"
#include "records/uMyItem.h"
#include "tests/lists/ListsFixture.h"

namespace {

// Shows the controller's page as the window does, and records the rest.
class TRecycleView : public IRecycleForm {
 public:
  explicit TRecycleView(TRecycleController& c) : C(c) {}
  void Close() override { ++Closed; }
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void DoRefresh() override {}
  void Processing(bool v) override { Busy = v; }
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  int GetItemsCount() override { return static_cast<int>(Rows.size()); }
  int GetSelectedCount() override { return static_cast<int>(Selected.size()); }
  bool IsProcessingVisible() override { return Busy; }
  void SetLeftEnable(bool v) override { Left = v; }
  void SetRightEnable(bool v) override { Right = v; }
  // Gives null for an index outside the page, and with checkSelected also for a row that is not
  // selected.
  TMyItem* GetMyItemFromList(int i, bool checkSelected) override {
    if (i < 0 || i >= static_cast<int>(Rows.size())) return nullptr;
    if (checkSelected && !Selected.count(i)) return nullptr;
    return Rows[i];
  }
  void SetErrorVisible(bool v) override { Error = v; }
  // Copies the page from Start up to, but not including, Stop, cut at the end of the list: the
  // fifth page of 250 items holds 200 to 249. The selection is dropped because its indexes belong
  // to the old rows, so a test has to select again after each update.
  void DoUpdateList() override {
    Rows.clear();
    Selected.clear();
    for (int i = C.Start; i < C.Stop && i < static_cast<int>(C.SortList.size()); ++i) Rows.push_back(C.SortList[i].Item);
  }
  // Pages count from 1: at 1 of 5 only Right is enabled, at 5 of 5 only Left, and at 1 of 1
  // neither. DeleteAll follows the whole list, not the page shown.
  void SetButtonEnabled(int cur, int cnt) override {
    Label = std::to_string(cur) + "/" + std::to_string(cnt);
    Right = cur < cnt;
    Left = cur > 1;
    DeleteAll = !C.List.empty();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (TMyItem* i : Rows) n.push_back(i->name);
    return n;
  }

  TRecycleController& C;
  // Pointers taken from the controller's SortList; the view frees none of them, and they are
  // renewed by DoUpdateList.
  std::vector<TMyItem*> Rows;
  std::set<int> Selected;
  bool Busy = false, Left = false, Right = false, Error = false, DeleteAll = false;
  std::string Label;
  int Closed = 0;
};

class RecycleControllerTest : public ListsFixture {
 protected:
  // Files "f000".."f<n-1>" put in the bin; their ids in name order.
  std::vector<int64_t> SeedBin(int n) {
    std::vector<int64_t> ids;
    char name[16];
    for (int i = 0; i < n; ++i) {
      // The zero padding makes the order of names the order of creation up to 1000 files, so
      // ids[i] belongs to the i-th name.
      std::snprintf(name, sizeof name, "f%03d", i);
      ids.push_back(FAccount->AddFile(FAccount->RootId(), name, "x"));
      FAccount->Delete(ids.back());
    }
    return ids;
  }
  void Open() {
    C.OnFormCreate(&View);
    C.OnFormShow();
    // Waiting on Busy alone relies on OnFormShow having set it before returning.
    ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  }

  TRecycleController C;
  TRecycleView View{C};
};

TEST_F(RecycleControllerTest, TwoHundredFiftyItemsArePagedByFifty) {
  SeedBin(250);
  Open();
  EXPECT_EQ(C.List.size(), 250u);
  EXPECT_EQ(View.Label, "1/5");
  EXPECT_FALSE(View.Left);
  EXPECT_TRUE(View.Right);
  EXPECT_EQ(View.Rows.size(), 50u);
  EXPECT_EQ(View.Names().front(), "f000");

  // Four steps lead from page 1 to page 5. Nothing is awaited, since paging only shows another
  // part of the list already fetched.
  for (int page = 2; page <= 5; ++page) C.GoRight();
  EXPECT_EQ(View.Label, "5/5");
  EXPECT_FALSE(View.Right);
  EXPECT_TRUE(View.Left);
  EXPECT_EQ(View.Names().front(), "f200");
  EXPECT_EQ(View.Names().back(), "f249");

  C.Refresh();
  ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  EXPECT_EQ(View.Label, "1/5") << "refresh returns to the first page";
}

TEST_F(RecycleControllerTest, NamesSortWithoutRegardToCase) {
  // Ordered by bytes these would come as A, C, a2, b, so the expected order holds only if case is
  // ignored.
  for (const char* n : {"b", "A", "a2", "C"}) FAccount->Delete(FAccount->AddFile(FAccount->RootId(), n, "x"));
  Open();
  EXPECT_EQ(View.Names(), (std::vector<std::string>{"A", "a2", "b", "C"}));
}

TEST_F(RecycleControllerTest, RestoreTakesTheChosenItemsOutOfTheBin) {
  const auto ids = SeedBin(3);
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "dir");
  FAccount->Delete(folder);
  Open();
  ASSERT_EQ(View.Names(), (std::vector<std::string>{"dir", "f000", "f001", "f002"}));

  // Rows 0 and 2 are "dir" and "f001", a folder and a file, so both kinds are restored in one go;
  // "f001" is ids[1].
  View.Selected = {0, 2};
  FUi->Script(mrYes);
  C.Restore();
  // The rows leave at once, before the service answered.
  EXPECT_EQ(View.Names(), (std::vector<std::string>{"f000", "f002"}));
  ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  EXPECT_FALSE(FAccount->Item(folder)->Removed);
  EXPECT_FALSE(FAccount->Item(ids[1])->Removed);
  EXPECT_TRUE(FAccount->Item(ids[0])->Removed);
  EXPECT_EQ(C.List.size(), 2u);
}

TEST_F(RecycleControllerTest, FinalDeletionDropsOnlyWhatTheServiceDeleted) {
  const auto ids = SeedBin(2);
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "dir");
  FAccount->Delete(folder);
  Open();
  ASSERT_EQ(View.Names(), (std::vector<std::string>{"dir", "f000", "f001"}));
  // Files cannot be deleted for good just now: the file stays in the window.
  FSoap.SetFault("deleteFileFinal", "Internal error");
  // Selects "dir" and "f000". Only the deletion of files fails, so one action has both a success
  // and a failure, and just the folder may leave the list.
  View.Selected = {0, 1};
  FUi->Script(mrYes);
  C.Delete();
  ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  EXPECT_EQ(View.Names(), (std::vector<std::string>{"f000", "f001"}));
  // An item in the bin still exists with Removed set; one deleted for good has no value at all.
  EXPECT_FALSE(FAccount->Item(folder).has_value());
  EXPECT_TRUE(FAccount->Item(ids[0]).has_value());

  FSoap.ClearReplies();
  // The update of the list cleared the selection. Row 1 is now "f001", as "dir" has gone.
  View.Selected = {1};
  FUi->Script(mrYes);
  C.Delete();
  ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  EXPECT_EQ(View.Names(), (std::vector<std::string>{"f000"}));
  EXPECT_FALSE(FAccount->Item(ids[1]).has_value());
}

TEST_F(RecycleControllerTest, EmptyingTheBinRefetchesOnTheFirstPage) {
  // 120 items make pages of 50, 50 and 20, so two steps to the right reach the last one.
  SeedBin(120);
  Open();
  C.GoRight();
  C.GoRight();
  ASSERT_EQ(View.Label, "3/3");
  FUi->Script(mrYes);
  C.DeleteAll();
  // Both conditions are awaited, so that the checks below see the emptied list and not a state on
  // the way there.
  ASSERT_TRUE(RunUntil([&] { return !View.Busy && C.List.empty(); }));
  // An empty bin still counts as one page, and the window is back from page 3.
  EXPECT_EQ(View.Label, "1/1");
  EXPECT_FALSE(View.DeleteAll);
  EXPECT_TRUE(FAccount->Children(FAccount->RootId()).empty());
}

TEST_F(RecycleControllerTest, AnsweringNoChangesNothing) {
  const auto ids = SeedBin(2);
  Open();
  View.Selected = {0};
  for (auto act : {&TRecycleController::Delete, &TRecycleController::Restore, &TRecycleController::DeleteAll}) {
    // The answer is scripted anew for each action, before the call that asks the question.
    FUi->Script(mrNo);
    (C.*act)();
    EXPECT_FALSE(View.Busy);
  }
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_TRUE(FAccount->Item(ids[0])->Removed);
  EXPECT_TRUE(FAccount->Item(ids[1])->Removed);
  EXPECT_EQ(View.Rows.size(), 2u);
}

TEST_F(RecycleControllerTest, FailedFetchKeepsThePageAndShowsTheError) {
  SeedBin(2);
  Open();
  // Set only after a good first fetch, so there are two rows to keep when the second one fails.
  FSoap.SetFault("getRecycleBinItems", "Internal error");
  C.Refresh();
  ASSERT_TRUE(RunUntil([&] { return !View.Busy; }));
  EXPECT_TRUE(View.Error);
  EXPECT_EQ(View.Rows.size(), 2u);
  // Starts as false, so the check passes only if the controller itself allows the closing.
  bool canClose = false;
  C.OnCloseQuery(canClose);
  EXPECT_TRUE(canClose);
}

TEST(RecycleControllerLife, BusyWindowRefusesToClose) {
  TRecycleController c;
  TRecycleView view(c);
  c.OnFormCreate(&view);
  // Set by hand and reported through IsProcessingVisible, so the refusal can be tested without a
  // worker or a service.
  view.Busy = true;
  bool canClose = true;
  c.OnCloseQuery(canClose);
  EXPECT_FALSE(canClose);
}

TEST_F(RecycleControllerTest, WindowDestroyedWhileFetchingDropsTheLateList) {
  SeedBin(5);
  // A controller of its own, apart from the fixture's, so that the test can destroy it while the
  // fetch is under way.
  auto c = std::make_unique<TRecycleController>();
  TRecycleView view(*c);
  c->OnFormCreate(&view);
  c->OnFormShow();
  c->OnClose();
  c->OnFormDestroy();
  // From here the view's reference to the controller is dangling: a late DoUpdateList would read a
  // destroyed object. The main queue is not run between OnFormShow and this line, so the result
  // cannot be delivered earlier.
  c.reset();
  // The fetch's result reaches the main thread only now, after the window
  // went: it finds no controller and nothing reaches the view.
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_TRUE(view.Rows.empty());
}

}  // namespace
