/*
 * Runs one sync client against a fake service account inside the test process. A test seeds items
 * that disk, service and task table agree on, changes files on either side, and lets RunUntilIdle
 * drive the engine until no work is left; Synced then compares all three. The first local change
 * starts the folder monitor, so seeding has to come before it. The test thread plays the program's
 * main thread, which is why the wait loops call Serve instead of just sleeping.
 */
#include "tests/support/SyncChecks.h"
#include "tests/support/SyncFixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uHintManager.h"
#include "foundation/uIgnoreEvents.h"
#include "foundation/uLocalProc.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "model/uZQueue.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "platform/PartFile.h"
#include "tests/support/HeldSleeper.h"
#include "transfer/uDownloadFileThread.h"
#include "tests/support/QueuedEvents.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Serves the main thread for a moment.
void Serve() { platform::CheckSynchronize(20); }

// "a/b.txt" gives "a". A name without a slash gives an empty string, which the callers take as the
// sync folder itself.
std::string Parent(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string Leaf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

std::string Lower(std::string s) {
  // The byte is taken as unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void WriteFile(const std::string& path, const std::string& content) {
  // The stream closes when the function returns, so AtomicSaveLocal renames a file that is already
  // written out.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

void SyncFixture::SetUp() {
  // The computer the credentials name: the client's own history records.
  FSetup.ComputerName = "ann-pc";
  EngineFixture::SetUp();
  // Changes come through in a few milliseconds; a file counts as written
  // once it has rested for a tenth of a second.
  FOldLatency = TMacFolderMonitor::Latency.exchange(20);
  // The program's own changes stay expected for a simulated day: other
  // threads' waits move the clock on by minutes while a loaded machine's
  // monitor has yet to read them, and a lapsed one is taken for the user's.
  TIgnoreEvents::TEST_SetMaxAge(1.0);
  SetLocalFileQuietPeriod(100);
  // Only the factory is set here. The monitor is started by Start, which leaves room to seed files
  // beforehand.
  ModelServices().CreateFolderMonitor = [](TSyncFolder& f) -> std::shared_ptr<IFolderMonitor> {
    return std::make_shared<TMacFolderMonitor>(&f);
  };

  FRoot = FHome.Str() + "/Sync";
  // The folder is added as already analysed, because RunHistoryPass skips folders in any other
  // status.
  FFolder = enginetest::AddSyncFolder(SyncedServiceFolder(), "Sync", FHome.Str(), sfsAnalyzed);
  Sync().SetActiveSFolder(FFolder);
}

void SyncFixture::TearDown() {
  // The order matters: faults are lifted, the monitor is paused so that it brings no new work, and
  // only then are the remaining threads told to stop and waited for.
  ClearFaults();
  if (FFolder) Pause(*FFolder);  // stops the monitor
  if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto& counts = ThreadCount();
  // Serving the main thread during the wait lets a worker finish that still needs something run
  // there.
  while (Clock::now() < deadline &&
         (counts.SyncQueue > 0 || counts.UploadFile > 0 || counts.DownloadFile > 0 || counts.SyncProcess > 0))
    Serve();
  EXPECT_EQ(0, counts.SyncQueue.load()) << "an event-queue worker is still running";
  // The fixture's hold on the folder ends after the wait for the workers and before the base class
  // takes the engine apart.
  FFolder.reset();
  TMacFolderMonitor::Latency = FOldLatency;
  TIgnoreEvents::TEST_SetMaxAge(0);
  SetLocalFileQuietPeriod(1000);
  StopQueuePassesAt("");
  ModelServices().CreateFolderMonitor = nullptr;
  EngineFixture::TearDown();
}

std::string SyncFixture::LocalPath(const std::string& rel) const { return rel.empty() ? FRoot : FRoot + "/" + rel; }

void SyncFixture::Start() {
  // The helpers for local changes each call Start, so a test need not; calls after the first do
  // nothing.
  if (FStarted) return;
  FStarted = true;
  StartMonitor(*FFolder);
  ASSERT_TRUE(FFolder->MonitorThread) << "the folder monitor did not start";
}

void SyncFixture::RestartEngine() {
  ASSERT_FALSE(FStarted) << "restart before Start";
  // The id is kept because the folder object belongs to the engine about to be replaced. The new
  // TSync loads its list from storage, so what was held only in memory is gone, as after a real
  // restart, and FFolder has to be looked up again.
  const int64_t id = FFolder->ID;
  FFolder.reset();
  Runtime().Sync.Set(std::make_unique<TSync>());
  ASSERT_TRUE(Sync().List.Load());
  FFolder = Sync().List.GetSFolder(id);
  ASSERT_TRUE(FFolder) << "the folder was not read again";
}

// ---- seeding

bool SyncFixture::SeedTask(const std::string& rel, int64_t id, bool isFile, const std::string& content) {
  const std::string parent = Parent(rel);
  TSyncTask t;
  t.id = id;
  // RemoteId finds a parent only if the service already has it, so folders are seeded from the top
  // down: "a" before "a/b.txt".
  t.parentId = parent.empty() ? FFolder->ID : RemoteId(parent);
  t.SFolder_id = FFolder->ID;
  t.name = Leaf(rel);
  t.isFile = isFile;
  t.directory = TMyProc::MyExtractFileDir(LocalPath(rel));
  t.Status = stsSynced;
  t.Action = staNone;
  if (isFile) {
    t.size = static_cast<int64_t>(content.size());
    t.md5 = fakeservice::Md5Hex(content);
    // Equal hashes and the date read from the disk make the row describe a file unchanged since
    // its last sync. The file must therefore be written before this runs, as SeedFile does.
    t.syncedMd5 = t.md5;
    t.dateLocal = TLocalProc::GetFileDateTime(LocalPath(rel));
  } else {
    t.dateLocal = Now();
  }
  return t.Save(0, true);
}

int64_t SyncFixture::SeedFolder(const std::string& rel) {
  EXPECT_FALSE(FStarted) << "seed before Start";
  const std::string parent = Parent(rel);
  const int64_t parentId = parent.empty() ? FFolder->ID : RemoteId(parent);
  EXPECT_GT(parentId, 0) << "seed the parent of " << rel << " first";
  // The service comes first because the id it assigns becomes the id of the task row.
  const int64_t id = FAccount->AddFolder(parentId, Leaf(rel));
  fs::create_directories(LocalPath(rel));
  EXPECT_TRUE(SeedTask(rel, id, false, std::string()));
  SeedHistoryPosition();
  return id;
}

// Fills in a row for an item the service does not have yet: the id comes from the engine's local
// counter, and the status and action mark it as a new upload. Nothing is saved here; that is left
// to the caller.
void SyncFixture::UnsentTask(TSyncTask& t, const std::string& name, const std::string& directory, int64_t parentId,
                             bool isFile) {
  t.id = Sync().List.getNextCurLocalID();
  t.parentId = parentId;
  t.SFolder_id = FFolder->ID;
  t.name = name;
  t.directory = directory;
  t.isFile = isFile;
  t.Status = stsNew;
  t.Action = staUpload;
}

int64_t SyncFixture::SeedFile(const std::string& rel, const std::string& content) {
  EXPECT_FALSE(FStarted) << "seed before Start";
  const std::string parent = Parent(rel);
  const int64_t parentId = parent.empty() ? FFolder->ID : RemoteId(parent);
  EXPECT_GT(parentId, 0) << "seed the parent of " << rel << " first";
  // The order is service, disk, row: the row needs the id assigned here and the date of the file
  // written next.
  const int64_t id = FAccount->AddFile(parentId, Leaf(rel), content);
  WriteFile(LocalPath(rel), content);
  EXPECT_TRUE(SeedTask(rel, id, true, content));
  SeedHistoryPosition();
  return id;
}

void SyncFixture::SeedHistoryPosition() {
  // Moves the folder's position to the newest history record, so the additions made by seeding are
  // not taken for another computer's changes. If the last record is 7, the position becomes 7 and
  // only later records are news. It is saved as well, so RestartEngine reads the same position
  // back.
  FFolder->siteSHId = FAccount->LastHistoryId(FFolder->ID);
  EXPECT_TRUE(SaveSFolder(*FFolder, false));
}

// ---- local changes

void SyncFixture::WriteLocal(const std::string& rel, const std::string& content) {
  // The monitor has to be running before the write for the change to reach the client as an event.
  Start();
  WriteFile(LocalPath(rel), content);
}

void SyncFixture::MakeLocalDir(const std::string& rel) {
  Start();
  fs::create_directories(LocalPath(rel));
}

void SyncFixture::RenameLocal(const std::string& from, const std::string& to) {
  Start();
  fs::rename(LocalPath(from), LocalPath(to));
}

void SyncFixture::RemoveLocal(const std::string& rel) {
  Start();
  fs::remove_all(LocalPath(rel));
}

void SyncFixture::AtomicSaveLocal(const std::string& rel, const std::string& content) {
  Start();
  // The temporary file lies beside its target, "docs/.a.txt.swp" for "docs/a.txt". Within one
  // folder the rename replaces the target in a single step, so the monitor sees what an editor's
  // save produces and not a rewrite in place.
  const std::string temp = LocalPath(Parent(rel).empty() ? "." + Leaf(rel) + ".swp"
                                                         : Parent(rel) + "/." + Leaf(rel) + ".swp");
  WriteFile(temp, content);
  fs::rename(temp, LocalPath(rel));
}

// ---- changes from another computer

int64_t SyncFixture::RemoteId(const std::string& rel) {
  // Descends one path part at a time from the sync folder: "a/b" looks for "a" in the folder, then
  // for "b" in "a". An empty path gives the folder's own id, and a part that is not found gives 0.
  int64_t id = FFolder->ID;
  std::stringstream parts(rel);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    int64_t found = 0;
    // The loop runs on after a match, so among children of the same name the last one listed is
    // taken.
    for (const auto& item : FAccount->Children(id))
      if (!item.Removed && !item.Incomplete && item.Name == part) found = item.Id;
    if (found == 0) return 0;
    id = found;
  }
  return id;
}

int64_t SyncFixture::RemoteAddFile(const std::string& rel, const std::string& content) {
  // A parent the service does not have yields 0 and adds nothing; parents are not created on the
  // way.
  const int64_t parent = Parent(rel).empty() ? FFolder->ID : RemoteId(Parent(rel));
  return parent > 0 ? FAccount->AddFile(parent, Leaf(rel), content) : 0;
}

int64_t SyncFixture::RemoteAddFolder(const std::string& rel) {
  const int64_t parent = Parent(rel).empty() ? FFolder->ID : RemoteId(Parent(rel));
  return parent > 0 ? FAccount->AddFolder(parent, Leaf(rel)) : 0;
}

bool SyncFixture::RemoteUpdate(const std::string& rel, const std::string& content) {
  const int64_t id = RemoteId(rel);
  return id > 0 && FAccount->Update(id, content);
}

bool SyncFixture::RemoteRename(const std::string& rel, const std::string& newName) {
  const int64_t id = RemoteId(rel);
  return id > 0 && FAccount->Rename(id, newName);
}

bool SyncFixture::RemoteDelete(const std::string& rel) {
  const int64_t id = RemoteId(rel);
  return id > 0 && FAccount->Delete(id);
}

bool SyncFixture::RemoteMove(const std::string& rel, const std::string& toRel) {
  // An empty toRel resolves to the sync folder, so items can be moved to its top level.
  const int64_t id = RemoteId(rel), to = RemoteId(toRel);
  return id > 0 && to > 0 && FAccount->Move(id, to);
}

int64_t SyncFixture::RemoteCopy(const std::string& rel, const std::string& toRel) {
  const int64_t id = RemoteId(rel), to = RemoteId(toRel);
  const int64_t copy = id > 0 && to > 0 ? FAccount->Copy(id, to) : 0;
  return copy > 0 ? copy : 0;
}

// ---- faults by path

void SyncFixture::FailWriting(const std::string& rel, int err) {
  // A copy per change: the file threads read the one they were given.
  auto faults = std::make_shared<std::map<std::string, int>>(FWriteFaults ? *FWriteFaults : std::map<std::string, int>());
  (*faults)[PartFileName(LocalPath(rel))] = err;
  FWriteFaults = faults;
  // The lookup uses only the last component of the path being written, so a fault applies to that
  // part-file name in whatever folder it is written. Installing the function again replaces the
  // earlier one, and the copied map carries the earlier faults along.
  platform::TEST_SetWriteFaults([faults](const std::string& path) {
    auto it = faults->find(Leaf(path));
    return it == faults->end() ? 0 : it->second;
  });
}

void SyncFixture::RefuseOnService(const std::string& rel, const std::string& faultText) {
  const int64_t id = RemoteId(rel);
  // An existing item is refused by its id, one still to be created by its name. The choice is made
  // now, so a name registered before the item exists stays a name afterwards.
  FRefusals[id > 0 ? std::to_string(id) : Leaf(rel)] = faultText;
  // The function holds its own copy of the map, so each call installs a new one with all the
  // refusals gathered so far.
  FAccount->SetRefusal([refusals = FRefusals](const std::string&, const std::vector<std::string>& values) {
    // Values are compared whole: a refusal for id 12 does not catch 123. It does catch a request
    // that passes 12 in another role, for instance as the parent folder.
    for (const std::string& v : values)
      if (auto it = refusals.find(v); it != refusals.end()) return it->second;
    return std::string();
  });
}

void SyncFixture::ClearFaults() {
  platform::TEST_SetWriteFaults(nullptr);
  FWriteFaults.reset();
  FRefusals.clear();
  // TearDown calls this too, and there may be no account by then if SetUp stopped early.
  if (FAccount) FAccount->SetRefusal(nullptr);
}

// ---- running

bool SyncFixture::MonitorCaughtUp(Clock::time_point deadline) {
  // The running number gives each mark a path of its own, so entries still expected for an earlier
  // mark cannot hold this one up. The path lies inside the folder because the mark must pass
  // through the same monitor.
  const synctest::TMonitorMark mark(*FFolder, LocalPath("brelvo-idle-mark-" + std::to_string(++FMarkers)));
  while (!mark.Consumed()) {
    if (Clock::now() > deadline) return false;
    Serve();
  }
  // The pass that took the mark ends by starting the event queue: waited
  // for, so that no queue pass of changes made before starts after this.
  auto* monitor = dynamic_cast<TMacFolderMonitor*>(FFolder->MonitorThread.get());
  // Another kind of monitor, or none, has no pass counters to wait on, so the consumed mark has to
  // do.
  if (!monitor) return true;
  // Read after the mark was consumed, so the pass that took it is included. With 5 begun and 4
  // ended, the wait lasts until 5 have ended; passes that begin later do not prolong it.
  const uint64_t begun = monitor->TEST_PassesBegun();
  while (monitor->TEST_PassesEnded() < begun) {
    if (Clock::now() > deadline) return false;
    Serve();
  }
  return true;
}

bool SyncFixture::WaitForMonitor(std::chrono::milliseconds bound) {
  Start();
  return MonitorCaughtUp(Clock::now() + bound);
}

::testing::AssertionResult SyncFixture::HoldMonitorReading(bool hold) {
  Start();
  auto* monitor = dynamic_cast<TMacFolderMonitor*>(FFolder->MonitorThread.get());
  if (!monitor || !monitor->TEST_Stream()) return ::testing::AssertionFailure() << "no folder monitor runs";
  monitor->TEST_Stream()->TEST_HoldReading(hold);
  return ::testing::AssertionSuccess();
}

bool SyncFixture::RunQueuePass(std::chrono::milliseconds bound) {
  Start();
  const auto deadline = Clock::now() + bound;
  // A worker already running may have read the queue before the test's last change. Waiting it out
  // first makes the pass started below a fresh one; both waits share the one deadline.
  while (ThreadCount().SyncQueue > 0) {
    if (Clock::now() > deadline) return false;
    Serve();
  }
  StartQueue(*FFolder);
  while (ThreadCount().SyncQueue > 0 || FFolder->QueueInProcess) {
    if (Clock::now() > deadline) return false;
    Serve();
  }
  return true;
}

::testing::AssertionResult SyncFixture::AnalyseFolder() {
  std::string error;
  // Success means only that the comparison has started. The caller has to wait for its result, as
  // Synced does with RunUntilIdle.
  if (!FolderAnalysis(*FFolder)->Start(0, false, true, error))
    return ::testing::AssertionFailure() << "no comparison started: " << error;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SyncFixture::QueueLocalEvent(TSyncHistoryTaskAction action, const std::string& rel,
                                                        bool isFile) {
  // The event goes straight into the queue, past the monitor, and no pass is started here;
  // RunQueuePass or RunUntilIdle handles it. For an item at the top level Parent is empty and
  // LocalPath gives the sync folder as its directory.
  TSyncQueueTask e = synctest::QueuedEvent(action, LocalPath(Parent(rel)), Leaf(rel), isFile);
  e.SFolderID = FFolder->ID;
  e.Time = Now();
  // The monitor cannot tell what a removed item was.
  e.Unknown = action == shtaDeleted;
  if (!TSyncQueue().SaveTask(e)) return ::testing::AssertionFailure() << "the event of " << rel << " was not stored";
  return ::testing::AssertionSuccess();
}

bool SyncFixture::QueueEmpty() { return synctest::QueueEmpty(); }

bool SyncFixture::EngineQuiet() {
  return synctest::EngineQuiet();
}

bool SyncFixture::RunUntilIdle(std::chrono::milliseconds bound) {
  Start();
  const auto deadline = Clock::now() + bound;
  // Each round goes through the stages in order: engine quiet, event queue empty, no news in the
  // history, monitor caught up. A stage that finds work sends the loop back to the top, because
  // its work can give the earlier stages something to do again.
  for (;;) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "not idle: %s\n", synctest::DescribeBusy().c_str());
      return false;
    }
    Serve();
    if (!EngineQuiet()) continue;
    if (!QueueEmpty()) {
      // A pass left events for later (a file still being written): the
      // next pass is due.
      StartQueue(*FFolder);
      continue;
    }
    // A test's own HistoryPass takes the place of the built-in one. Returning true means it made
    // progress and asks for another round.
    if (HistoryPass) {
      if (HistoryPass()) continue;
    } else {
      bool progressed = false;
      // The pass gets only the time left, so repeated rounds stay within the caller's bound. A
      // failed pass counts like one that made progress: neither lets the client be called idle.
      if (!RunHistoryPass(&progressed, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) ||
          progressed) {
        // The program's timer ticks on: a pass that waits to try a record
        // again is due once its wait has passed.
        for (const TSyncFolderPtr& f : Sync().List.Folders())
          if (const int64_t ms = HistoryPlaceWaitMs(*f); ms > 0) FClock->Advance(ms);
        continue;
      }
    }
    // The monitor comes last because downloads and history changes write to the disk too, and
    // their events may still be on the way.
    if (!MonitorCaughtUp(deadline)) return false;
    // Checked again since the monitor may just have queued events or started work; if so, the loop
    // goes on.
    if (EngineQuiet() && QueueEmpty()) return true;
  }
}

