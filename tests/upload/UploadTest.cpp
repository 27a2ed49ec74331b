// A local file uploaded to the stand-in by the file and segment threads:
// sizes around the segment size, parallel segments, a dropped connection,
// a restart between segments, each kind of segment failure, a file edited
// while it is sent, and the bandwidth limit.
#include <gtest/gtest.h>

#include <future>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "foundation/uWindowMessages.h"
#include "records/uDownloadTask.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uSpeedLimit.h"
#include "transfer/uUploadFile.h"
#include "transfer/uUploadSegment.h"

namespace {

using TFault = fakeservice::TFakeAccount::TSegmentFault;
constexpr int64_t MiB = 1 << 20;

class UploadTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(8);
    FUserDir = FDataDir + "/account";
    FFiles = FDataDir + "/files";
    std::filesystem::create_directories(FUserDir);
    std::filesystem::create_directories(FFiles);
    Desktop().Path.myUserDir = FUserDir;
    InitGlobalDB(FUserDir + "/sync.db");
    DB().CreateDB();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    Desktop().FAPISettingsLoaded = true;
    Runtime().Account.Set(std::make_unique<TAccount>());
    Account().FreeSpace = 1LL << 40;
    Account().MaxFileSize = 1LL << 40;
    Options().Upload.RetriesNumber = 3;
    Options().Upload.RetryDelay = 1;
  }
  void TearDown() override {
    TUploadSegmentThread::ReadTimeoutMs = 60000;
    FreeGlobalDB();
    DBResetAll();
    DoneMyWebPool();
    FSoap.Stop();
    FrameFixture::TearDown();
  }
  static std::string Content(int64_t size, char seed = 'a') {
    std::string s(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 4096) % 26);
    return s;
  }
  // A waiting upload task of a new file with the content, stored.
  std::unique_ptr<TDownloadTask> Task(const std::string& name, const std::string& content) {
    std::ofstream(FFiles + "/" + name, std::ios::binary) << content;
    auto t = std::make_unique<TDownloadTask>();
    t->id = --FNextLocalId;
    t->name = name;
    t->directory = FFiles;
    t->isFile = true;
    t->FileSize = static_cast<int64_t>(content.size());
    t->parentID = FAccount->RootId();
    t->Action = staUpload;
    t->Status = dtsReady;
    EXPECT_TRUE(t->Save(ptUpload, {}, true));
    return t;
  }
  // The task as a restarted program reads it.
  std::unique_ptr<TDownloadTask> Reload(const TDownloadTask& t) {
    auto copy = DB().GetDTaskById(t.id, true);
    EXPECT_TRUE(copy);
    return copy;
  }
  std::string Stored(int64_t id) {
    std::ifstream f(std::filesystem::path(FAccount->DataDir()) / "files" / std::to_string(id), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  size_t Requests(const std::string& op) {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      if (r.Operation == op) ++n;
    return n;
  }
  static void Upload(TDownloadTask& t) { TUploadFileThread(t, ptUpload, 0).Run(); }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::string FUserDir, FFiles;
  int64_t FNextLocalId = -2;
};

TEST_F(UploadTest, FilesAroundTheSegmentSizeArriveWholeInTheirSegments) {
  struct Case {
    int64_t size;
    int64_t posts;
  } cases[] = {{0, 0}, {5 * MiB, 1}, {5 * MiB + 1, 2}, {50 * MiB, 4}};
  for (const Case& c : cases) {
    const std::string content = Content(c.size);
    auto t = Task("f" + std::to_string(c.size), content);
    const int64_t before = FAccount->SegmentPosts();
    Upload(*t);
    ASSERT_GT(t->UploadId, 0) << c.size;
    auto item = FAccount->Item(t->UploadId);
    ASSERT_TRUE(item) << c.size;
    EXPECT_FALSE(item->Incomplete) << c.size;
    EXPECT_EQ(item->Md5, fakeservice::Md5Hex(content)) << c.size;
    EXPECT_EQ(Stored(t->UploadId), content) << c.size;
    EXPECT_EQ(FAccount->SegmentPosts() - before, c.posts) << c.size;
    EXPECT_EQ(t->LoadSize, c.size);
    EXPECT_FALSE(t->URL.empty());
  }
}

TEST_F(UploadTest, WaitingUploadsTakeTheirSlotsInOneBatchAndAStoredSlotIsUsedAfterARestart) {
  auto a = Task("a.txt", Content(100));
  auto b = Task("b.txt", Content(200, 'b'));
  Upload(*a);
  EXPECT_EQ(Requests("simpleUploadStarts"), 1u);
  // The program restarts: b's slot comes from the database.
  auto again = Reload(*b);
  Upload(*again);
  EXPECT_EQ(Requests("simpleUploadStarts"), 1u);
  EXPECT_EQ(Requests("simpleUploadStart"), 0u);
  EXPECT_EQ(FAccount->Item(again->UploadId)->Md5, fakeservice::Md5Hex(Content(200, 'b')));
}

// A batch is refused as a whole when the service refuses one of its files:
// the others still get their slots, and only the refused file fails.
TEST_F(UploadTest, AFileRefusedInASlotBatchFailsAloneAndTheOthersAreSent) {
  auto a = Task("a.txt", Content(100));
  auto b = Task("b.txt", Content(200, 'b'));
  auto c = Task("c.txt", Content(300, 'c'));
  FAccount->SetRefusal([](const std::string&, const std::vector<std::string>& values) {
    for (const std::string& v : values)
      if (v == "b.txt") return std::string("Internal error");
    return std::string();
  });
  Upload(*a);
  EXPECT_THROW(Upload(*b), TUploadException);
  Upload(*c);
  for (const auto* t : {a.get(), c.get()}) {
    auto item = FAccount->Item(t->UploadId);
    ASSERT_TRUE(item) << t->name;
    EXPECT_EQ(item->Md5, fakeservice::Md5Hex(Content(t->FileSize, t->name[0]))) << t->name;
  }
  EXPECT_EQ(FAccount->Children(FAccount->RootId()).size(), 2u);
}

TEST_F(UploadTest, UploadsRunningAtOnceShareSlotBatchesAndNoTaskIsAskedForTwice) {
  constexpr int kFiles = 40, kThreads = 8;
  std::vector<std::unique_ptr<TDownloadTask>> tasks;
  for (int i = 0; i < kFiles; ++i) tasks.push_back(Task("m" + std::to_string(i), Content(100 + i, 'c')));
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> threads;
  for (int j = 0; j < kThreads; ++j)
    threads.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < kFiles;) {
        try {
          Upload(*tasks[i]);
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  std::set<int64_t> ids;
  for (int i = 0; i < kFiles; ++i) {
    ids.insert(tasks[i]->UploadId);
    auto item = FAccount->Item(tasks[i]->UploadId);
    ASSERT_TRUE(item) << i;
    EXPECT_FALSE(item->Incomplete) << i;
    EXPECT_EQ(item->Md5, fakeservice::Md5Hex(Content(100 + i, 'c'))) << i;
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kFiles));
  // A slot asked for twice would leave a second, never finished file.
  EXPECT_EQ(FAccount->Children(FAccount->RootId()).size(), static_cast<size_t>(kFiles));
  // Batches, not a request per file.
  EXPECT_LE(Requests("simpleUploadStarts"), static_cast<size_t>(kFiles / 2));
  EXPECT_EQ(Requests("simpleUploadStart"), 0u);
}

TEST_F(UploadTest, AStopBetweenSegmentsResumesFromTheStoredUploadWithoutResendingSavedRanges) {
  UploadOptMan().Enabled = false;
  Options().Upload.SegmentsCount = 4;  // 1 MiB pieces
  const std::string content = Content(4 * MiB);
  auto t = Task("r.bin", content);
  TFault stop;
  stop.Before = [&] { t->Status = dtsStoping; };
  FAccount->SetSegmentFault(3, stop);
  EXPECT_THROW(Upload(*t), TEmptyException);
  // A segment already on its way when the stop came still lands; the old
  // process's connections are gone before it restarts.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FAccount->UploadWriters(t->UploadId) > 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(FAccount->UploadWriters(t->UploadId), 0);
  const int64_t received = FAccount->UploadReceived(t->UploadId);
  ASSERT_GE(received, 0);
  // The program restarts: the task comes from the database.
  auto again = Reload(*t);
  EXPECT_EQ(again->UploadId, t->UploadId);
  again->Status = dtsReady;
  const int64_t before = FAccount->SegmentPosts();
  Upload(*again);
  UploadOptMan().Enabled = true;
  EXPECT_EQ(Stored(again->UploadId), content);
  EXPECT_EQ(FAccount->SegmentPosts() - before, (4 * MiB - received) / MiB);
}

TEST_F(UploadTest, AConnectionDroppedMidSegmentCostsOnlyThatSegment) {
  const std::string content = Content(20 * MiB);
  auto t = Task("d.bin", content);
  TFault drop;
  drop.Kind = TFault::Drop;
  drop.DropAfter = MiB;
  FAccount->SetSegmentFault(2, drop);
  try {
    Upload(*t);
  } catch (const EIdSocketError&) {
    // A network failure fails this run; the next one resumes.
    auto again = Reload(*t);
    again->Status = dtsReady;
    Upload(*again);
  }
  EXPECT_EQ(Stored(t->UploadId), content);
  EXPECT_EQ(FAccount->SegmentsSaved(), 4);
  EXPECT_EQ(FAccount->SegmentPosts(), 5);
}

TEST_F(UploadTest, EachKindOfSegmentFailureIsRetriedOrEndsTheUpload) {
  TUploadSegmentThread::ReadTimeoutMs = 300;
  TFault status;
  status.Kind = TFault::Status;
  status.Code = 500;
  TFault refused;
  refused.Kind = TFault::Refuse;
  refused.Reply = "<upload-result savedFilesOrChunks=\"0\"><!-- cause=busy --></upload-result>";
  TFault zeroDc = refused;
  zeroDc.Reply = "<upload-result savedFilesOrChunks=\"0\"> cause=SkinFilterEx-JasperException-IOException</upload-result>";
  TFault stall;
  stall.Kind = TFault::Stall;
  stall.StallMs = 3000;
  struct Case {
    const char* what;
    TFault fault;
    int times;            // posts in a row that fail
    const char* failure;  // empty: the upload succeeds
  } cases[] = {
      {"HTTP error status", status, 1, ""},
      {"refused reply", refused, 4, ""},
      {"refused five times", refused, 5, "busy"},
      {"no data centre", zeroDc, 1, "Upload not allowed because of zero dc usability"},
      {"stalled reply", stall, 1, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string content = Content(1000 + n);
    auto t = Task("k" + std::to_string(n++), content);
    for (int i = 1; i <= c.times; ++i) FAccount->SetSegmentFault(i, c.fault);
    if (*c.failure) {
      try {
        Upload(*t);
        ADD_FAILURE() << c.what;
      } catch (const TUploadException& e) {
        EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << c.what << ": " << e.what();
      }
      continue;
    }
    Upload(*t);
    EXPECT_EQ(Stored(t->UploadId), content) << c.what;
  }
}

// A service that keeps reporting a part missing however often it is sent
// again: the upload fails with the service's words after a few rounds.
TEST_F(UploadTest, AFinishThatKeepsMissingAPartFailsAfterAFewRounds) {
  const std::string missing = "File part not transfered at byte 0 totalMissingBytes=10 ";
  FSoap.SetReturn("uploadFinishFile", missing);
  auto t = Task("missing.txt", Content(10));
  auto run = std::async(std::launch::async, [&]() -> std::string {
    try {
      Upload(*t);
      return "finished";
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    Desktop().stopProcess = true;
    run.wait();
    Desktop().stopProcess = false;
    FAIL() << "still finishing after a minute, " << Requests("uploadFinishFile") << " finishes";
  }
  EXPECT_EQ("(uploadFinishFile) " + missing, run.get());
  EXPECT_LE(Requests("uploadFinishFile"), 10u);
}

TEST_F(UploadTest, AFileEditedWhileItIsSentIsSentAgainAndNeverEndsMixed) {
  UploadOptMan().Enabled = false;
  Options().Upload.SegmentsCount = 4;
  const std::string first = Content(4 * MiB, 'a');
  const std::string second = Content(4 * MiB, 'k');
  auto t = Task("e.bin", first);
  TFault edit;
  // Written over in place, at its size: a truncated file would be seen half
  // written by the rounds that follow while this edit still runs, each one a
  // change of its own, and the upload gives up after a few.
  edit.Before = [&] {
    const std::string path = FFiles + "/e.bin";
    std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << second;
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  };
  FAccount->SetSegmentFault(2, edit);
  Upload(*t);
  UploadOptMan().Enabled = true;
  EXPECT_EQ(Stored(t->UploadId), second);
  auto children = FAccount->Children(FAccount->RootId());
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].Md5, fakeservice::Md5Hex(second));
}

// A folder put in the file's place while it is sent is no edit to send
// again: the file has left its name, which its events tell of, and the
// upload ends as for a file that is gone (a failure counted for a changed
// file excluded it from synchronisation while a folder's analysis ran).
TEST_F(UploadTest, AFileReplacedByAFolderWhileItIsSentEndsAsAFileThatLeftItsName) {
  UploadOptMan().Enabled = false;
  Options().Upload.SegmentsCount = 4;
  auto t = Task("r.bin", Content(2 * MiB, 'r'));
  TFault replace;
  replace.Before = [&] {
    const std::string path = FFiles + "/r.bin";
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    std::ofstream(path + "/inside.txt") << "inside";
  };
  FAccount->SetSegmentFault(1, replace);
  EXPECT_THROW(Upload(*t), TFileExistsException);
  UploadOptMan().Enabled = true;
}

// The session is opened for the size the task knew; a file that has grown
// or shrunk since must not be sent into it.
TEST_F(UploadTest, AFileWhoseSizeChangedSinceItWasPlannedIsSentAtItsNewSize) {
  Options().Upload.SegmentsCount = 4;
  for (const int64_t now : {6 * MiB, 1 * MiB}) {
    const std::string name = "s" + std::to_string(now) + ".bin";
    auto t = Task(name, Content(3 * MiB, 'b'));
    const std::string content = Content(now, 'q');
    std::ofstream(FFiles + "/" + name, std::ios::binary | std::ios::trunc) << content;
    Upload(*t);
    EXPECT_EQ(Stored(t->UploadId), content) << now;
    EXPECT_EQ(t->FileSize, now);
  }
}

TEST(SpeedLimitTest, HoldsTheRateWithinATenthOverTenSeconds) {
  platform::TScopedFakeClock clock;
  for (int64_t rate : {64 * 1024, 1 << 20, 10 << 20}) {
    TSpeedLimit limit;
    limit.SetRate(rate);
    const int64_t start = clock->SteadyMs();
    int64_t sent = 0;
    while (sent < rate * 10) {
      limit.Take(16384);
      sent += 16384;
    }
    const double seconds = (clock->SteadyMs() - start) / 1000.0;
    EXPECT_NEAR(sent / seconds, static_cast<double>(rate), rate * 0.1) << rate;
  }
}

TEST_F(UploadTest, AFileTheServiceCanMakeFromContentItHoldsEndsLoadedUnderThatFileWithoutAFinish) {
  const std::string content = Content(6 * MiB, 'k');
  // The service answers the content check with the file it made.
  const int64_t elsewhere = FAccount->AddFolder(FAccount->RootId(), "elsewhere");
  const int64_t made = FAccount->AddFile(elsewhere, "same.bin", content);
  FSoap.SetReturn("checkCreateFile", std::to_string(made));
  auto t = Task("same.bin", content);
  // The task ends under the upload, which stops silently.
  EXPECT_THROW(Upload(*t), TEmptyException);
  EXPECT_EQ(t->Status.load(), dtsLoaded);
  EXPECT_EQ(t->UploadId, made);
  EXPECT_FALSE(t->checkingSha1.load());
  EXPECT_EQ(Requests("checkCreateFile"), 1u);
  EXPECT_EQ(Requests("uploadFinishFile"), 0u);

  // A file of 5 MiB or less is not checked.
  auto small = Task("small.bin", Content(5 * MiB, 'm'));
  Upload(*small);
  EXPECT_EQ(Requests("checkCreateFile"), 1u);
}

TEST_F(UploadTest, RunningOutOfSpaceTellsTheMainWindowOnlyForAFreeAccount) {
  for (const bool premium : {false, true}) {
    Account().premium = premium;
    Account().FreeSpace = 10;
    const size_t before = CountMessages(MSG_FREE_ACCOUNT_UPLOAD, 0, 0);
    auto t = Task(premium ? "premium.txt" : "free.txt", Content(4096));
    TUploadFileThread upload(*t, ptUpload, 0);
    EXPECT_THROW(upload.Run(), TAccountFreeSpaceException) << premium;
    EXPECT_EQ(upload.freeAccount, !premium);
    EXPECT_EQ(CountMessages(MSG_FREE_ACCOUNT_UPLOAD, 0, 0) - before, premium ? 0u : 1u) << premium;
  }
}

TEST_F(UploadTest, ASyncUploadCountsItsTransferTime) {
  auto t = Task("timed.txt", Content(300000));
  t->TimeStart = TDateTime(Now().Val - 2 * OneSecond);  // started two seconds ago
  TUploadFileThread(*t, ptSync, 0).Run();
  EXPECT_GE(t->Elapsed, 2000);
  EXPECT_GE(t->TimeNow.Val, t->TimeStart.Val - OneMillisecond);
}

TEST(SegmentReplyTest, ReasonsAndRangesAreReadFromReplies) {
  EXPECT_TRUE(TUploadSegmentThread::IsSaved("<upload-result savedFilesOrChunks=\"1\"/>"));
  EXPECT_TRUE(TUploadSegmentThread::IsSaved("<upload-result x> duplicate received at 5"));
  EXPECT_FALSE(TUploadSegmentThread::IsSaved("<upload-result savedFilesOrChunks=\"0\"/>"));
  EXPECT_FALSE(TUploadSegmentThread::IsSaved("savedFilesOrChunks=\"1\""));
  EXPECT_EQ(TUploadSegmentThread::GetAlertText("<input id=\"alert\" value=\"No room\">"), "No room");
  EXPECT_EQ(TUploadSegmentThread::GetAlertText("a<!-- cause=oops -->b"), "oops ");
  EXPECT_EQ(TUploadSegmentThread::GetAlertText("plain"), "plain");
  int64_t s = 0, f = 0;
  ASSERT_TRUE(TUploadFileThread::GetSegmentFromMsg(
      "File part not transfered at byte 1048576 totalMissingBytes=4096 ", s, f));
  EXPECT_EQ(s, 1048576);
  EXPECT_EQ(f, 1052671);
  EXPECT_FALSE(TUploadFileThread::GetSegmentFromMsg("File part not transfered at byte 1048576 ", s, f));
  EXPECT_FALSE(TUploadFileThread::GetSegmentFromMsg(
      "at byte 9223372036854775807 totalMissingBytes=2 ", s, f));
  // Upload addresses: https unless on a loopback host; logged without the key.
  EXPECT_EQ(TUploadSegmentThread::SegmentURL("http://up.example.com/u?key=k1", 7, 10),
            "https://up.example.com/u?key=k1&resumableFileId=7&resumableFirstByte=10");
  EXPECT_EQ(TUploadSegmentThread::SegmentURL("http://127.0.0.1:81/u?key=k1", 7, 0),
            "http://127.0.0.1:81/u?key=k1&resumableFileId=7&resumableFirstByte=0");
  EXPECT_EQ(TUploadSegmentThread::SafeURL("http://up.example.com/u?key=secret"), "http://up.example.com/u?...");
}

}  // namespace
