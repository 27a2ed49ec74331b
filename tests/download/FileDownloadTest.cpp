// The file download against the stand-in: sizes, the faults the stand-in
// injects, resume, a local edit and hostile names.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/download/DownloadFixture.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

using fakeservice::TDownloadFault;

constexpr int64_t MiB = 1 << 20;

class FileDownloadTest : public DownloadFixture {};

TEST_F(FileDownloadTest, FilesOfEverySizeArriveWhole) {
  struct TCase {
    int64_t size;
    size_t gets;  // range requests
  } cases[] = {{0, 0}, {1, 1}, {TLoadOptMan::MiB5, 1}, {TLoadOptMan::MiB5 + 1, 2}, {50 * MiB, 4}};
  unsigned seed = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = RandomBytes(static_cast<size_t>(c.size), seed++);
    const std::string name = "f" + std::to_string(c.size) + ".bin";
    auto task = NewDownload(name, content);
    const size_t before = Received();
    EXPECT_EQ(Download(*task), "");
    EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/" + name) == content) << "content differs";
    EXPECT_EQ(RangesAsked(before).size(), c.gets);
    EXPECT_EQ(task->LoadSize, c.size);
    EXPECT_EQ(SegmentRows(task->id), 0) << "the resume state goes with the finished download";
    EXPECT_EQ(PartFiles(), 0u);
  }
}

// Every fault is seen before a byte of the reply is kept; the reply is asked
// again and the file is the service's.
TEST_F(FileDownloadTest, SpoiledRepliesAreAskedAgainAndNeverKept) {
  const TDownloadFault::TKind kinds[] = {TDownloadFault::Whole200, TDownloadFault::ShortBody,
                                         TDownloadFault::LongBody, TDownloadFault::NoLength,
                                         TDownloadFault::Close};
  unsigned seed = 10;
  for (TDownloadFault::TKind kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string content = RandomBytes(12 * MiB + 5, seed++);
    const std::string name = "spoiled" + std::to_string(kind);
    auto task = NewDownload(name, content);
    FSoap.SetDownloadFault({kind, 1});
    const size_t before = Received();
    EXPECT_EQ(Download(*task), "");
    EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/" + name) == content) << "content differs";
    EXPECT_GT(RangesAsked(before).size(), 3u) << "the spoiled reply was asked again";
  }
}