bool SyncFixture::RunHistoryPass(bool* progressed, std::chrono::milliseconds bound) {
  Start();
  const auto deadline = Clock::now() + bound;
  bool ok = true, moved = false;
  for (const TSyncFolderPtr& f : Sync().List.Folders()) {
    if (!f->IsTopLevel() || f->IsDeleted() || f->GetStatus() != sfsAnalyzed) continue;
    // Kept because a pass can read past records without reporting a change. A position going from
    // 5 to 6 still counts as progress, and the caller then runs another pass.
    const int64_t before = f->siteSHId;
    std::atomic<bool> done{false};
    bool changed = false, result = false;
    // The pass runs on a thread of its own while this one serves the main queue; run directly, it
    // would block for good on anything it needs done on the main thread. Folders are handled one
    // after the other.
    std::thread pass([&] {
      result = CheckFolderHistory(*f, changed);
      // As the change-history thread does after a folder's pass. Failed
      // transfers start again after every pass, changed or not: one whose
      // retries ran out waits for that, not for a later comparison.
      if (Options().Sync.AutomaticSync && !f->IsDeleted()) {
        if (changed)
          if (std::unique_ptr<TSyncTask> root = f->GetRoot())
            if (!f->startSyncActive && (root->Status == stsNew || root->Status == stsSynced)) StartSync(*root, false);
        StartDTasks(*f, false);
      }
      // Set last, so the waiting loop cannot end before the follow-up work above has been started.
      done = true;
    });
    while (!done) {
      // A pass that does not end is stopped as the program's exit would.
      if (Clock::now() > deadline) Desktop().stopProcess = true;
      Serve();
    }
    // The thread refers to locals of this loop round, so it must have ended before they go out of
    // scope; the join also makes result and changed readable here.
    pass.join();
    ok = ok && result;
    moved = moved || changed || f->siteSHId != before;
  }
  if (progressed) *progressed = moved;
  return ok;
}

