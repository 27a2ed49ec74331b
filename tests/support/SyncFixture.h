// The ground of the synchronisation tests: one client of an account behind
// the loopback stand-in, with the real engine, database, folder monitor
// (inotify), event-queue worker, appliers and transfer threads.
//
// SetUp builds the client: a stand-in account, a data folder, the account's
// database, the options, the account and the engine, and one synchronised
// folder, Root(), over the account's root folder, already analysed (its
// root task synced). Nothing watches the folder yet: seed both sides first
// (SeedFile, SeedFolder: the same item on the disk and on the service, with
// a synced task, as a finished analysis leaves it), then Start() the
// monitor. The change helpers and RunUntilIdle start it when a test did not.
//
// Local changes are made with the helpers below (real file operations in
// Root(); paths are relative to it, "/"-separated). Changes "from another
// computer" go straight into the stand-in's account (Service()).
//
// RunUntilIdle runs the client until it is idle, within a time bound, and
// never sleeps blindly: idle means the monitor has handled every change made
// before (a marker file the folder expects, created and removed, has come
// through the monitor), no analysis runs, no event waits in the queue, no event-queue worker
// runs, no transfer task waits or runs, the delete and move queues are
// empty, and no history is pending: a real change-history pass of each
// top-level folder (RunHistoryPass) found nothing more to apply. A test may
// replace that pass with HistoryPass.
//
// Seeding leaves the folder's last applied history id at the service's
// last one, as an analysis would; changes made on the service afterwards
// reach the client through its history.
//
// TreesMatch compares the local tree with the service's tree (names, kinds,
// sizes, MD5s) and lists every difference; Synced adds the task rows and a
// second pass that must find nothing to do.
//
// Changes on either side can be made with the same words: WriteOn,
// MakeDirOn, RenameOn, MoveOn, RemoveOn(Here or There, ...).
//
// The run-long objects of the program are process-wide: one client runs per
// test process. A test of two clients on one account runs the second client
// in a second process against the same stand-in (Service() and the stand-in's
// address), or plays the second computer through Service().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/uIgnoreEvents.h"
#include "records/uSyncFolder.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/SyncChecks.h"
#include "tests/support/EngineFixture.h"

class THeldSleeper;

