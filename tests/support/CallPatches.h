// One test's own answers to single calls of the row store, the engine's
// calls or the account's calls: a patch takes the slot while it lives and
// sends every call it has no answer for to what was installed before (with
// nothing there: no effect, a false or empty answer, or "no database"), then
// puts that back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "records/uDownloadTask.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "records/uSegment.h"
#include "records/uSyncTask.h"

// Takes the row store slot for its lifetime. A set handler gives the whole answer and the earlier
// store never hears of the call; an empty one sends the call to Prev(). With only OnReadSTask set,
// ReadSTask stays in the test while WriteSTask still reaches the store installed before.
class TRowsPatch final : public IRowStore {
 public:
  // FPrev is read in the initialiser, before the body overwrites the slot. Patches therefore nest:
  // a second one holds the first as its FPrev, and an unanswered call walks back through both.
  TRowsPatch() : FPrev(ModelServices().Rows) { ModelServices().Rows = this; }
  ~TRowsPatch() override {
    // Puts the earlier store back only while this patch still holds the slot, so a store installed
    // later is not thrown out. Nested patches must go in reverse order of making, as the later one
    // keeps a plain pointer to the earlier.
    if (ModelServices().Rows == this) ModelServices().Rows = FPrev;
  }
  // A copy would share FPrev without ever being in the slot, which holds the address of one
  // object.
  TRowsPatch(const TRowsPatch&) = delete;
  TRowsPatch& operator=(const TRowsPatch&) = delete;

  // Handlers start empty and are read without a lock, on whichever thread makes the call; set them
  // before other threads can reach the store.
  std::function<bool(TRowWrite, const TSyncTask&, uint32_t, int64_t)> OnWriteSTask;
  std::function<std::unique_ptr<TSyncTask>(bool, int64_t)> OnReadSTask;
  std::function<bool(TRowWrite, const TDownloadTask&, uint32_t, int64_t)> OnWriteDTask;
  std::function<bool(TRowWrite, const TLocalItem&)> OnWriteLocalItem;
  std::function<bool(const TSegment&)> OnAddSegmentOk;
  std::function<bool(int64_t)> OnDeleteFileUploadInfo;

  // Throws instead of answering false, so a call that a test without a database forgot to answer
  // shows up as TDBException. Being public, it also lets a handler do its own work and then pass
  // the call on.
  IRowStore& Prev() {
    if (!FPrev) throw TDBException("No database");
    return *FPrev;
  }
  bool WriteSTask(TRowWrite how, const TSyncTask& t, uint32_t columns, int64_t oldId) override {
    // Only the chosen side of the conditional is evaluated: with a handler set, Prev() is not
    // called and cannot throw, so no database is needed.
    return OnWriteSTask ? OnWriteSTask(how, t, columns, oldId) : Prev().WriteSTask(how, t, columns, oldId);
  }
  std::unique_ptr<TSyncTask> ReadSTask(bool isFile, int64_t id) override {
    return OnReadSTask ? OnReadSTask(isFile, id) : Prev().ReadSTask(isFile, id);
  }
  bool WriteDTask(TRowWrite how, const TDownloadTask& t, uint32_t columns, int64_t oldId) override {
    return OnWriteDTask ? OnWriteDTask(how, t, columns, oldId) : Prev().WriteDTask(how, t, columns, oldId);
  }
  bool WriteLocalItem(TRowWrite how, const TLocalItem& i) override {
    return OnWriteLocalItem ? OnWriteLocalItem(how, i) : Prev().WriteLocalItem(how, i);
  }
  bool AddSegmentOk(const TSegment& s) override { return OnAddSegmentOk ? OnAddSegmentOk(s) : Prev().AddSegmentOk(s); }
  bool DeleteFileUploadInfo(int64_t id) override {
    return OnDeleteFileUploadInfo ? OnDeleteFileUploadInfo(id) : Prev().DeleteFileUploadInfo(id);
  }

 private:
  // Not owned, and null when the slot was empty; the store it points to must outlive the patch.
  IRowStore* FPrev;
};

