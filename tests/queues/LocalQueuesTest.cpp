// The badge and read-only queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop/uMacOverlayIcon.h"
#include "model/uZQueue.h"
#include "platform/Clock.h"
#include "service/uDesktop.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Everything the badge worker asks of the badge service, one line each.
class TRecordingIcons : public IOverlayIcon {
 public:
  // The helpers only keep the reference to this object here and use it later, so passing it before
  // construction has finished does no harm.
  TRecordingIcons() : FDB(*this), FUpdate(*this), FError(*this), FEnable(*this) {}

  // Returns a copy made under the lock, because the worker may add lines while a test goes through
  // the log.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(FLock);
    return FLog;
  }
  // Compares whole lines, so "repaint" does not also count the "paint" lines.
  size_t Count(const std::string& line) {
    auto l = Log();
    return static_cast<size_t>(std::count(l.begin(), l.end(), line));
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> g(FLock);
    FLog.push_back(line);
  }

  void AddToIconsList(const std::string& path) override { Add("paint " + path); }
  void UpdateIconsList() override { Add("repaint"); }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  bool GetUpdateAll() override { return false; }
  void SetUpdateAll(bool) override {}
  void UpdateShell(const std::string&, bool, bool) override {}
  void UpdateShellItemsInOpenFolder(const std::string&) override {}
  void ResetShellDirItems(const std::string&) override {}
  TDBOverIcon* GetDB() override { return &FDB; }
  TFolderPath* GetFolderPath() override { return nullptr; }  // not the queue's
  TStatusUpdate* GetSUpdate() override { return &FUpdate; }
  TStatusError* GetSError() override { return &FError; }
  TStatusEnable* GetSEnable() override { return &FEnable; }

 private:
  // Writes the transaction borders into the same log as the changes, so a test can see which
  // changes fell inside which transaction.
  struct TDB : TDBOverIcon {
    explicit TDB(TRecordingIcons& o) : Owner(o) {}
    void BeginTransaction() override { Owner.Add("begin"); }
    void EndTransaction() override { Owner.Add("commit"); }
    TRecordingIcons& Owner;
  };
  // Each flag that is set adds a word, so a word that is absent from the line means false. For
  // example "busy+ /s/a parents" was added with its parents, but without update or recursive.
  struct TUpdate : TStatusUpdate {
    explicit TUpdate(TRecordingIcons& o) : Owner(o) {}
    void Add(const std::string& p, TSyncFolder*, bool addParent, bool toUpdate, bool recursive) override {
      Owner.Add("busy+ " + p + (addParent ? " parents" : "") + (toUpdate ? " update" : "") +
                (recursive ? " recursive" : ""));
    }
    void Delete(const std::string& p, bool toUpdate) override {
      Owner.Add("busy- " + p + (toUpdate ? " update" : ""));
    }
    TRecordingIcons& Owner;
  };
  // Path and text are split by a bar, so a line that ends in the bar, such as "error+ /s/new|",
  // shows an empty text.
  struct TError : TStatusError {
    explicit TError(TRecordingIcons& o) : Owner(o) {}
    void Add(const std::string& p, const std::string& hint, bool, TSyncFolder*) override {
      Owner.Add("error+ " + p + "|" + hint);
    }
    void Delete(const std::string& p, TSyncFolder*) override { Owner.Add("error- " + p); }
    TRecordingIcons& Owner;
  };
  struct TEnable : TStatusEnable {
    explicit TEnable(TRecordingIcons& o) : Owner(o) {}
    // The second argument is not logged, so the reason given for an exclusion cannot be checked
    // from these lines.
    void Add(const std::string& p, const std::string&) override { Owner.Add("off+ " + p); }
    void Delete(const std::string& p) override { Owner.Add("off- " + p); }
    TRecordingIcons& Owner;
  };

  // Declared before the helpers, which write through Add, so the lock and the log are built before
  // them and destroyed after them.
  std::mutex FLock;
  std::vector<std::string> FLog;  // guarded by FLock
  TDB FDB;
  TUpdate FUpdate;
  TError FError;
  TEnable FEnable;
};

class LocalQueuesTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    Desktop().SetLoggedIn(true);
    // Shared between the fixture and the shell icon, so the log can still be read after a queue
    // and its worker have gone.
    FIcons = std::make_shared<TRecordingIcons>();
    Desktop().ShellIcon = std::make_unique<TShellIcon>();
    Desktop().ShellIcon->ShareMem = FIcons;
  }
  void TearDown() override {
    // The hook set by a test captures that test's local variables by reference, so it must not
    // stay installed after the test.
    TAttribQueueThread::TEST_SetFileHook(nullptr);
    RuntimeFixture::TearDown();
  }


  platform::TScopedFakeClock FClock;
  std::shared_ptr<TRecordingIcons> FIcons;
};

TEST_F(LocalQueuesTest, ABurstOfBadgeChangesIsWrittenInTransactionsOfFiftyOne) {
  auto queue = std::make_unique<TIconQueueMan>();
  // Queued while the worker sleeps, so that one pass takes them all.
  for (int i = 0; i < 120; ++i)
    ASSERT_TRUE(queue->AddToQueue(queue->OperationQueueThread.get(), false, iaSet, oitLoading, nullptr, "", false,
                                  "/s/f" + std::to_string(i), false, ""));
  queue->OperationQueueThread->Resume();
  // The log is read only after the third repaint, which closes the last batch.
  ASSERT_TRUE(WaitUntil([&] { return FIcons->Count("repaint") == 3; }));

  std::vector<std::string> shape;  // "begin", the number of changes, "commit", "repaint"
  int changes = 0;
  // Squeezes each run of "busy+" lines into its length, written when the next other line arrives.
  // The first 51 changes followed by "commit" thus become "51", "commit", and the three runs 51,
  // 50 and 19 add up to the 120 queued.
  for (const auto& line : FIcons->Log()) {
    if (line.rfind("busy+", 0) == 0) {
      ++changes;
      continue;
    }
    if (changes) shape.push_back(std::to_string(changes));
    changes = 0;
    shape.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"begin", "51", "commit", "repaint", "begin", "50", "commit", "repaint",
                                      "begin", "19", "commit", "repaint"}),
            shape);
  // Ending the queue ends its worker, which repaints once more; hence four in the next check.
  queue.reset();
  EXPECT_EQ(4u, FIcons->Count("repaint")) << "one more when the worker ends";
  TIconQueueMan other;
  EXPECT_FALSE(other.AddToQueue(nullptr, true, iaSet, oitOk, nullptr, "", false, "/x", false, ""))
      << "no worker: nothing queued";
}