TEST_F(FileDownloadTest, AServerWithoutRangesGivesTheWholeFileOnce) {
  const std::string content = RandomBytes(20 * MiB, 3);
  auto task = NewDownload("whole.bin", content);
  FSoap.SetDownloadFault({TDownloadFault::Whole200, -1});
  EXPECT_EQ(Download(*task), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/whole.bin") == content) << "content differs";
}

TEST_F(FileDownloadTest, ARepliesThatStaySpoiledFailTheDownloadAndLeaveNoFile) {
  const TDownloadFault::TKind kinds[] = {TDownloadFault::LongBody, TDownloadFault::NoLength, TDownloadFault::Close};
  unsigned seed = 20;
  for (TDownloadFault::TKind kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string name = "bad" + std::to_string(kind);
    auto task = NewDownload(name, RandomBytes(3 * MiB, seed++));
    FSoap.SetDownloadFault({kind, -1});
    EXPECT_NE(Download(*task), "");
    EXPECT_FALSE(std::filesystem::exists(FFolder->PCFolder + "/" + name));
    // Nothing recorded, nothing to resume from: no part file either.
    EXPECT_EQ(SegmentRows(task->id), 0);
    EXPECT_EQ(PartFiles(), 0u);
    FSoap.SetDownloadFault({});
  }
}

TEST_F(FileDownloadTest, AWrongMD5InTheListingIsNeverStored) {
  const std::string content = RandomBytes(7 * MiB, 4);
  const int64_t id = FAccount->AddFile(FAccount->RootId(), "listed.bin", content);
  FAccount->SetListedMd5(id, "0123456789abcdef0123456789abcdef");
  auto task = DTaskOf(*STaskOf(id));
  EXPECT_EQ(Download(*task), "md5 check failed");
  EXPECT_FALSE(std::filesystem::exists(FFolder->PCFolder + "/listed.bin"));
  EXPECT_EQ(SegmentRows(id), 0) << "the next run fetches everything again";
  EXPECT_EQ(PartFiles(), 0u);

  // The MD5 differs in letter case only: accepted.
  FAccount->SetListedMd5(id, "");
  auto stask = STaskOf(id);
  for (char& c : stask->md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  stask->Save(SetOf({stpMD5}));
  EXPECT_EQ(Download(*task), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/listed.bin") == content) << "content differs";
}

// A file renamed between two runs: the next run writes under the new name,
// and the part file of the former name goes with its rows.
TEST_F(FileDownloadTest, ARunUnderANewNameLeavesNoPartFileOfTheFormerName) {
  DownloadOptMan().Enabled = false;
  Options().Download.SegmentsCount = 1;
  Options().Download.DataToDisk = 1 * MiB;
  const std::string content = RandomBytes(4 * MiB, 6);
  std::unique_ptr<TSyncTask> stask;
  auto task = NewDownload("before.bin", content, &stask);
  FSoap.AddDownloadFault({TDownloadFault::None, 2});
  FSoap.AddDownloadFault({TDownloadFault::Stall, -1, 5000});
  EXPECT_NE(Download(*task), "");
  ASSERT_GT(SegmentRows(task->id), 0);
  FSoap.SetDownloadFault({});
  stask->name = "after.bin";
  stask->Save(SetOf({stpName}));
  task.reset();
  auto again = DTaskOf(*stask);
  EXPECT_EQ(Download(*again), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/after.bin") == content) << "content differs";
  EXPECT_EQ(SegmentRows(again->id), 0);
  EXPECT_EQ(PartFiles(), 0u);
}

// A folder in the file's place fails the run; the service's file is then set
// aside under another name, whose runs never look for the former part file:
// the failed run takes its part file along.
TEST_F(FileDownloadTest, ARunThatFindsAFolderInPlaceLeavesNoPartFile) {
  const std::string content = RandomBytes(64 * 1024, 8);
  std::unique_ptr<TSyncTask> stask;
  auto task = NewDownload("taken.txt", content, &stask);
  std::filesystem::create_directory(FFolder->PCFolder + "/taken.txt");
  EXPECT_NE(Download(*task), "");
  EXPECT_EQ(SegmentRows(task->id), 0);
  EXPECT_EQ(PartFiles(), 0u);

  stask->name = "taken (set aside).txt";
  stask->Save(SetOf({stpName}));
  task.reset();
  auto again = DTaskOf(*stask);
  EXPECT_EQ(Download(*again), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/taken (set aside).txt") == content) << "content differs";
  EXPECT_TRUE(std::filesystem::is_directory(FFolder->PCFolder + "/taken.txt"));
  EXPECT_EQ(PartFiles(), 0u);
}

// A run ended by a kill before it recorded a range leaves its part file with
// no row naming it; the next run starts over in it. When the service's file
// is gone before that run, or the task goes without one, the part file went
// nowhere (found by the randomised two-client test, seed 111).
TEST_F(FileDownloadTest, APartFileAKilledRunLeftGoesWithItsTask) {
  for (const bool runFirst : {true, false}) {
    SCOPED_TRACE(runFirst ? "a run finds the file gone" : "no run");
    const std::string name = runFirst ? "gone.bin" : "never.bin";
    auto task = NewDownload(name, RandomBytes(64 * 1024, 9));
    std::filesystem::create_directories(PartFolder());
    std::ofstream(PartFolder() + "/" + TLocalProc::GetStringMD5(FFolder->PCFolder + "/" + name) + ".qvz")
        << "half of it";
    ASSERT_EQ(PartFiles(), 1u);
    ASSERT_TRUE(FAccount->Delete(task->id));
    if (runFirst) {
      EXPECT_NE(Download(*task), "");
    }
    ASSERT_TRUE(DeleteDTask(*task, ptSync));
    EXPECT_EQ(PartFiles(), 0u);
  }
}

// A stall past the read time-out fails the download; what arrived stays
// recorded, and the next run (a new task object, as after a restart) asks
// only for the rest.
TEST_F(FileDownloadTest, AnInterruptedDownloadResumesWithTheMissingRangesOnly) {
  DownloadOptMan().Enabled = false;
  Options().Download.SegmentsCount = 1;  // one range after the other
  Options().Download.DataToDisk = 1 * MiB;
  const std::string content = RandomBytes(4 * MiB, 5);
  std::unique_ptr<TSyncTask> stask;
  auto task = NewDownload("resume.bin", content, &stask);
  FSoap.AddDownloadFault({TDownloadFault::None, 2});
  FSoap.AddDownloadFault({TDownloadFault::Stall, -1, 5000});
  EXPECT_NE(Download(*task), "");
  EXPECT_FALSE(std::filesystem::exists(FFolder->PCFolder + "/resume.bin"));
  EXPECT_GT(SegmentRows(task->id), 0);
  EXPECT_EQ(PartFiles(), 1u) << "the temporary file is the resume state";

  FSoap.SetDownloadFault({});
  task.reset();
  auto again = DTaskOf(*stask);
  const size_t before = Received();
  EXPECT_EQ(Download(*again), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/resume.bin") == content) << "content differs";
  // Two ranges and half of the third were there (the stall sent half):
  // the rest is cut anew from there.
  const std::vector<std::string> asked = RangesAsked(before);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "bytes=" + std::to_string(2 * MiB + MiB / 2) + "-" + std::to_string(3 * MiB + MiB / 2 - 1));
  EXPECT_EQ(asked[1], "bytes=" + std::to_string(3 * MiB + MiB / 2) + "-" + std::to_string(4 * MiB - 1));
}

TEST_F(FileDownloadTest, ALocalEditIsKeptAsAConflictedCopy) {
  const std::string content = RandomBytes(64 * 1024, 6);
  std::unique_ptr<TSyncTask> stask;
  auto task = NewDownload("doc.txt", content, &stask);
  const std::string path = FFolder->PCFolder + "/doc.txt";
  {
    std::ofstream(path) << "the user's own words";
  }
  // Synchronisation last saw the file an hour earlier: edited since.
  stask->dateLocal = TDateTime(TLocalProc::GetFileDateTime(path).Val - 1.0 / 24);
  stask->Save(SetOf({stpDateLocal}));
  EXPECT_EQ(Download(*task), "");
  EXPECT_TRUE(ReadFile(path) == content) << "content differs";
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(FFolder->PCFolder)) {
    const std::string name = e.path().filename().string();
    if (name.find(" (conflicted by ") == std::string::npos) continue;
    ++copies;
    EXPECT_EQ(ReadFile(e.path().string()), "the user's own words");
  }
  EXPECT_EQ(copies, 1);

  // Unchanged since the last sync: replaced, no copy.
  const std::string next = RandomBytes(1000, 7);
  FAccount->Update(stask->id, next);
  stask = STaskOf(stask->id);
  stask->dateLocal = TLocalProc::GetFileDateTime(path);
  stask->Save(SetOf({stpDateLocal}));
  auto again = DTaskOf(*stask);
  EXPECT_EQ(Download(*again), "");
  EXPECT_TRUE(ReadFile(path) == next) << "content differs";
  int after = 0;
  for (const auto& e : std::filesystem::directory_iterator(FFolder->PCFolder))
    after += e.path().filename().string().find(" (conflicted by ") != std::string::npos;
  EXPECT_EQ(after, 1);
}

TEST_F(FileDownloadTest, ANameFromTheServiceNeverLeadsOutOfTheFolder) {
  const std::string outside = FHome.Str() + "/outside";
  std::filesystem::create_directories(outside);
  // A folder of the synchronised folder that became a link to elsewhere.
  std::filesystem::create_directory_symlink(outside, FFolder->PCFolder + "/sub");
  auto task = NewDownload("payload.bin", "evil", nullptr, "sub");
  EXPECT_NE(Download(*task), "");
  EXPECT_TRUE(std::filesystem::is_empty(outside));

  // A name that climbs out.
  std::unique_ptr<TSyncTask> stask;
  auto named = NewDownload("innocent.bin", "evil", &stask);
  stask->name = "../escaped.bin";
  stask->Save(SetOf({stpName}));
  EXPECT_NE(Download(*named), "");
  EXPECT_FALSE(std::filesystem::exists(FHome.Str() + "/escaped.bin"));
}

// A rename or move from the web rewrites the task's folder and name under its
// lock while the file's thread works; the thread must only read them under
// it (the thread checker sees a bare read).
TEST_F(FileDownloadTest, TheTasksPlaceRewrittenMeanwhileDoesNotDisturbTheDownload) {
  const std::string content = RandomBytes(static_cast<size_t>(2 * MiB), 7);
  auto task = NewDownload("moving.bin", content);
  const std::string dir = task->directory;
  const std::string name = task->name;
  std::atomic<bool> done{false};
  std::thread web([&] {
    while (!done.load()) {
      TLockGuard g(task->cs, ltLockForWrite);
      task->directory.assign(dir);
      task->name.assign(name);
    }
  });
  const std::string error = Download(*task);
  done = true;
  web.join();
  EXPECT_EQ(error, "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/moving.bin") == content) << "content differs";
  EXPECT_EQ(PartFiles(), 0u);
}

// More pieces than the program runs segment threads at once, each piece a
// request: ended pieces make room for the next, and the requests reuse the
// few kept-alive connections instead of opening one each.
TEST_F(FileDownloadTest, ManyPiecesComeOverFewKeptAliveConnections) {
  DownloadOptMan().Enabled = false;
  Options().Download.SegmentsCount = 4;
  Options().Download.DataToDisk = 64 * 1024;
  const std::string content = RandomBytes(40 * 64 * 1024 + 7, 31);
  auto task = NewDownload("pieces.bin", content);
  const size_t before = Received();
  EXPECT_EQ(Download(*task), "");
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/pieces.bin") == content) << "content differs";
  EXPECT_EQ(RangesAsked(before).size(), 41u);
  std::set<int> ports;
  const auto all = FSoap.Received();
  for (size_t i = before; i < all.size(); ++i) {
    if (all[i].Method != "GET") continue;
    ports.insert(all[i].RemotePort);
    EXPECT_EQ(all[i].Headers.count("connection") ? all[i].Headers.at("connection") : "", "keep-alive");
  }
  EXPECT_LE(ports.size(), 20u) << "a connection per request";
  EXPECT_EQ(SegmentRows(task->id), 0);
  EXPECT_EQ(PartFiles(), 0u);
}

TEST_F(FileDownloadTest, SegmentsAskOverHttpsUnlessTheHostIsLoopback) {
  TDownloadTask task;
  task.URL = "http://dl.example.org/download/5/name.bin?v=1";
  TFileDownload remote(task, ptSync);
  EXPECT_EQ(remote.SegmentURL(), "https://dl.example.org/download/5/?v=1");
  task.URL = "http://127.0.0.1:8080/download/5/name.bin?v=1";
  TFileDownload local(task, ptSync);
  EXPECT_EQ(local.SegmentURL(), "http://127.0.0.1:8080/download/5/?v=1");
}

TEST(DownloadRanges, MissingRangesAndTheirCuts) {
  using R = std::vector<TByteRange>;
  EXPECT_EQ(MissingRanges({}, 0), R{});
  EXPECT_EQ(MissingRanges({}, 10), (R{{0, 9}}));
  EXPECT_EQ(MissingRanges({{2, 3}, {0, 0}, {3, 5}}, 10), (R{{1, 1}, {6, 9}}));
  EXPECT_EQ(MissingRanges({{0, 4}, {2, 20}}, 10), R{}) << "overlaps and ranges past the end";
  EXPECT_EQ(CutRanges({{0, 9}, {20, 24}}, 4), (R{{0, 3}, {4, 7}, {8, 9}, {20, 23}, {24, 24}}));
  EXPECT_EQ(CutRanges({{0, 9}}, 0), (R{{0, 9}}));
}

}  // namespace