// ---- checks

SyncFixture::TTree SyncFixture::LocalTree() const {
  return synctest::LocalTree(FRoot);
}

std::map<std::string, int> SyncFixture::ServiceFilesByContent() const {
  std::map<std::string, int> files;
  // Counted by hash, not by path: two files with the same content give a count of 2, and a rename
  // or move leaves the map unchanged. A test can thus tell whether content was lost or duplicated
  // when names are not predictable.
  for (const auto& [path, entry] : ServiceTree())
    if (entry.IsFile) ++files[entry.Md5];
  return files;
}

SyncFixture::TTree SyncFixture::ServiceTree() const {
  return synctest::ServiceTree(*FAccount, FFolder->ID);
}

::testing::AssertionResult SyncFixture::TreesMatch() const {
  const TTree local = LocalTree();
  const std::string diff = synctest::TreeDiff(local, "local", ServiceTree(), "service");
  if (diff.empty()) return ::testing::AssertionSuccess() << local.size() << " items alike";
  return ::testing::AssertionFailure() << "the local tree and the service's tree differ:\n" << diff;
}

::testing::AssertionResult SyncFixture::Synced() {
  if (!RunUntilIdle()) return ::testing::AssertionFailure() << "the client did not become idle";
  if (::testing::AssertionResult match = TreesMatch(); !match) return match;
  // Matching trees are not enough: a row with an old id or hash stays unnoticed until the next
  // comparison acts on it.
  if (::testing::AssertionResult rows = RowsAgree(); !rows) return rows;
  // A client in step finds nothing to do when it compares the whole folder
  // again, as its next start does: no request changes the service and the
  // disk stays as it is.
  const int calls = ChangingCalls();
  // Taken once the client is idle, so only the second comparison is measured: 14 changing requests
  // before and 14 after give 0.
  const TTree local = LocalTree();
  if (::testing::AssertionResult started = AnalyseFolder(); !started) return started;
  if (!RunUntilIdle()) return ::testing::AssertionFailure() << "the client did not become idle again";
  if (const int more = ChangingCalls() - calls; more != 0)
    return ::testing::AssertionFailure() << "a second pass sent " << more << " changing requests";
  if (const std::string diff = synctest::TreeDiff(local, "first pass", LocalTree(), "second pass"); !diff.empty())
    return ::testing::AssertionFailure() << "a second pass changed the disk:\n" << diff;
  return ::testing::AssertionSuccess() << local.size() << " items alike";
}