class SyncFixture : public EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ---- The client
  // The local synchronised folder (no trailing "/").
  const std::string& Root() const { return FRoot; }
  std::string LocalPath(const std::string& rel) const;
  std::shared_ptr<TSyncFolder> Folder() const { return FFolder; }
  fakeservice::TFakeAccount& Service() { return *FAccount; }
  // Starts the folder's monitor (once).
  void Start();
  // The program's next start, before Start: a fresh engine reads the folder
  // and what the last run left from the database; Folder() is the one read.
  void RestartEngine();

  // ---- Seeding, before Start: the item on both sides with a synced task.
  // Parent folders must have been seeded. Returns the service id.
  int64_t SeedFolder(const std::string& rel);
  int64_t SeedFile(const std::string& rel, const std::string& content);
  // The task of a new item still to be sent, as a run that ended first
  // leaves it: a fresh local id, in `directory` under the service folder
  // `parentId`, not stored: `t` is set so. The caller sets the rest and
  // saves it.
  void UnsentTask(TSyncTask& t, const std::string& name, const std::string& directory, int64_t parentId,
                  bool isFile);

  // ---- Local changes (start the monitor first when needed)
  void WriteLocal(const std::string& rel, const std::string& content);
  void MakeLocalDir(const std::string& rel);
  // A rename or a move, of a file or a folder.
  void RenameLocal(const std::string& from, const std::string& to);
  // A file, or a folder with everything in it.
  void RemoveLocal(const std::string& rel);
  // An editor's save: the new content goes to a hidden temporary file in the
  // same folder, which is then renamed over the file.
  void AtomicSaveLocal(const std::string& rel, const std::string& content);
  // Stores in the event queue, for this folder and timed now, a local event
  // of the item at rel as the monitor stores one, with no change on disk:
  // the events a run that ended left, or those the monitor has yet to store.
  ::testing::AssertionResult QueueLocalEvent(TSyncHistoryTaskAction action, const std::string& rel,
                                             bool isFile = true);

  // ---- Changes from another computer, on the service (rel names the item
  // on the service the way it names it locally)
  int64_t RemoteId(const std::string& rel);  // 0: no such item
  int64_t RemoteAddFile(const std::string& rel, const std::string& content);
  int64_t RemoteAddFolder(const std::string& rel);
  bool RemoteUpdate(const std::string& rel, const std::string& content);
  bool RemoteRename(const std::string& rel, const std::string& newName);
  bool RemoteDelete(const std::string& rel);
  // Into the folder toRel ("" for the synchronised folder itself).
  bool RemoteMove(const std::string& rel, const std::string& toRel);
  // A copy into the folder toRel; its id, 0 when refused.
  int64_t RemoteCopy(const std::string& rel, const std::string& toRel);

  // ---- One vocabulary for both sides: the same change made here (on the
  // disk, seen by the monitor) or on the service (as another computer makes
  // it). Paths are relative to Root(), "/"-separated; a change that cannot
  // be made fails the test.
  enum TSide { Here, There };
  // A new file, or new content for a file.
  void WriteOn(TSide side, const std::string& rel, const std::string& content);
  void MakeDirOn(TSide side, const std::string& rel);
  // A new name in the same folder.
  void RenameOn(TSide side, const std::string& rel, const std::string& newName);
  // Into the folder toRel ("" for the synchronised folder itself).
  void MoveOn(TSide side, const std::string& rel, const std::string& toRel);
  // A file, or a folder with everything in it.
  void RemoveOn(TSide side, const std::string& rel);

  // ---- Faults by path (rel as above), until ClearFaults or the test's end
  // Writing the file at rel fails with errno err (ENOSPC: the disk is full)
  // when its download opens or writes its part file.
  void FailWriting(const std::string& rel, int err);
  // The service refuses with faultText every request that names the item at
  // rel: by its id when the service holds it, else by its name (so any item
  // of that name).
  void RefuseOnService(const std::string& rel, const std::string& faultText);
  void ClearFaults();

  // ---- Running
  // True once idle (see the header); false when the bound passed first.
  bool RunUntilIdle(std::chrono::milliseconds bound = std::chrono::seconds(60));
  // Replaces the change-history pass of RunUntilIdle: runs one pass, true
  // while more is pending. Empty: the real pass (RunHistoryPass).
  std::function<bool()> HistoryPass;
  // One real change-history pass of every top-level folder, each on a
  // thread of its own as the change-history thread runs it; when a pass
  // reports a change, the folder's transfers start. True when every pass
  // succeeded; `progressed` tells whether one applied something (a change,
  // or a last applied id that moved).
  bool RunHistoryPass(bool* progressed = nullptr, std::chrono::milliseconds bound = std::chrono::seconds(60));
  // Waits until the monitor has handled every change made so far; false
  // when the bound passed first.
  bool WaitForMonitor(std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Holds back (or lets go) the monitor's reading of the kernel's reports:
  // changes made meanwhile reach the handler only once it is let go.
  ::testing::AssertionResult HoldMonitorReading(bool hold);
  // The deletion queue's worker of files or of folders, held in its wait
  // for more: what is queued meanwhile goes once it is released. Null when
  // it could not be held.
  std::shared_ptr<THeldSleeper> HoldDeletionWorker(bool files);
  // Runs one pass of the folder's event-queue worker and waits for its end;
  // false when the bound passed first.
  bool RunQueuePass(std::chrono::milliseconds bound = std::chrono::seconds(30));
  // A whole comparison of the folder with the service, as a start of the
  // program runs one, waited for; a failure says why none started.
  ::testing::AssertionResult AnalyseFolder();

  // ---- Checks
  using TEntry = synctest::TEntry;
  using TTree = synctest::TTree;
  // The local tree, without the temporary files of the program's filter.
  TTree LocalTree() const;
  // The service's tree under the folder, without the recycle bin and
  // unfinished uploads.
  TTree ServiceTree() const;
  // How many of the service's files hold each content (by MD5).
  std::map<std::string, int> ServiceFilesByContent() const;
  // Both trees equal; otherwise every difference, one a line.
  ::testing::AssertionResult TreesMatch() const;
  // Runs the client until idle, then checks that both trees match
  // (TreesMatch) and that the task rows agree with them (RowsAgree); then a
  // whole comparison of the folder, as the next start runs one, must send no
  // upload, folder making, rename, move or deletion and change nothing on
  // the disk.
  ::testing::AssertionResult Synced();
  // Every task row of the folder (but the excluded ones) is synced and names
  // an item on the disk and on the service under its path, of its kind, with
  // its service id and (files) its MD5; every item on the disk has one row.
  // Otherwise every disagreement, one a line.
  ::testing::AssertionResult RowsAgree() const;
  // Paths (relative to Root()) whose rows RowsAgree leaves out: a test that
  // knows of a fault there says so beside the path.
  std::set<std::string> RowsNotChecked;
  // How many requests that change the service's items (uploads, folder
  // creations, renames, moves, deletions) the stand-in received so far.
  int ChangingCalls() const;
  // A local file's content ("" when it cannot be read).
  std::string ReadLocal(const std::string& rel) const;
  // The service's last history id of the folder.
  int64_t ServiceLastId() const;
  // How many requests of the operation the stand-in received so far.
  int Calls(const std::string& op) const;
  // Takes the hints shown so far, oldest first.
  static std::vector<std::string> Hints();

  // The service folder that Root() synchronises, asked once by SetUp:
  // the account's root folder unless a test chooses a folder inside it.
  virtual int64_t SyncedServiceFolder() { return FAccount->RootId(); }

 private:
  bool MonitorCaughtUp(std::chrono::steady_clock::time_point deadline);
  bool EngineQuiet();
  bool QueueEmpty();
  bool SeedTask(const std::string& rel, int64_t id, bool isFile, const std::string& content);
  // The folder's last applied history id := the service's last one.
  void SeedHistoryPosition();

  std::string FRoot;
  std::shared_ptr<TSyncFolder> FFolder;
  // Part file name -> errno; read by the file threads.
  std::shared_ptr<std::map<std::string, int>> FWriteFaults;
  std::map<std::string, std::string> FRefusals;  // named value -> fault text
  bool FStarted = false;
  int FMarkers = 0;
  int64_t FOldLatency = 0;
};