TEST_F(LocalQueuesTest, BadgeActionsMapToTheirTables) {
  struct Case {
    const char* why;
    std::function<void(TIconQueueMan&)> act;
    std::vector<std::string> changes;  // the lines between begin and commit
  };
  // The calls show what the two flags of SetIcon do: the first adds the parents of a busy badge,
  // the second asks for a repaint of the path. So (true, false) gives "busy+ /s/a parents" with no
  // paint line, and (false, true) on an exclusion gives "off+" and then "paint". The flag of
  // RemoveIcon is the repaint one.
  const Case cases[] = {
      {"moving an error badge deletes the old row and adds the new one with no comment",
       [](TIconQueueMan& q) { q.UpdateIcon(oitError, "/s/old", "/s/new"); },
       {"error- /s/old", "error+ /s/new|", "paint /s/new"}},
      {"moving a busy badge clears the old path with a refresh, sets the new one without its parents",
       [](TIconQueueMan& q) { q.UpdateIcon(oitLoading, "/s/old", "/s/new"); },
       {"busy- /s/old update", "busy+ /s/new", "paint /s/new"}},
      {"an ok badge changes no table, only repaints",
       [](TIconQueueMan& q) { q.SetIcon(oitOk, nullptr, true, true, "/s/a", ""); }, {"paint /s/a"}},
      {"a busy badge marks the parents when asked",
       [](TIconQueueMan& q) { q.SetIcon(oitLoading, nullptr, true, false, "/s/a", ""); }, {"busy+ /s/a parents"}},
      {"an error keeps its text", [](TIconQueueMan& q) { q.SetIcon(oitError, nullptr, false, false, "/s/a", "E1"); },
       {"error+ /s/a|E1"}},
      {"an exclusion", [](TIconQueueMan& q) { q.SetIcon(oitDisabled, nullptr, false, true, "/s/a", "why"); },
       {"off+ /s/a", "paint /s/a"}},
      {"removing an exclusion", [](TIconQueueMan& q) { q.RemoveIcon(oitDisabled, false, "/s/a"); }, {"off- /s/a"}},
      {"removing a busy badge", [](TIconQueueMan& q) { q.RemoveIcon(oitLoading, true, "/s/a"); },
       {"busy- /s/a", "paint /s/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new log for each case, put in place while no queue exists, so no worker can still be
    // writing to the old one.
    FIcons = std::make_shared<TRecordingIcons>();
    Desktop().ShellIcon->ShareMem = FIcons;
    {
      TIconQueueMan queue;
      c.act(queue);
      // The repaint comes after the changes and the commit, so once it is seen the lines of this
      // action are all in the log.
      ASSERT_TRUE(WaitUntil([&] { return FIcons->Count("repaint") >= 1; }));
    }
    std::vector<std::string> changes;
    // Drops the frame lines, which also removes the extra repaint made when the queue ended.
    for (const auto& line : FIcons->Log())
      if (line != "begin" && line != "commit" && line != "repaint") changes.push_back(line);
    EXPECT_EQ(c.changes, changes);
  }
}

TEST_F(LocalQueuesTest, ReadOnlyRequestsKeepTheLastPerPathAndWalkFolders) {
  TTempDir dir;
  std::filesystem::create_directories(dir.Path() / "sub");
  std::ofstream(dir.Path() / "a.txt") << "a";
  std::ofstream(dir.Path() / "sub" / "b.txt") << "b";
  const std::string file = (dir.Path() / "a.txt").string();

  std::mutex lock;
  std::vector<std::string> seen;
  // The hook runs on the worker thread, so the list needs the lock. Cutting off the temporary
  // directory leaves paths such as "/a.txt" that are the same on every run.
  TAttribQueueThread::TEST_SetFileHook([&](const std::string& path, bool readOnly) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(path.substr(dir.Str().size()) + (readOnly ? " ro" : " rw"));
  });
  {
    TAttribQueueMan queue;
    auto* worker = queue.OperationQueueThread.get();
    // Queued before the worker is resumed, so all three requests are waiting together and the
    // third can replace the first.
    ASSERT_TRUE(queue.AddToQueue(worker, false, file, true));
    ASSERT_TRUE(queue.AddToQueue(worker, false, dir.Str(), true));
    ASSERT_TRUE(queue.AddToQueue(worker, false, file, false));
    worker->Resume();
    // The predicate takes the lock for each look only, so the worker can get in between two looks.
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> g(lock);
      return seen.size() >= 3;
    }));
  }
  std::lock_guard<std::mutex> g(lock);
  // The walk gives the subfolder's file before the folder's own. The first request for the file is
  // gone, since otherwise a further "/a.txt ro" would appear; the folder's walk still reaches the
  // same file, and the later writable request is applied after it.
  EXPECT_EQ((std::vector<std::string>{"/sub/b.txt ro", "/a.txt ro", "/a.txt rw"}), seen)
      << "the folder's files, then only the last request for the file";
}

}  // namespace