::testing::AssertionResult SyncFixture::RowsAgree() const {
  struct TServiceEntry {
    int64_t Id = 0;
    bool IsFile = true;
    std::string Md5;
  };
  std::map<std::string, TServiceEntry> service;
  // Walks the service again, because the entries of ServiceTree carry no ids and the rows are
  // checked against them.
  std::function<void(int64_t, const std::string&)> walk = [&](int64_t folder, const std::string& prefix) {
    for (const auto& item : FAccount->Children(folder)) {
      if (item.Removed || item.Incomplete) continue;
      const std::string rel = prefix.empty() ? item.Name : prefix + "/" + item.Name;
      service[rel] = {item.Id, !item.Directory, Lower(item.Md5)};
      if (item.Directory) walk(item.Id, rel);
    }
  };
  walk(FFolder->ID, std::string());
  const TTree local = LocalTree();
  std::string diff;
  std::map<std::string, int> rowsAt;
  const TMyList<TSyncTask> rows = DB().GetSTasksEx(FFolder->ID, 0, 0, 0, 0, false, sstNone, 0);
  for (const auto& t : rows) {
    // The root row stands for the folder itself. A row with a stopType is not compared either, and
    // does not count as the row of its path.
    if (t->id == FFolder->ID || t->stopType != sstNone) continue;
    const std::string path = TMyProc::ToPath(t->directory, t->name);
    // The slash belongs to the prefix: without it "/h/Sync2/a" would pass as lying inside
    // "/h/Sync".
    if (path.rfind(FRoot + "/", 0) != 0) {
      diff += "row " + std::to_string(t->id) + " lies outside the folder: " + path + "\n";
      continue;
    }
    const std::string rel = path.substr(FRoot.size() + 1);
    if (RowsNotChecked.count(rel)) {
      rowsAt[rel] = 1;
      continue;
    }
    // Testing for exactly 2 reports a path once, even when three or more rows hold it.
    if (++rowsAt[rel] == 2) diff += "more than one row holds " + rel + "\n";
    // An unfinished row is reported for its status alone; comparing its id and hash as well would
    // only add follow-on messages.
    if (t->Status != stsSynced) {
      diff += "the row of " + rel + " is left with status " + std::to_string(t->Status) + ", action " +
              std::to_string(t->Action) + "\n";
      continue;
    }
    const std::string kind = t->isFile ? "file" : "folder";
    const std::string md5 = Lower(t->md5);
    // Each side gives at most one message per row: a missing item or one of the wrong kind is
    // named first, and hashes are compared only when the kind agrees.
    if (auto it = local.find(rel); it == local.end() || it->second.IsFile != t->isFile)
      diff += "the " + kind + " row of " + rel + " has no " + kind + " on the disk\n";
    else if (t->isFile && it->second.Md5 != md5)
      diff += "the row of " + rel + " holds MD5 " + md5 + ", the disk " + it->second.Md5 + "\n";
    // The id is compared before the hash, since a file deleted and created again under the same
    // name can have the same content but another id.
    if (auto it = service.find(rel); it == service.end() || it->second.IsFile != t->isFile)
      diff += "the " + kind + " row of " + rel + " has no " + kind + " on the service\n";
    else if (it->second.Id != t->id)
      diff += "the row of " + rel + " holds id " + std::to_string(t->id) + ", the service " +
              std::to_string(it->second.Id) + "\n";
    else if (t->isFile && it->second.Md5 != md5)
      diff += "the row of " + rel + " holds MD5 " + md5 + ", the service " + it->second.Md5 + "\n";
  }
  // The opposite direction: items on the disk that no row covers. Items found only on the service
  // are not searched for here; TreesMatch reports those.
  for (const auto& [rel, entry] : local)
    if (!rowsAt.count(rel) && !RowsNotChecked.count(rel)) diff += rel + " on the disk has no row\n";
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "task rows disagree:\n" << diff;
}

