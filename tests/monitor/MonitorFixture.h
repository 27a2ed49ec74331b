// Fixture of the folder monitor's tests: the account's queue database, a
// synchronised folder over a temporary local root, and the engine's calls
// that the monitor makes, recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/uMacFolderMonitor.h"
#include "localdb/uDB.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncQueueTask.h"
#include "sync/uSyncEngine.h"
#include "tests/support/CallPatches.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "sync/uEngineStandIns.h"

// Serves the main thread until pred holds; false after 60 s.
inline bool WaitUntil(const std::function<bool()>& pred, int64_t limitMs = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::CheckSynchronize(5);
  }
  return true;
}

// A queued event as text: "Added /r/a.txt file", "Removed /r/d dir unknown".
inline std::string RowText(const TSyncQueueTask& t) {
  static const char* const kWords[] = {"None", "Added", "Removed", "Uploaded", "Downloaded",
                                       "RenameOld", "RenameNew", "Moved", "Updated"};
  std::string s = t.Action <= shtaUpdated ? kWords[t.Action] : "?";
  s += " " + t.Directory + "/" + t.Name + (t.isFile ? " file" : " dir");
  if (t.Unknown) s += " unknown";
  return s;
}

class MonitorTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    OpenLog();
    DB().CreateDB();
    RootDir = std::make_unique<TTempDirIn>(FHome.Path());
    Root = RootDir->Str();
    Folder = std::make_unique<TSyncFolder>();
    Folder->ID = 7;
    Folder->PCFolder = Root;
    Engine = std::make_unique<TEnginePatch>();
    TEnginePatch& s = *Engine;
    // The folder's real monitor start, pause and resume; the queue's start
    // and the root's update are counted.
    s.OnStartSFolderQueue = [this](TSyncFolder& f) {
      if (&f == Folder.get()) ++QueueStarts;
    };
    s.OnSetSFolderRootUpdated = [this](TSyncFolder&) { ++RootUpdates; };
    // A resume asks for the folder's analysis (the stand-in below).
    s.OnPauseSFolder = [&s](TSyncFolder& f, bool paused) {
      const bool resumed = !paused && f.GetPaused();
      SetPaused(f, paused);
      if (resumed) s.StartSFolderAnalysis(f);
    };
    s.OnAnalyzeLocalSubTasks = [this](const std::string& name, const std::string& dir) {
      if (!EngineReady) return false;
      std::lock_guard<std::mutex> g(FLock);
      Analysed.push_back(dir + "/" + name);
      return true;
    };
    s.OnStartSFolderAnalysis = [this](TSyncFolder& f) {
      if (!EngineReady) return false;
      if (&f == Folder.get()) ++FolderAnalyses;
      return true;
    };
  }

  void TearDown() override {
    Monitor.reset();
    Folder.reset();
    Engine.reset();
    ResetModelServices();
    RootDir.reset();
    DBSchemaFixture::TearDown();
  }

  // A monitor of the folder that is handed batches by the test (no stream).
  void MakeMonitor() { Monitor = std::make_unique<TMacFolderMonitor>(Folder.get()); }

  // Hands the batch over and waits for the end of a pass that handled it.
  void Deliver(const std::vector<platform::TFSEvent>& batch) {
    Monitor->TEST_Deliver(batch);
    Pass();
  }

  // Wakes the handler and waits for the end of a pass that began after this
  // call, so it saw every batch handed over and the clock as it is now.
  void Pass() {
    const uint64_t next = Monitor->TEST_PassesBegun() + 1;
    Monitor->TEST_Wake();
    ASSERT_TRUE(WaitUntil([&] { return Monitor->TEST_PassesEnded() >= next; })) << "the pass did not end";
  }

  // The queued events in queue order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (auto& t : DB().GetSQTNextOfID2(0, 1000000)) rows.push_back(RowText(*t));
    return rows;
  }

  std::vector<std::string> AnalysedPaths() {
    std::lock_guard<std::mutex> g(FLock);
    return Analysed;
  }

  std::unique_ptr<TTempDirIn> RootDir;
  std::string Root;
  std::unique_ptr<TSyncFolder> Folder;
  std::unique_ptr<TEnginePatch> Engine;
  std::unique_ptr<TMacFolderMonitor> Monitor;
  std::atomic<int> QueueStarts{0};
  std::atomic<int> RootUpdates{0};
  std::atomic<int> FolderAnalyses{0};
  std::atomic<bool> EngineReady{true};
  std::mutex FLock;
  std::vector<std::string> Analysed;  // guarded by FLock
};

// Flags in short.
namespace ev {
using namespace platform;
constexpr uint32_t File = fefItemIsFile, Dir = fefItemIsDir;
constexpr uint32_t Created = fefItemCreated, Modified = fefItemModified, Removed = fefItemRemoved;
constexpr uint32_t Renamed = fefItemRenamed, Meta = fefItemInodeMetaMod, Xattr = fefItemXattrMod;
}  // namespace ev
