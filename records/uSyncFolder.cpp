#include "records/uSyncFolder.h"

#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() {
  // The monitor's handler works on this folder: it ends before the folder goes.
  std::shared_ptr<IFolderMonitor> monitor;
  {
    std::lock_guard<std::mutex> g(FMonitorLock);
    monitor = std::move(MonitorThread);
  }
  if (monitor) {
    try {
      monitor->Stop();
    } catch (...) {
      TLog::AddCurrentException("TSyncFolder.Destroy");
    }
  }
  monitor.reset();
  UnRegObject(this);
}

void TSyncFolder::StartMonitor() {
  try {
    std::lock_guard<std::mutex> g(FMonitorLock);
    if (MonitorThread) return;
    auto& create = ModelServices().CreateFolderMonitorInstance;
    if (!create) return;
    std::shared_ptr<IFolderMonitor> monitor = create(this);
    if (!monitor) return;
    MonitorThread = monitor;
    monitor->Start();
  } catch (...) {
    {
      std::lock_guard<std::mutex> g(FMonitorLock);
      MonitorThread.reset();
    }
    TLog::AddCurrentException("TSyncFolder.StartMonitor");
  }
}

void TSyncFolder::SetPaused(bool paused) {
  try {
    if (FPaused.exchange(paused) == paused) return;
    if (paused) {
      std::shared_ptr<IFolderMonitor> monitor;
      {
        std::lock_guard<std::mutex> g(FMonitorLock);
        monitor = std::move(MonitorThread);
      }
      if (monitor) monitor->Stop();
      return;
    }
    StartMonitor();
    if (auto& analyze = ModelServices().StartSFolderAnalysis) analyze(this);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SetPaused");
  }
}

void TSyncFolder::StartQueue() {
  try {
    if (auto& start = ModelServices().StartSyncQueue) start(this);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.StartQueue");
  }
}

void TSyncFolder::SetRootUpdated() {
  try {
    if (auto& mark = ModelServices().SetSFolderRootUpdated) mark(this);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SetRootUpdated");
  }
}

std::unique_ptr<TSyncFolder> TSyncFolder::BreakSynchronization(bool /*deleteFolder*/) {
  if (auto& extract = ModelServices().ExtractSyncFolder) return extract(this);
  return nullptr;
}

// ---- what the local file operations touch of a folder

namespace {
const bool GFoundationFolderInstalled = [] {
  TFoundationServices& s = FoundationServices();
  s.ExpectedEvents = [](TSyncFolder* f) { return f->IgnoreEvents.get(); };
  s.FolderPath = [](TSyncFolder* f) { return f->PCFolder; };
  return true;
}();
}  // namespace