int SyncFixture::ChangingCalls() const {
  // Operations that alter the service. Names are compared whole, so "renameFile" does not cover
  // "renameFileEx" and both are listed. A changing operation missing here would go unseen by the
  // second-pass check in Synced.
  static const char* const ops[] = {"uploadStartFile", "uploadStartFileUpdate", "simpleUploadStart",
                                    "simpleUploadStarts", "createNewFolder", "createSubFolders",
                                    "renameFile", "renameFileEx", "renameFolder", "renameFolderEx",
                                    "pasteFilesDirs", "deleteFile", "deleteFiles", "deleteFolder",
                                    "deleteFolders", "deleteFileFinal", "deleteFolderFinal", "restoreFile", "restoreFiles", "restoreFolder",
                                    "restoreFolders", "restoreFileFromVersion"};
  int n = 0;
  // Counts from the first recorded request onwards, so a caller interested in one step subtracts
  // an earlier count.
  for (const auto& r : FSoap.Received())
    for (const char* op : ops) n += r.Operation == op;
  return n;
}

// ---- one vocabulary for both sides

void SyncFixture::WriteOn(TSide side, const std::string& rel, const std::string& content) {
  if (side == Here) return WriteLocal(rel, content);
  // One call covers both cases on the service: an existing item gets new content, a missing one is
  // added. The parent folder must already be there.
  if (RemoteId(rel) != 0)
    EXPECT_TRUE(RemoteUpdate(rel, content)) << "the service's update of " << rel;
  else
    EXPECT_GT(RemoteAddFile(rel, content), 0) << "the service's new file " << rel;
}

