#include "foundation/uHintManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/MainThread.h"

namespace {

THintItemPtr Item(THintTypeEx type, const std::string& msg) {
  auto item = std::make_shared<TBaseHintItem>(type);
  item->FMsg = msg;
  return item;
}

void Fill(THintList& list, int n) {
  for (int i = 0; i < n; ++i) list.Add(Item(htInfo, std::to_string(i)));
}

std::vector<std::string> Msgs(const THintList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetItem(i)->FMsg);
  return out;
}

struct HintQueueTest : ::testing::Test {
  void SetUp() override { platform::InitMainThread(); }
};

TEST_F(HintQueueTest, ItemStatesFollowTheirWay) {
  THintList queue, shown;
  auto item = Item(htError, "a");
  EXPECT_EQ(hsNone, item->State());
  EXPECT_EQ(4294967295u, item->FViewMaxTimeout);
  queue.Add(item);
  EXPECT_EQ(hsNew, item->State());
  ASSERT_EQ(item, queue.GetNextItem());
  EXPECT_EQ(hsInQueue, item->State());
  shown.Add(item);
  int views = 0, hides = 0;
  item->FOnView = [&](TBaseHintItem& i) { views += &i == item.get(); };
  item->FOnHide = [&](TBaseHintItem&) { ++hides; };
  item->View();
  EXPECT_EQ(hsView, item->State());
  item->Hide();
  EXPECT_EQ(hsViewed, item->State());
  shown.Clear(true);
  EXPECT_EQ(hsRemoved, item->State());
  EXPECT_EQ(1, views);
  EXPECT_EQ(1, hides);
}