// No engine: every call does nothing and answers false or none.
class TNoEngine final : public IEngineCalls {
 public:
  std::shared_ptr<TSyncFolder> GetActiveSFolder() override { return nullptr; }
  std::vector<std::shared_ptr<TSyncFolder>> EngineFolders() override { return {}; }
  bool OnAddSiteSTask(TSyncFolder*, TSyncTask&) override { return false; }
  void OnAddLocalSTask(TSyncFolder*, TSyncTask&) override {}
  bool KeepQueuedDeletion(int64_t, bool) override { return false; }
  void ForgetDeletionCheck(int64_t, bool) override {}
  void RestoreVersionTakenByDeletion(int64_t, bool) override {}
  bool KeepRefusedMove(int64_t, bool, int64_t) override { return false; }
  bool ExcludeSTask(TSyncTask&, const std::string&) override { return false; }
  bool StartSFolderAnalysis(TSyncFolder&) override { return false; }
  bool AnalyzeLocalSubTasks(const std::string&, const std::string&) override { return false; }
  void PauseSFolder(TSyncFolder&, bool) override {}
  void StartSFolderQueue(TSyncFolder&) override {}
  void SetSFolderRootUpdated(TSyncFolder&) override {}
  void BreakSFolderSync(TSyncFolder&, bool) override {}
  void ClearEngineTasks() override {}
  // The exception among these answers: true, at once and whatever the timeout, as there is nothing
  // here to wait for.
  bool WaitForAccountThreads(int64_t) override { return true; }
  void SetActiveRootName(const std::string&) override {}
  bool StartDTaskLoad(TDownloadTask&, TProcessType, intptr_t) override { return false; }
  bool RemoveDTaskRows(TDownloadTask&, TProcessType) override { return false; }
  void ConvertOldStateFiles(const std::string&) override {}
};

// Works as TRowsPatch does, but an empty slot behind it is no error: unanswered calls then end in
// TNoEngine. Calls without a handler member go straight to Prev(), so a test cannot script them
// here.
class TEnginePatch final : public IEngineCalls {
 public:
  // The slot is non-null from here on, even where no engine was installed, so code that tests the
  // slot for null finds an engine while the patch lives.
  TEnginePatch() : FPrev(ModelServices().Engine) { ModelServices().Engine = this; }
  ~TEnginePatch() override {
    // The same guard as in TRowsPatch: a slot taken over by someone else is left alone.
    if (ModelServices().Engine == this) ModelServices().Engine = FPrev;
  }
  TEnginePatch(const TEnginePatch&) = delete;
  TEnginePatch& operator=(const TEnginePatch&) = delete;

  std::function<std::shared_ptr<TSyncFolder>()> OnGetActiveSFolder;
  std::function<std::vector<std::shared_ptr<TSyncFolder>>()> OnEngineFolders;
  // Answers OnAddSiteSTask, as OnAddLocal below answers OnAddLocalSTask; the handler names are
  // shorter than the calls.
  std::function<bool(TSyncFolder*, TSyncTask&)> OnAddSite;
  std::function<void(TSyncFolder*, TSyncTask&)> OnAddLocal;
  std::function<bool(int64_t, bool)> OnKeepQueuedDeletion;
  std::function<bool(int64_t, bool, int64_t)> OnKeepRefusedMove;
  std::function<bool(TSyncTask&, const std::string&)> OnExcludeSTask;
  std::function<bool(TSyncFolder&)> OnStartSFolderAnalysis;
  std::function<bool(const std::string&, const std::string&)> OnAnalyzeLocalSubTasks;
  std::function<void(TSyncFolder&, bool)> OnPauseSFolder;
  std::function<void(TSyncFolder&)> OnStartSFolderQueue;
  std::function<void(TSyncFolder&)> OnSetSFolderRootUpdated;

