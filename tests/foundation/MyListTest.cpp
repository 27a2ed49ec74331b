#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "foundation/uMyObjects.h"
#include "tests/support/RuntimeFixture.h"

namespace {

struct TTracked {
  explicit TTracked(std::atomic<int>* alive) : Alive(alive) { ++*Alive; }
  ~TTracked() { --*Alive; }
  std::atomic<int>* Alive;
};

// Another thread takes the list's lock and lets it go again.
std::future<void> LockFromAnotherThread(TMyList<int>& list) {
  return std::async(std::launch::async, [&list] {
    list.Lock();
    list.UnLock();
  });
}

bool ReadyWithin(std::future<void>& f, int ms) {
  return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

}  // namespace

TEST(MyList, DefaultPolicyIgnoresASecondAddOfTheSameReference) {
  TMyList<int> list;
  int a = 0, b = 0;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&b), 1);
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Remove(&b), 1);
  EXPECT_EQ(list.Remove(&b), -1);
}

TEST(MyList, AcceptPolicyTakesDuplicatesAndRemoveDropsThemAll) {
  TMyList<int> list;
  list.SetDuplicates(dupAccept);
  int a = 0;
  list.Add(&a);
  EXPECT_EQ(list.Add(&a), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Remove(&a), -1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(MyList, ErrorPolicyRaisesAndLeavesTheListWholeAndUnlocked) {
  TMyList<int> list;
  list.SetDuplicates(dupError);
  int a = 0;
  list.Add(&a);
  try {
    list.Add(&a);
    FAIL() << "no exception";
  } catch (const EMyListException& e) {
    EXPECT_STREQ(e.what(), "Add duplicate item to list");
  }
  EXPECT_EQ(list.Count(), 1);
  auto other = LockFromAnotherThread(list);
  EXPECT_TRUE(ReadyWithin(other, 5000));
}

TEST(MyList, IndexOutsideTheListRaisesTheListError) {
  TMyList<int> list;
  int a = 0;
  list.Add(&a);
  EXPECT_THROW(list.GetItems(1), EListError);
  EXPECT_THROW(list.GetItems(-1), EListError);
  EXPECT_THROW(list.Delete(3), EListError);
  EXPECT_THROW(list.SetItems(1, &a), EListError);
  EXPECT_EQ(list[0], &a);
  list.SetCount(3);  // new entries are empty
  EXPECT_EQ(list.GetItems(2), nullptr);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(RuntimeFixture, ClearLeavesTheObjectsAliveClearItemsFreesThem) {
  std::atomic<int> alive{0};
  TMyList<TTracked> list;
  for (int i = 0; i < 3; ++i) list.Add(new TTracked(&alive));
  std::vector<TTracked*> kept(list.List().begin(), list.List().end());
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(alive.load(), 3);

  for (auto* t : kept) list.Add(t);
  list.ClearItems();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(alive.load(), 0);
}

TEST(MyList, CopyToSkipsReferencesTheDestinationHoldsUnderItsPolicy) {
  TMyList<int> source, dest;
  int a = 0, b = 0, c = 0;
  source.Add(&a);
  source.Add(&b);
  source.Add(&c);
  dest.Add(&b);
  source.CopyTo(&dest);
  ASSERT_EQ(dest.Count(), 3);
  EXPECT_EQ(dest[0], &b);
  EXPECT_EQ(dest[1], &a);
  EXPECT_EQ(dest[2], &c);
  source.CopyTo(nullptr);  // nothing happens
}

namespace {
// From inside CopyTo, lets another thread try the source list's lock.
class TProbeList : public TMyList<int> {
 public:
  TMyList<int>* Source = nullptr;
  std::future<void> Probe;
  bool SourceFreeDuringAdd = false;
  int Add(int* item) override {
    Probe = LockFromAnotherThread(*Source);
    SourceFreeDuringAdd = ReadyWithin(Probe, 20);
    return TMyList<int>::Add(item);
  }
};
}  // namespace

TEST(MyList, CopyToHoldsTheSourceWhileAddingThroughTheDestination) {
  TMyList<int> source;
  TProbeList dest;
  dest.Source = &source;
  int a = 0;
  source.Add(&a);
  source.CopyTo(&dest);
  EXPECT_FALSE(dest.SourceFreeDuringAdd);
  // Once CopyTo has let go, the other thread gets the source.
  EXPECT_TRUE(ReadyWithin(dest.Probe, 5000));
  EXPECT_EQ(dest.Count(), 1);
}