TEST_F(HintQueueTest, TakingWithLimits) {
  struct Case {
    int queued, limit;
    bool result;
    std::vector<std::string> taken;
    int left;
  };
  const Case cases[] = {
      {5, 0, true, {"0", "1", "2", "3", "4"}, 0},
      {5, -1, true, {"0", "1", "2", "3", "4"}, 0},
      {5, 2, true, {"0", "1"}, 3},
      {2, 5, true, {"0", "1"}, 0},
      {0, 0, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued, limit " << c.limit);
    THintList queue, target;
    auto stale = Item(htInfo, "stale");
    target.Add(stale);
    Fill(queue, c.queued);
    EXPECT_EQ(c.result, queue.GetNextItems(target, c.limit));
    EXPECT_EQ(c.taken, Msgs(target));
    EXPECT_EQ(c.left, queue.GetCount());
    EXPECT_EQ(hsRemoved, stale->State()) << "the target is cleared with freeing";
  }
}

TEST_F(HintQueueTest, CursorTable) {
  struct Case {
    int count;
    int moveTo;  // -1: leave the cursor; 0: First; 1: Last
    int cur;
    bool hasNext, hasPrev;
  };
  const Case cases[] = {
      {0, -1, -1, false, false}, {0, 0, -1, false, false}, {1, 0, 0, false, false},
      {3, 0, 0, true, false},    {3, 1, 2, false, true},   {2, -1, -1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, move " << c.moveTo);
    THintList list;
    Fill(list, c.count);
    if (c.moveTo == 0) list.First();
    if (c.moveTo == 1) list.Last();
    EXPECT_EQ(c.cur, list.CurIdx());
    EXPECT_EQ(c.hasNext, list.HasNext());
    EXPECT_EQ(c.hasPrev, list.HasPrev());
  }
}

TEST_F(HintQueueTest, PagingAndDelete) {
  THintList list;
  Fill(list, 3);
  EXPECT_EQ(nullptr, list.Current());
  EXPECT_EQ("0", list.Next(true)->FMsg);
  EXPECT_EQ("1", list.Next(false)->FMsg);
  EXPECT_EQ(0, list.CurIdx()) << "a peek leaves the cursor";
  EXPECT_EQ("1", list.Next(true)->FMsg);
  EXPECT_EQ("2", list.Next(true)->FMsg);
  EXPECT_EQ(nullptr, list.Next(true));
  EXPECT_EQ("1", list.Prev(true)->FMsg);
  EXPECT_EQ("1", list.Current()->FMsg);

  for (int bad : {-1, 3}) {
    EXPECT_FALSE(list.Delete(bad, true));
    EXPECT_EQ(-1, list.CurIdx()) << "the cursor is reset even when nothing goes";
    EXPECT_EQ(3, list.GetCount());
  }
  auto middle = list.GetItem(1);
  EXPECT_TRUE(list.Delete(1, false));
  EXPECT_EQ((std::vector<std::string>{"0", "2"}), Msgs(list));
  EXPECT_NE(hsRemoved, middle->State());
}

TEST_F(HintQueueTest, ManagerKeepsTypesApartAndCountsThem) {
  THintManager manager;
  manager.AddHint("w1", "", htWarning);
  manager.AddHint("e1", "", htError);
  manager.AddHint("i1", "", htInfo);
  manager.AddHint("e2", "Head", htError);
  auto scr = manager.AddScrInfoHint("Saved", "/home/u/Shots/a b.png", "/tmp/p.png");
  EXPECT_EQ("a b.png", scr->FMsg);
  EXPECT_EQ(2000u, scr->FViewMinTimeout);
  EXPECT_EQ(10000u, scr->FViewMaxTimeout);

  TGroupListInfo info{};
  EXPECT_EQ(5, manager.GetHintsInfo(info));
  EXPECT_EQ((TGroupListInfo{2, 0, 1, 1, 1, 0}), info);

  THintList taken;
  EXPECT_TRUE(manager.GetHints(htError, taken, 0));
  EXPECT_EQ((std::vector<std::string>{"e1", "e2"}), Msgs(taken));
  EXPECT_FALSE(manager.GetHints(htErrorPermission, taken, 0));
  EXPECT_EQ(0, taken.GetCount());

  // The plain reader takes the oldest of any type.
  RHintItem hint;
  ASSERT_TRUE(manager.GetHint(hint));
  EXPECT_EQ("w1", hint.Mess);
  ASSERT_TRUE(manager.GetHint(hint));
  EXPECT_EQ("i1", hint.Mess);
}

TEST_F(HintQueueTest, FullTypeDropsItsOldestOnly) {
  THintManager manager;
  manager.AddHint("info", "", htInfo);
  for (int i = 0; i < THintManager::kMaxPerType + 3; ++i) manager.AddHint(std::to_string(i), "", htError);
  TGroupListInfo info{};
  manager.GetHintsInfo(info);
  EXPECT_EQ(THintManager::kMaxPerType, info[htError]);
  EXPECT_EQ(1, info[htInfo]);
  EXPECT_EQ(3u, manager.Dropped());
  THintList taken;
  manager.GetHints(htError, taken, 1);
  EXPECT_EQ("3", taken.GetItem(0)->FMsg);
}

TEST_F(HintQueueTest, NotificationWaitsForEndUpdate) {
  THintManager manager;
  int calls = 0;
  manager.SetOnNotifyUpdate([&](THintManager&) { ++calls; });
  manager.AddHint("a", "", htInfo);
  EXPECT_EQ(1, calls) << "on the main thread it runs at once";
  manager.BeginUpdate();
  manager.BeginUpdate();
  manager.AddHint("b", "", htInfo);
  manager.EndUpdate();
  EXPECT_EQ(1, calls);
  manager.EndUpdate();
  EXPECT_EQ(2, calls);
  manager.SetOnNotifyUpdate(nullptr);
}

// Eight workers flood the manager while the main thread does not run its
// queue: none of them waits for it, nothing is lost beyond the bound, and the
// main thread hears of it once it looks.
TEST_F(HintQueueTest, FloodFromEightThreads) {
  THintManager manager;
  int calls = 0;
  manager.SetOnNotifyUpdate([&](THintManager&) { ++calls; });
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&manager, t] {
      for (int i = 0; i < 1250; ++i)
        manager.AddHint(std::to_string(t) + ":" + std::to_string(i), "", static_cast<THintTypeEx>((t + i) % 6));
    });
  for (auto& w : workers) w.join();  // would hang if a producer waited for us

  TGroupListInfo info{};
  EXPECT_EQ(6 * THintManager::kMaxPerType, manager.GetHintsInfo(info));
  EXPECT_EQ(10000u - 6 * THintManager::kMaxPerType, manager.Dropped());
  // Each type keeps its newest, in order per producer.
  for (int type = 0; type < kHintTypeCount; ++type) {
    THintList taken;
    manager.GetHints(static_cast<THintTypeEx>(type), taken, 0);
    std::vector<int> last(8, -1);
    for (int i = 0; i < taken.GetCount(); ++i) {
      const std::string& m = taken.GetItem(i)->FMsg;
      const int t = m[0] - '0', n = std::stoi(m.substr(2));
      EXPECT_GT(n, last[t]);
      last[t] = n;
    }
  }
  EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return calls > 0; }, 5000));
  manager.SetOnNotifyUpdate(nullptr);
}

}  // namespace
