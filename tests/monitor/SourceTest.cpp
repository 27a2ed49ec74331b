// The real event source over a temporary folder: what the kernel reports
// becomes the records the monitor expects; end to end, the queued events.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "foundation/uLocalProc.h"
#include "platform/FileSystemEvents.h"
#include "tests/monitor/MonitorFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the caller goes on only after the write. The default mode empties an existing file;
// std::ios::app keeps its content, which is how the cases cause a plain modification.
void Write(const fs::path& p, const std::string& text = "x", std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(p, std::ios::binary | mode) << text;
}

// Every record the stream delivered.
class TCollector {
 public:
  // The returned lambda keeps a pointer to this collector, so the collector must outlive the
  // stream it is given to. The tests declare it before the stream, and locals are destroyed in
  // reverse order.
  TFSEventStream::TCallBack CallBack() {
    return [this](const std::vector<TFSEvent>& batch) {
      std::lock_guard<std::mutex> g(FLock);
      FEvents.insert(FEvents.end(), batch.begin(), batch.end());
      // Counted under the same lock as the append, so a test that has seen the count rise also
      // finds that batch's records in Events().
      ++FBatches;
    };
  }
  int Batches() {
    std::lock_guard<std::mutex> g(FLock);
    return FBatches;
  }
  // Hands out a copy made under the lock; callers may walk it while the stream goes on appending.
  std::vector<TFSEvent> Events() {
    std::lock_guard<std::mutex> g(FLock);
    return FEvents;
  }

 private:
  std::mutex FLock;
  std::vector<TFSEvent> FEvents;
  int FBatches = 0;
};

// A record as text: its flags in words and its path relative to root; the
// halves of a rename end with a letter per cookie ("A").
std::vector<std::string> Texts(const std::vector<TFSEvent>& events, const fs::path& root) {
  // Words are written in the order of this table, so expected texts must follow it: "Created
  // Modified File a.txt", not "File Created ...". A flag without an entry, such as
  // fefItemXattrMod, leaves no trace in the text.
  static const std::pair<uint32_t, const char*> kWords[] = {
      {fefMustScanSubDirs, "MustScan"}, {fefUserDropped, "UserDropped"}, {fefKernelDropped, "KernelDropped"},
      {fefRootChanged, "RootChanged"}, {fefUnmount, "Unmount"}, {fefItemCreated, "Created"},
      {fefItemRemoved, "Removed"}, {fefItemInodeMetaMod, "Meta"}, {fefItemRenamed, "Renamed"},
      {fefItemModified, "Modified"}, {fefItemIsFile, "File"}, {fefItemIsDir, "Dir"},
      {fefItemIsSymlink, "Link"}};
  // Cookie values differ from run to run, so they are replaced by letters in order of first
  // appearance. The map lives for one call: letters agree within one list of records, not between
  // two calls.
  std::map<uint32_t, char> cookies;
  std::vector<std::string> out;
  for (const TFSEvent& e : events) {
    std::string s;
    for (auto& [bit, word] : kWords)
      if (e.Flags & bit) s += std::string(word) + " ";
    // The root itself comes out as ".", hence "RootChanged .". The relation is worked out on the
    // text of the paths alone, so it also holds for items that are already gone.
    s += fs::path(e.Path).lexically_relative(root).string();
    if (e.Cookie) {
      // The letter is computed before the insertion, so the first cookie gets 'A' + 0. For a
      // cookie already known, emplace changes nothing and returns the existing entry, which gives
      // the second half of a rename the letter of the first.
      auto it = cookies.emplace(e.Cookie, static_cast<char>('A' + cookies.size())).first;
      s += std::string(" ") + it->second;
    }
    out.push_back(s);
  }
  return out;
}

// One row of the table below. Before prepares the folders while nothing is watched yet, so its
// changes are not reported; Act runs under the stream and must yield exactly Expected, as one
// batch.
struct RSourceCase {
  const char* Sentence;
  std::function<void(const fs::path& root, const fs::path& outside)> Before, Act;
  std::vector<std::string> Expected;
  // For acts whose records come in an order the test cannot foresee, such as the listing of a
  // folder's contents. Both sides are then sorted; the records of Then are still compared in
  // order.
  bool AnyOrder = false;
  // A second step after the first batch (the stream reading freely).
  std::function<void(const fs::path& root, const fs::path& outside)> Then = {};
  std::vector<std::string> ThenExpected = {};
};