void SyncFixture::MakeDirOn(TSide side, const std::string& rel) {
  if (side == Here) return MakeLocalDir(rel);
  EXPECT_GT(RemoteAddFolder(rel), 0) << "the service's new folder " << rel;
}

void SyncFixture::RenameOn(TSide side, const std::string& rel, const std::string& newName) {
  if (side == There) {
    EXPECT_TRUE(RemoteRename(rel, newName)) << "the service's rename of " << rel;
    return;
  }
  // newName is a bare name while RenameLocal takes paths, so the folder part is put back:
  // "docs/a.txt" with "b.txt" becomes "docs/b.txt".
  const auto slash = rel.rfind('/');
  RenameLocal(rel, slash == std::string::npos ? newName : rel.substr(0, slash + 1) + newName);
}

void SyncFixture::MoveOn(TSide side, const std::string& rel, const std::string& toRel) {
  if (side == There) {
    EXPECT_TRUE(RemoteMove(rel, toRel)) << "the service's move of " << rel;
    return;
  }
  const std::string name = Leaf(rel);
  // toRel names the receiving folder and the item keeps its name: "a/x.txt" moved to "b" becomes
  // "b/x.txt", and an empty toRel moves it to the top level.
  RenameLocal(rel, toRel.empty() ? name : toRel + "/" + name);
}

