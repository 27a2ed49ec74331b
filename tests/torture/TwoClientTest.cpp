// Two clients on one account, each a process of its own: what one does
// reaches the other, and a client killed in the middle of a transfer and
// started again ends with the right content and no leftovers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "tests/torture/TwoClients.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torture::TTwoClients;

namespace {

class TwoClientTest : public ::testing::Test {
 protected:
  void StartClients(bool both) {
    std::string why;
    ASSERT_TRUE(W.Start(both, &why)) << why;
  }
  ::testing::AssertionResult Converged() {
    std::string why;
    if (W.Converge(120s, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why << "\n" << W.A().Diagnostics() << W.B().Diagnostics();
  }
  std::string A(const std::string& rel) { return Root(W.A(), rel); }
  std::string B(const std::string& rel) { return Root(W.B(), rel); }
  static std::string Root(const torture::TClientProcess& c, const std::string& rel) { return c.Folder() + "/" + rel; }

  TTwoClients W;
};

// The first column of the first row of a query on a client's database,
// read while the client runs; -1 when it could not be read (busy).
int64_t ReadCount(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t result = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      result = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

TEST_F(TwoClientTest, WhatOneClientDoesReachesTheOther) {
  StartClients(true);
  ASSERT_TRUE(W.WaitIdle(W.A(), 60s)) << W.A().Diagnostics();

  fs::create_directories(A("docs/deep"));
  torture::WriteFile(A("docs/a.txt"), "alpha");
  torture::WriteFile(A("docs/deep/b c.txt"), torture::Content(1, 70000));
  torture::WriteFile(A("gone.txt"), "soon deleted");
  ASSERT_TRUE(Converged());

  torture::WriteFile(A("docs/a.txt"), "ALPHA");  // the same size
  fs::rename(A("docs/deep"), A("moved"));
  fs::remove(A("gone.txt"));
  ASSERT_TRUE(Converged());
  EXPECT_EQ("ALPHA", torture::ReadFile(B("docs/a.txt")));
  EXPECT_TRUE(fs::exists(B("moved/b c.txt")));
  EXPECT_FALSE(fs::exists(B("gone.txt")));

  // And the other way round, with a change from the web at once.
  torture::WriteFile(B("from b.txt"), "written on B");
  W.Account().AddFile(W.Account().RootId(), "from the web.txt", "written on the web");
  ASSERT_TRUE(Converged());
  EXPECT_EQ("written on B", torture::ReadFile(A("from b.txt")));
  EXPECT_EQ("written on the web", torture::ReadFile(A("from the web.txt")));
}

// Neither upload replaces the other's version: the later one finds the
// service's file changed and keeps its own as a conflicted copy.
TEST_F(TwoClientTest, BothEditingOneFileAtOnceKeepBothVersions) {
  StartClients(true);
  torture::WriteFile(A("shared.txt"), "first version");
  ASSERT_TRUE(Converged());
  ASSERT_EQ("first version", torture::ReadFile(B("shared.txt")));

  // Written on both sides before either has heard of the other's change.
  const std::string onA = "edited on A, longer", onB = "edited on B";
  torture::WriteFile(A("shared.txt"), onA);
  torture::WriteFile(B("shared.txt"), onB);
  ASSERT_TRUE(Converged());
  bool keptA = false, keptB = false;
  for (const auto& [path, entry] : W.ServiceTree()) {
    keptA = keptA || entry.Md5 == torture::Md5Of(onA);
    keptB = keptB || entry.Md5 == torture::Md5Of(onB);
  }
  EXPECT_TRUE(keptA) << "A's version was lost";
  EXPECT_TRUE(keptB) << "B's version was lost";
}

TEST_F(TwoClientTest, AClientKilledDuringALargeUploadFinishesItAfterItsRestart) {
  StartClients(false);
  ASSERT_TRUE(W.WaitIdle(W.A(), 60s)) << W.A().Diagnostics();
  // The first segment stalls, so the client is surely in the middle of it.
  std::atomic<bool> arrived{false};
  fakeservice::TFakeAccount::TSegmentFault stall;
  stall.Kind = fakeservice::TFakeAccount::TSegmentFault::Stall;
  stall.StallMs = 20000;
  stall.Before = [&] { arrived = true; };
  W.Account().SetSegmentFault(1, stall);
  const std::string content = torture::Content(7, 6 * 1024 * 1024 + 123);
  torture::WriteFile(A("big.bin"), content);
  // Hashing and slot requests come first: slow under the sanitizers.
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  while (!arrived && std::chrono::steady_clock::now() < deadline) W.WaitIdle(W.A(), 200ms);
  ASSERT_TRUE(arrived) << "no segment arrived\n" << W.A().Diagnostics();

  W.A().Kill();
  W.ClearFaults();
  std::string why;
  ASSERT_TRUE(W.Restart(W.A(), &why)) << why;
  ASSERT_TRUE(Converged());
  const synctest::TTree service = W.ServiceTree();
  ASSERT_TRUE(service.count("big.bin"));
  EXPECT_EQ(torture::Md5Of(content), service.at("big.bin").Md5);
  EXPECT_EQ(content, torture::ReadFile(A("big.bin")));
  EXPECT_EQ("", torture::Leftovers(W.A()));
}

TEST_F(TwoClientTest, AClientKilledDuringADownloadEndsWithTheWholeFile) {
  // On the service before the client links its folder: its first analysis
  // brings it down. Every reply of the download stalls half-way.
  const std::string content = torture::Content(11, 3 * 1024 * 1024 + 77);
  W.Account().AddFile(W.Account().RootId(), "down.bin", content);
  W.Soap().SetDownloadFault({fakeservice::TDownloadFault::Stall, -1, 20000});
  StartClients(false);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  auto downloading = [&] {
    for (const auto& r : W.Soap().Received())
      if (r.Method == "GET" && r.Target.find("/download/") != std::string::npos) return true;
    return false;
  };
  while (!downloading() && std::chrono::steady_clock::now() < deadline) W.WaitIdle(W.A(), 200ms);
  ASSERT_TRUE(downloading()) << "no download started\n" << W.A().Diagnostics();

  W.A().Kill();
  EXPECT_NE(content, torture::ReadFile(A("down.bin"))) << "the download was not cut short";
  W.ClearFaults();
  std::string why;
  ASSERT_TRUE(W.Restart(W.A(), &why)) << why;
  ASSERT_TRUE(Converged());
  EXPECT_EQ(content, torture::ReadFile(A("down.bin")));
  EXPECT_EQ("", torture::Leftovers(W.A()));
}

// A folder deleted here whose deletion still waits in its queue when the
// client is killed: the next start sends it. Another computer writes in the
// folder meanwhile; that must not go to the recycle bin with the folder: the
// folder comes back with it, and what this computer deleted stays deleted.
TEST_F(TwoClientTest, AFolderDeletionLeftQueuedByAKilledRunKeepsWhatTheWebWroteInItSince) {
  StartClients(false);
  fs::create_directories(A("dir/sub"));
  torture::WriteFile(A("dir/seen.txt"), "known here");
  torture::WriteFile(A("dir/edited.txt"), "as both had it");
  ASSERT_TRUE(Converged());
  auto child = [&](int64_t parent, const std::string& name) -> int64_t {
    for (const auto& item : W.Account().Children(parent))
      if (item.Name == name && !item.Removed) return item.Id;
    return 0;
  };
  const int64_t dir = child(W.Account().RootId(), "dir");
  const int64_t sub = child(dir, "sub");
  const int64_t edited = child(dir, "edited.txt");
  ASSERT_GT(sub, 0);
  ASSERT_GT(edited, 0);
  // The deletion gets no answer: it stays queued, to be sent again.
  fakeservice::TCannedReply drop;
  drop.Kind = fakeservice::TCannedReply::Drop;
  for (const char* op : {"deleteFolder", "deleteFolders"}) W.Soap().SetReply(op, drop);
  auto sent = [&] {
    for (const auto& r : W.Soap().Received())
      if (r.Operation == "deleteFolder" || r.Operation == "deleteFolders") return true;
    return false;
  };
  // Its event handled to the end: a kill before that leaves the event, and
  // the next start decides the deletion anew.
  const std::string data = W.A().State() + "/.Brelvo/account/";
  auto handled = [&] {
    return ReadCount(data + "sync_queue.db", "SELECT COUNT(*) FROM SyncQueue") == 0 &&
           ReadCount(data + "sync.db", "SELECT COUNT(*) FROM STask WHERE ST_isFile = 0 AND ST_id = " +
                                           std::to_string(dir)) == 0;
  };
  fs::remove_all(A("dir"));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(sent() && handled()) && std::chrono::steady_clock::now() < deadline) W.WaitIdle(W.A(), 200ms);
  ASSERT_TRUE(sent() && handled()) << "the deletion was not sent\n" << W.A().Diagnostics();

  W.A().Kill();
  W.ClearFaults();
  ASSERT_GT(W.Account().AddFile(sub, "new.txt", "made elsewhere"), 0);
  ASSERT_TRUE(W.Account().Update(edited, "edited elsewhere"));
  std::string why;
  ASSERT_TRUE(W.Restart(W.A(), &why)) << why;
  ASSERT_TRUE(Converged());
  EXPECT_EQ("made elsewhere", torture::ReadFile(A("dir/sub/new.txt")));
  EXPECT_EQ("edited elsewhere", torture::ReadFile(A("dir/edited.txt")));
  EXPECT_FALSE(fs::exists(A("dir/seen.txt")));
  EXPECT_EQ(0u, W.ServiceTree().count("dir/seen.txt"));
}

}  // namespace