class SourceTest : public RuntimeFixture {
 protected:
  // Roots and outside folders lie beneath this one directory, so the moves between them stay plain
  // renames, which fs::rename cannot do across file systems.
  TTempDirIn Base{fs::temp_directory_path()};
};

TEST_F(SourceTest, KernelChangesBecomeRecords) {
  auto none = [](const fs::path&, const fs::path&) {};
  const RSourceCase cases[] = {
      {"a new file is created and modified in one record", none,
       [](auto& r, auto&) { Write(r / "a.txt"); }, {"Created Modified File a.txt"}},
      {"appending to a file modifies it", [](auto& r, auto&) { Write(r / "a.txt"); },
       [](auto& r, auto&) { Write(r / "a.txt", "more", std::ios::app); }, {"Modified File a.txt"}},
      {"a chmod is inode metadata", [](auto& r, auto&) { Write(r / "a.txt"); },
       [](auto& r, auto&) { chmod((r / "a.txt").c_str(), 0600); }, {"Meta File a.txt"}},
      {"a rename inside is two adjacent renamed records with one cookie",
       [](auto& r, auto&) { Write(r / "a.txt"); }, [](auto& r, auto&) { fs::rename(r / "a.txt", r / "b.txt"); },
       {"Renamed File a.txt A", "Renamed File b.txt A"}},
      {"a renamed folder keeps being watched under its new name",
       [](auto& r, auto&) { fs::create_directory(r / "d"); Write(r / "d" / "f"); },
       [](auto& r, auto&) { fs::rename(r / "d", r / "e"); }, {"Renamed Dir d A", "Renamed Dir e A"}, false,
       [](auto& r, auto&) { Write(r / "e" / "f", "more", std::ios::app); }, {"Modified File e/f"}},
      {"a file moved in is created, keeping its cookie", [](auto&, auto& o) { Write(o / "x"); },
       [](auto& r, auto& o) { fs::rename(o / "x", r / "x"); }, {"Created Modified File x A"}},
      {"a write right after a file moved in is not taken into its arrival", [](auto&, auto& o) { Write(o / "x"); },
       [](auto& r, auto& o) { fs::rename(o / "x", r / "x"); Write(r / "x", "more", std::ios::app); },
       {"Created Modified File x A", "Modified File x"}},
      {"a folder moved in is created with its contents and watched",
       [](auto&, auto& o) { fs::create_directories(o / "d" / "e"); Write(o / "d" / "f"); Write(o / "d" / "e" / "g"); },
       [](auto& r, auto& o) { fs::rename(o / "d", r / "d"); },
       {"Created Dir d A", "Created Dir d/e", "Created Modified File d/e/g", "Created Modified File d/f"}, true,
       [](auto& r, auto&) { Write(r / "d" / "e" / "h"); }, {"Created Modified File d/e/h"}},
      {"items moved out are removed and no longer watched",
       [](auto& r, auto&) { Write(r / "a.txt"); fs::create_directory(r / "d"); },
       [](auto& r, auto& o) { fs::rename(r / "a.txt", o / "a.txt"); fs::rename(r / "d", o / "d"); },
       {"Removed File a.txt A", "Removed Dir d B"}, false,
       [](auto& r, auto& o) { Write(o / "d" / "new"); Write(r / "marker"); }, {"Created Modified File marker"}},
      {"a deleted tree reports every item", [](auto& r, auto&) {
         fs::create_directories(r / "t" / "u"); Write(r / "t" / "a"); Write(r / "t" / "u" / "b"); },
       [](auto& r, auto&) { fs::remove_all(r / "t"); },
       {"Removed Dir t", "Removed Dir t/u", "Removed File t/a", "Removed File t/u/b"}, true},
      {"an editor's atomic save is a new file renamed over the old one",
       [](auto& r, auto&) { Write(r / "a.txt"); },
       [](auto& r, auto&) { Write(r / "a.txt.tmp", "new"); fs::rename(r / "a.txt.tmp", r / "a.txt"); },
       {"Created Modified File a.txt.tmp", "Renamed File a.txt.tmp A", "Renamed File a.txt A"}},
      {"a new folder is watched, then listed: nothing made inside meanwhile is missed", none,
       [](auto& r, auto&) { fs::create_directories(r / "n" / "m"); Write(r / "n" / "f"); Write(r / "n" / "m" / "g"); },
       {"Created Dir n", "Created Dir n/m", "Created Modified File n/f", "Created Modified File n/m/g"}, true},
      {"a symbolic link is reported as a link", none,
       [](auto& r, auto&) { fs::create_symlink("/etc", r / "l"); }, {"Created Link l"}},
      {"the root moved away is a root change", none,
       [](auto& r, auto& o) { fs::rename(r, o / "moved"); }, {"RootChanged ."}},
  };
  int n = 0;
  for (const RSourceCase& c : cases) {
    const fs::path root = fs::path(Base.Str()) / ("root" + std::to_string(n));
    // The number goes up here, after both names are built, so the two folders of a case share it:
    // "root0" and "out0". Each case needs a root of its own, as the previous ones leave their
    // items behind and one even moves its root away.
    const fs::path outside = fs::path(Base.Str()) / ("out" + std::to_string(n++));
    fs::create_directories(root);
    fs::create_directories(outside);
    c.Before(root, outside);
    TCollector got;
    TFSEventStream stream(root.string(), got.CallBack(), 20);
    ASSERT_TRUE(stream.Start()) << c.Sentence;
    // Held: the kernel queues everything, so the whole act arrives in one read.
    stream.TEST_HoldReading(true);
    c.Act(root, outside);
    stream.TEST_HoldReading(false);
    // Waits for a count of exactly one, which works because the held act arrives in a single
    // batch. If it were split, the comparison below could see half of the records or the wait
    // could miss the count.
    ASSERT_TRUE(WaitUntil([&] { return got.Batches() == 1; }, 10000)) << c.Sentence;
    auto texts = Texts(got.Events(), root);
    auto expected = c.Expected;
    if (c.AnyOrder) {
      std::sort(texts.begin(), texts.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(expected, texts) << c.Sentence;
    if (!c.Then) continue;
    c.Then(root, outside);
    // Waits for records and not for batches, since the second step is read freely and may arrive
    // in more than one batch. The first batch gave one text per record, so its size is the offset.
    ASSERT_TRUE(WaitUntil([&] { return got.Events().size() >= texts.size() + c.ThenExpected.size(); }, 10000))
        << c.Sentence;
    // The whole list is turned into text again before the first batch is cut off, so the letters
    // of cookies continue from the first step instead of starting at "A" again.
    auto later = Texts(got.Events(), root);
    later.erase(later.begin(), later.begin() + static_cast<long>(texts.size()));
    EXPECT_EQ(c.ThenExpected, later) << c.Sentence;
  }
}

// A flush hands over at once what the kernel has told, both halves of a
// move together, neither waiting for the batch's latency nor for a reader
// that reads nothing of its own.
TEST_F(SourceTest, AFlushDeliversAtOnceWhatTheKernelHasTold) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "latency");
    const fs::path root = fs::path(Base.Str()) / (held ? "held" : "late");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    Write(root / "a" / "f");
    TCollector got;
    // The latency is far longer than any wait in this test, so a batch that shows up can only have
    // come from Flush.
    TFSEventStream stream(root.string(), got.CallBack(), 600000);
    ASSERT_TRUE(stream.Start());
    if (held) stream.TEST_HoldReading(true);
    fs::rename(root / "a" / "f", root / "b" / "f");
    ASSERT_TRUE(stream.Flush(10000));
    EXPECT_EQ((std::vector<std::string>{"Renamed File a/f A", "Renamed File b/f A"}), Texts(got.Events(), root));
    EXPECT_TRUE(stream.Flush(10000));  // nothing more: nothing delivered
    // Still one batch after two flushes: a flush with nothing to tell succeeds without calling the
    // callback.
    EXPECT_EQ(1, got.Batches());
  }
}