  IEngineCalls& Prev() {
    // One object serves all patches. It has no state, so sharing it carries nothing from one test
    // to the next, and as a static it outlives the patch that returned it.
    static TNoEngine none;
    return FPrev ? *FPrev : none;
  }
  std::shared_ptr<TSyncFolder> GetActiveSFolder() override {
    return OnGetActiveSFolder ? OnGetActiveSFolder() : Prev().GetActiveSFolder();
  }
  std::vector<std::shared_ptr<TSyncFolder>> EngineFolders() override {
    return OnEngineFolders ? OnEngineFolders() : Prev().EngineFolders();
  }
  // The folder pointer is handed on unchecked, so a handler must allow for whatever its callers
  // pass, null included.
  bool OnAddSiteSTask(TSyncFolder* f, TSyncTask& t) override {
    return OnAddSite ? OnAddSite(f, t) : Prev().OnAddSiteSTask(f, t);
  }
  void OnAddLocalSTask(TSyncFolder* f, TSyncTask& t) override {
    // A set handler replaces the effect too: the earlier engine does not learn of the task unless
    // the handler calls Prev() itself.
    if (OnAddLocal)
      OnAddLocal(f, t);
    else
      Prev().OnAddLocalSTask(f, t);
  }
  bool KeepQueuedDeletion(int64_t id, bool isFile) override {
    return OnKeepQueuedDeletion ? OnKeepQueuedDeletion(id, isFile) : Prev().KeepQueuedDeletion(id, isFile);
  }
  void ForgetDeletionCheck(int64_t id, bool isFile) override { Prev().ForgetDeletionCheck(id, isFile); }
  void RestoreVersionTakenByDeletion(int64_t id, bool isFile) override {
    Prev().RestoreVersionTakenByDeletion(id, isFile);
  }
  bool KeepRefusedMove(int64_t id, bool isFile, int64_t target) override {
    return OnKeepRefusedMove ? OnKeepRefusedMove(id, isFile, target) : Prev().KeepRefusedMove(id, isFile, target);
  }
  bool ExcludeSTask(TSyncTask& t, const std::string& text) override {
    return OnExcludeSTask ? OnExcludeSTask(t, text) : Prev().ExcludeSTask(t, text);
  }
  bool StartSFolderAnalysis(TSyncFolder& f) override {
    return OnStartSFolderAnalysis ? OnStartSFolderAnalysis(f) : Prev().StartSFolderAnalysis(f);
  }
  bool AnalyzeLocalSubTasks(const std::string& name, const std::string& dir) override {
    return OnAnalyzeLocalSubTasks ? OnAnalyzeLocalSubTasks(name, dir) : Prev().AnalyzeLocalSubTasks(name, dir);
  }
  void PauseSFolder(TSyncFolder& f, bool paused) override {
    if (OnPauseSFolder)
      OnPauseSFolder(f, paused);
    else
      Prev().PauseSFolder(f, paused);
  }
  void StartSFolderQueue(TSyncFolder& f) override {
    if (OnStartSFolderQueue)
      OnStartSFolderQueue(f);
    else
      Prev().StartSFolderQueue(f);
  }
  void SetSFolderRootUpdated(TSyncFolder& f) override {
    if (OnSetSFolderRootUpdated)
      OnSetSFolderRootUpdated(f);
    else
      Prev().SetSFolderRootUpdated(f);
  }
  void BreakSFolderSync(TSyncFolder& f, bool silent) override { Prev().BreakSFolderSync(f, silent); }
  void ClearEngineTasks() override { Prev().ClearEngineTasks(); }
  // With no engine behind the patch this is true, by way of TNoEngine.
  bool WaitForAccountThreads(int64_t timeoutMs) override { return Prev().WaitForAccountThreads(timeoutMs); }
  void SetActiveRootName(const std::string& name) override { Prev().SetActiveRootName(name); }
  bool StartDTaskLoad(TDownloadTask& t, TProcessType p, intptr_t h) override { return Prev().StartDTaskLoad(t, p, h); }
  bool RemoveDTaskRows(TDownloadTask& t, TProcessType p) override { return Prev().RemoveDTaskRows(t, p); }
  void ConvertOldStateFiles(const std::string& dir) override { Prev().ConvertOldStateFiles(dir); }

 private:
  IEngineCalls* FPrev;
};

// Has neither a throwing Prev() nor a do-nothing object behind it: each override tests FPrev
// itself and picks its own answer for an empty slot.
class TAccountPatch final : public IAccountCalls {
 public:
  TAccountPatch() : FPrev(ModelServices().Account) { ModelServices().Account = this; }
  ~TAccountPatch() override {
    if (ModelServices().Account == this) ModelServices().Account = FPrev;
  }
  TAccountPatch(const TAccountPatch&) = delete;
  TAccountPatch& operator=(const TAccountPatch&) = delete;

  std::function<void()> OnRequestReanalysis;
  std::function<bool(const TMyItem&, bool)> OnAddToAccountDirs;

  // Cannot be scripted; without an earlier account the report is dropped.
  void ReportLimit(TLimitKind kind, int64_t folderId) override {
    if (FPrev) FPrev->ReportLimit(kind, folderId);
  }
  void RequestReanalysis() override {
    if (OnRequestReanalysis)
      OnRequestReanalysis();
    else if (FPrev)
      FPrev->RequestReanalysis();
  }
  bool AddToAccountDirs(const TMyItem& folder, bool isDownloaded) override {
    if (OnAddToAccountDirs) return OnAddToAccountDirs(folder, isDownloaded);
    // False without an earlier account; otherwise the answer is that account's own.
    return FPrev && FPrev->AddToAccountDirs(folder, isDownloaded);
  }
  // Here an empty slot means true, the opposite of AddToAccountDirs: with FPrev null the left side
  // settles it and nothing is called.
  bool StartDownloadsImmediately() override { return !FPrev || FPrev->StartDownloadsImmediately(); }

 private:
  IAccountCalls* FPrev;
};