void SyncFixture::RemoveOn(TSide side, const std::string& rel) {
  if (side == Here) return RemoveLocal(rel);
  EXPECT_TRUE(RemoteDelete(rel)) << "the service's deletion of " << rel;
}

std::string SyncFixture::ReadLocal(const std::string& rel) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(LocalPath(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t SyncFixture::ServiceLastId() const { return FAccount->LastHistoryId(FFolder->ID); }

int SyncFixture::Calls(const std::string& op) const {
  int n = 0;
  for (const auto& r : FSoap.Received()) n += r.Operation == op;
  return n;
}

std::vector<std::string> SyncFixture::Hints() {
  // Takes the waiting hints out of the manager, so a second call returns only those added since.
  std::vector<std::string> texts;
  RHintItem hint;
  while (HintManager().GetHint(hint)) texts.push_back(hint.Mess);
  return texts;
}

std::shared_ptr<THeldSleeper> SyncFixture::HoldDeletionWorker(bool files) {
  // The sleeper is installed before the worker is set going, so that the worker's wait is caught.
  // On success the worker is still held when this returns, and the test can queue deletions before
  // letting it go on.
  auto held = std::make_shared<THeldSleeper>(*FClock, files ? "DeleteFilesQ" : "DeleteDirsQ");
  platform::SetSleeper(held);
  // A deletion of an id the service does not know sets the worker going.
  if (!Sync().DeleteQueueMan().DeleteFile(999999, files) || !held->WaitHeld()) return nullptr;
  return held;
}