TEST_F(SourceTest, RemovedRootIsReportedAndNothingStaysWatched) {
  const fs::path root = fs::path(Base.Str()) / "root";
  fs::create_directories(root / "d");
  Write(root / "d" / "f");
  TCollector got;
  TFSEventStream stream(root.string(), got.CallBack(), 20);
  ASSERT_TRUE(stream.Start());
  // One watch for the root and one for "d"; the file "f" has none of its own.
  EXPECT_EQ(2u, stream.TEST_WatchCount());
  fs::remove_all(root);
  ASSERT_TRUE(WaitUntil([&] {
    auto t = Texts(got.Events(), root);
    return std::find(t.begin(), t.end(), "RootChanged .") != t.end();
  }, 10000));
  // Waited for separately, because the record may reach the collector before the last watch is
  // given up.
  EXPECT_TRUE(WaitUntil([&] { return stream.TEST_WatchCount() == 0; }, 10000));
}

TEST_F(SourceTest, AnOverflowedKernelQueueAsksForANewScan) {
  const fs::path root = fs::path(Base.Str()) / "root";
  fs::create_directories(root);
  TCollector got;
  TFSEventStream stream(root.string(), got.CallBack(), 20);
  ASSERT_TRUE(stream.Start());
  stream.TEST_HoldReading(true);  // a reader too slow for the flood
  for (int i = 0; i < 10000; ++i) {
    // Opened and closed directly, without writing, to make changes quickly; each descriptor is
    // closed at once, so the loop does not run into the limit of open files.
    const int fd = open((root / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  stream.TEST_HoldReading(false);
  // Looks for the record among the others, because the files reported before the overflow may be
  // delivered as well. It must carry both flags and name the root.
  ASSERT_TRUE(WaitUntil([&] {
    auto t = Texts(got.Events(), root);
    return std::find(t.begin(), t.end(), "MustScan KernelDropped .") != t.end();
  }, 30000));
}

// ---- end to end: the monitor of a folder over the real source

class MonitorSourceTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Latency is static and read by monitors made later, so it is shortened here, before a test
    // calls MakeMonitor, and the old value is kept for TearDown.
    FOldLatency = TMacFolderMonitor::Latency.exchange(100);
  }
  void TearDown() override {
    // The base goes first because it destroys the monitor; the shared latency changes back once no
    // monitor of this test is left.
    MonitorTest::TearDown();
    TMacFolderMonitor::Latency = FOldLatency;
  }
  int64_t FOldLatency = 1000;
};

// The four operations pass the folder along, while Write goes past TLocalProc as a user's program
// would. The files they act on exist before Start, so their creation is not reported either.
TEST_F(MonitorSourceTest, TheProgramsOwnOperationsAreNotReported) {
  const fs::path r = Root;
  Write(r / "a.txt");
  Write(r / "c.txt");
  Write(r / "m.txt");
  fs::create_directory(r / "s");
  MakeMonitor();
  Monitor->Start();
  EXPECT_EQ("", TLocalProc::MyCreateDir((r / "new").string(), Folder.get()));
  EXPECT_EQ("", TLocalProc::MyRenameFile((r / "a.txt").string(), (r / "b.txt").string(), Folder.get()));
  EXPECT_EQ("", TLocalProc::MyMoveFile((r / "m.txt").string(), (r / "s" / "m.txt").string(), Folder.get(), nullptr));
  EXPECT_EQ("", TLocalProc::MyDeleteFile((r / "c.txt").string(), Folder.get(), false));
  Write(r / "u.txt");  // the user's, last: everything before it is handled once it is queued
  const std::string user = "Added " + Root + "/u.txt file";
  ASSERT_TRUE(WaitUntil([&] {
    auto rows = Rows();
    return std::find(rows.begin(), rows.end(), user) != rows.end();
  }));
  // Compares the whole queue, so a single row for any of the four operations fails the test.
  EXPECT_EQ((std::vector<std::string>{"Added " + Root + "/u.txt file"}), Rows());
}

TEST_F(MonitorSourceTest, TenThousandNewFilesAreTenThousandQueuedEvents) {
  MakeMonitor();
  Monitor->Start();
  for (int i = 0; i < 10000; ++i) Write(fs::path(Root) / ("f" + std::to_string(i)));
  ASSERT_TRUE(WaitUntil([&] {
    auto t = DB().GetSQTNextOfID2(0, 1000000);
    // Counts the added rows rather than the length of the queue, because updates may be queued
    // between them: 9,990 additions and 10 updates must not end the wait.
    return std::count_if(t.begin(), t.end(), [](auto& e) { return e->Action == shtaAdded; }) >= 10000;
  }, 300000)) << DB().SQTCount();  // generous: the thread checker on two cores is slow
  // Each file added once; a file whose closing write fell into the next
  // batch is updated as well, and nothing else is queued.
  std::set<std::string> added;
  // substr(6) cuts off "Added ", leaving path and kind as the key; insert reports false in second
  // when the same file was added twice. A row that is neither added nor updated fails the other
  // branch.
  for (const std::string& row : Rows()) {
    if (row.rfind("Added ", 0) == 0)
      EXPECT_TRUE(added.insert(row.substr(6)).second) << row;
    else
      EXPECT_EQ(0u, row.rfind("Updated ", 0)) << row;
  }
  EXPECT_EQ(10000u, added.size());
  // A rescan could also have found the files, so the log is checked to show that the events did
  // not need one.
  EXPECT_EQ(0u, CountLinesWith(LogLines(), "Rescan needed"));
}

}  // namespace
