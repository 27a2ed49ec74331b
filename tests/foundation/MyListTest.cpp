/*
 * Pins down how two pointer lists behave: one that merely refers to its elements and one that owns
 * them and frees what leaves it. The duplicate policy of a list decides whether adding an address
 * it already holds is ignored, accepted or refused with an exception. Locking is probed from
 * outside, by a second thread that tries to take the lock within a time limit. Ownership is
 * measured by counting live objects, so a leak or a double release shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "foundation/uMyObjects.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Another thread takes the list's lock and lets it go again.
std::future<void> LockFromAnotherThread(TGuardedList<int, int*>& list) {
  // The async policy is needed because a deferred task would never report ready from a timed wait.
  // The returned future waits for the task when it is destroyed, so the list must outlive it and
  // its lock must be free by then.
  return std::async(std::launch::async, [&list] {
    list.Lock();
    list.UnLock();
  });
}

// Returns as soon as the task ends, so a long limit costs time just when the lock is stuck.
bool ReadyWithin(std::future<void>& f, int ms) {
  return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

}  // namespace

TEST(MyList, DefaultPolicyIgnoresASecondAddOfTheSameReference) {
  TMyRefList<int> list;
  int a = 0, b = 0;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&b), 1);
  // An ignored add returns the index the reference already has, so the caller gets a valid
  // position either way.
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Remove(&b), 1);
  EXPECT_EQ(list.Remove(&b), -1);
}

TEST(MyList, AcceptPolicyTakesDuplicatesAndRemoveDropsThemAll) {
  TMyRefList<int> list;
  list.SetDuplicates(dupAccept);
  int a = 0;
  list.Add(&a);
  EXPECT_EQ(list.Add(&a), 1);
  EXPECT_EQ(list.Count(), 2);
  // Under dupAccept the -1 does not mean that nothing was found: both entries are gone, as the
  // count shows.
  EXPECT_EQ(list.Remove(&a), -1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(MyList, ErrorPolicyRaisesAndLeavesTheListWholeAndUnlocked) {
  TMyRefList<int> list;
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
  // Asked from another thread, because a lock left behind by this one may not hold up its own
  // holder.
  auto other = LockFromAnotherThread(list);
  EXPECT_TRUE(ReadyWithin(other, 5000));
}

TEST(MyList, AddAllAppendsInOrderUnderEachPolicy) {
  int a = 0, b = 0, c = 0;
  struct Case {
    TDuplicates policy;
    std::vector<int*> held;  // after adding b, a, c to a list holding a
    bool raises;
  } cases[] = {{dupAccept, {&a, &b, &a, &c}, false},
               {dupIgnore, {&a, &b, &c}, false},
               {dupError, {&a, &b}, true}};
  for (const Case& k : cases) {
    TMyRefList<int> list;
    list.SetDuplicates(k.policy);
    list.Add(&a);
    bool raised = false;
    try {
      // Under dupError b goes in, the second a raises and c is never reached. What was appended
      // before the failure stays, which leaves a and b.
      list.AddAll({&b, &a, &c});
    } catch (const EMyListException&) {
      raised = true;
    }
    EXPECT_EQ(raised, k.raises) << k.policy;
    ASSERT_EQ(list.Count(), static_cast<int>(k.held.size())) << k.policy;
    for (size_t i = 0; i < k.held.size(); ++i) EXPECT_EQ(list[static_cast<int>(i)], k.held[i]) << k.policy;
    auto other = LockFromAnotherThread(list);
    EXPECT_TRUE(ReadyWithin(other, 30000)) << "the lock is left after " << k.policy;
  }
}

TEST(MyList, IndexOutsideTheListRaisesTheListError) {
  TMyRefList<int> list;
  int a = 0;
  list.Add(&a);
  EXPECT_THROW(list.GetItems(1), EListError);
  EXPECT_THROW(list.GetItems(-1), EListError);
  EXPECT_THROW(list.Delete(3), EListError);
  // Index 1 equals the count and is refused: SetItems replaces an entry and does not append one.
  EXPECT_THROW(list.SetItems(1, &a), EListError);
  EXPECT_EQ(list[0], &a);
  list.SetCount(3);  // new entries are empty
  EXPECT_EQ(list.GetItems(2), nullptr);
  // Delete hands back the removed reference, and the empty entries count like others, so three
  // become two.
  EXPECT_EQ(list.Delete(0), &a);
  EXPECT_EQ(list.Count(), 2);
}

TEST(MyList, CopyToSkipsReferencesTheDestinationHoldsUnderItsPolicy) {
  TMyRefList<int> source, dest;
  int a = 0, b = 0, c = 0;
  source.Add(&a);
  source.Add(&b);
  source.Add(&c);
  dest.Add(&b);
  // The destination already holds b at index 0 and ignores the second one, so the copied a and c
  // follow it and the order is b, a, c.
  source.CopyTo(&dest);
  ASSERT_EQ(dest.Count(), 3);
  EXPECT_EQ(dest[0], &b);
  EXPECT_EQ(dest[1], &a);
  EXPECT_EQ(dest[2], &c);
  source.CopyTo(nullptr);  // nothing happens
}

namespace {
// From inside CopyTo, lets another thread try the source list's lock.
class TProbeList : public TMyRefList<int> {
 public:
  TMyRefList<int>* Source = nullptr;
  // Kept as a member because destroying the future inside Add would wait for a lock that CopyTo
  // still holds, and neither side could go on.
  std::future<void> Probe;
  bool SourceFreeDuringAdd = false;
  int Add(int* item) override {
    Probe = LockFromAnotherThread(*Source);
    // This wait is expected to run out, so it is short.
    SourceFreeDuringAdd = ReadyWithin(Probe, 20);
    return TMyRefList<int>::Add(item);
  }
};
}  // namespace

TEST(MyList, CopyToHoldsTheSourceWhileAddingThroughTheDestination) {
  TMyRefList<int> source;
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

// ---- The owning list ---------------------------------------------------------------

namespace {

// Counts the live objects of a test.
struct TTracked {
  explicit TTracked(int* alive) : Alive(alive) { ++*Alive; }
  ~TTracked() { --*Alive; }
  // Borrowed from the test, so the counter must outlive the objects that point to it.
  int* Alive;
};

// A list of three tracked objects; `items` gets their addresses.
std::unique_ptr<TMyList<TTracked>> ThreeTracked(int& alive, std::vector<TTracked*>& items) {
  auto list = std::make_unique<TMyList<TTracked>>();
  for (int i = 0; i < 3; ++i) {
    auto t = std::make_unique<TTracked>(&alive);
    // The address is noted before the move, which leaves t empty.
    items.push_back(t.get());
    list->Add(std::move(t));
  }
  return list;
}

}  // namespace

TEST(MyList, WhatLeavesTheOwningListIsFreedUnlessHandedBack) {
  using TItems = std::vector<TTracked*>;
  using TKept = std::unique_ptr<TTracked>;
  // One operation on a fresh list of three objects. Entries left and objects freed need not add up
  // to three: SetItems with null frees one object but keeps its slot, giving 3 left and 1 freed.
  struct TCase {
    const char* what;
    std::function<void(TMyList<TTracked>&, const TItems&, TKept&)> act;
    int left;   // entries left in the list
    int freed;  // objects freed by the operation
  };
  const TCase cases[] = {
      {"Clear", [](auto& l, auto&, auto&) { l.Clear(); }, 0, 3},
      {"ClearItems", [](auto& l, auto&, auto&) { l.ClearItems(); }, 0, 3},
      {"Remove", [](auto& l, auto& items, auto&) { EXPECT_EQ(l.Remove(items[1]), 1); }, 2, 1},
      {"SetItems", [](auto& l, auto&, auto&) { l.SetItems(0, nullptr); }, 3, 1},
      {"a shorter SetCount", [](auto& l, auto&, auto&) { l.SetCount(1); }, 1, 2},
      {"Delete, the result dropped", [](auto& l, auto&, auto&) { l.Delete(2); }, 2, 1},
      {"Delete, the result kept",
       [](auto& l, auto& items, auto& kept) {
         kept = l.Delete(0);
         EXPECT_EQ(kept.get(), items[0]);
       },
       2, 0},
      {"Extract",
       [](auto& l, auto& items, auto& kept) {
         kept = l.Extract(items[2]);
         EXPECT_EQ(kept.get(), items[2]);
         EXPECT_EQ(l.Extract(items[2]), nullptr) << "no longer held";
       },
       2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the list and the kept object, so it still exists when their destructors
    // count down.
    int alive = 0;
    TItems items;
    TKept kept;
    auto list = ThreeTracked(alive, items);
    c.act(*list, items, kept);
    EXPECT_EQ(list->Count(), c.left);
    EXPECT_EQ(alive, 3 - c.freed);
    list.reset();
    // An object that was handed back survives the list and is freed when the kept pointer goes out
    // of scope.
    EXPECT_EQ(alive, kept ? 1 : 0) << "the list frees what it still holds when it goes";
  }
}

TEST(MyList, AnOwnedObjectAddedAgainIsHeldOnceAndFreedOnce) {
  for (TDuplicates policy : {dupIgnore, dupError}) {
    int alive = 0;
    {
      TMyList<TTracked> list;
      list.SetDuplicates(policy);
      auto t = std::make_unique<TTracked>(&alive);
      TTracked* raw = t.get();
      list.Add(std::move(t));
      // A second owner made by mistake: the list lets it go instead of freeing.
      if (policy == dupIgnore)
        EXPECT_EQ(list.Add(std::unique_ptr<TTracked>(raw)), 0);
      else
        EXPECT_THROW(list.Add(std::unique_ptr<TTracked>(raw)), EMyListException);
      EXPECT_EQ(list.Count(), 1);
      // If the second owner had freed the object, this would be 0 and the list would hold a
      // dangling pointer.
      EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0) << policy;
  }
}

TEST(MyList, AMovedListTakesTheElementsAndFreesWhatItHeldBefore) {
  int alive = 0;
  std::vector<TTracked*> items, others;
  auto source = ThreeTracked(alive, items);
  source->SetDuplicates(dupAccept);
  TMyList<TTracked> moved(std::move(*source));
  // The source is used after the move on purpose: it must be left as a valid empty list.
  EXPECT_EQ(source->Count(), 0);
  ASSERT_EQ(moved.Count(), 3);
  EXPECT_EQ(moved[1], items[1]);
  EXPECT_EQ(moved.Duplicates(), dupAccept);
  source.reset();
  EXPECT_EQ(alive, 3) << "the emptied source frees nothing";

  // Three more objects make six alive. The move assignment below frees these three, which brings
  // the count back to three.
  auto target = ThreeTracked(alive, others);
  *target = std::move(moved);
  EXPECT_EQ(alive, 3) << "the target's former elements are freed";
  EXPECT_EQ((*target)[0], items[0]);
  // This moves the pointer that owns the list, not the list itself; the reset then frees the last
  // three elements.
  source = std::move(target);
  source.reset();
  EXPECT_EQ(alive, 0);
}

namespace {
struct TFailingDestructor {
  explicit TFailingDestructor(int* alive) : Alive(alive) { ++*Alive; }
  // Destructors are noexcept by default, and throwing from one would then end the process. The
  // count drops before the throw, so a failing object still counts as gone.
  ~TFailingDestructor() noexcept(false) {
    --*Alive;
    throw TMyException("destructor failed");
  }
  int* Alive;
};
}  // namespace

TEST_F(RuntimeFixture, AFailingDestructorIsLoggedAndTheOtherElementsStillGo) {
  OpenLog();
  int alive = 0;
  TMyList<TFailingDestructor> list;
  for (int i = 0; i < 2; ++i) list.Add(std::make_unique<TFailingDestructor>(&alive));
  // Failures have to be caught element by element. A single catch around the whole loop would
  // leave the second object alive and log one line instead of two.
  EXPECT_NO_THROW(list.ClearItems());
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(CountLinesWith(LogLines(), "destructor failed"), 2u);
}
