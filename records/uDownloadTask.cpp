#include "records/uDownloadTask.h"

#include <type_traits>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "records/uSyncTask.h"

namespace {

TDownloadTaskHooks& Hooks() { return ModelServices().DTask; }

}  // namespace

TDownloadTask::TDownloadTask() { RegObject(this); }

TDownloadTask::~TDownloadTask() {
  // Nobody may be inside the task's lock while it goes.
  cs.Enter(ltLockForWrite);
  cs.Leave(ltLockForWrite);
  UnRegObject(this);
}

std::string TDownloadTask::GetPath() const { return TMyProc::ToPath(directory, name); }

bool TDownloadTask::IsStoppedStatus(TDownloadTaskStatus status) {
  switch (status) {
    case dtsError:
    case dtsLoaded:
    case dtsStoped:
    case dtsStoping:
    case dtsDeleted:
    case dtsChanging:
      return true;
    default:
      return false;
  }
}

void TDownloadTask::CheckStopped() const {
  if (Stopped()) throw TEmptyException();
}

void TDownloadTask::Start(TProcessType p) { ForwardHook<void>(Hooks().Start, "TDownloadTask.Start", *this, p); }
void TDownloadTask::Stop(TProcessType p) { ForwardHook<void>(Hooks().Stop, "TDownloadTask.Stop", *this, p); }
void TDownloadTask::SetStatus(TProcessType p, TDownloadTaskStatus status) {
  ForwardHook<void>(Hooks().SetStatus, "TDownloadTask.SetStatus", *this, p, status);
}
bool TDownloadTask::SetError(TProcessType p, const std::string& text) {
  return ForwardHook<bool>(Hooks().SetError, "TDownloadTask.SetError", *this, p, text);
}
void TDownloadTask::HandleError(TProcessType p, const std::exception& e, intptr_t handle, bool flag) {
  ForwardHook<void>(Hooks().HandleError, "TDownloadTask.HandleError", *this, p, e, handle, flag);
}
void TDownloadTask::SetLoaded(TProcessType p, intptr_t handle) {
  ForwardHook<void>(Hooks().SetLoaded, "TDownloadTask.SetLoaded", *this, p, handle);
}
bool TDownloadTask::Delete(TProcessType p) { return ForwardHook<bool>(Hooks().Delete, "TDownloadTask.Delete", *this, p); }
bool TDownloadTask::StartLoad(TProcessType p) {
  return ForwardHook<bool>(Hooks().StartLoad, "TDownloadTask.StartLoad", *this, p);
}
void TDownloadTask::CreateDir(TProcessType p) { ForwardHook<void>(Hooks().CreateDir, "TDownloadTask.CreateDir", *this, p); }
void TDownloadTask::AddActiveStatus(TProcessType p, bool add) {
  ForwardHook<void>(Hooks().AddActiveStatus, "TDownloadTask.AddActiveStatus", *this, p, add);
}
void TDownloadTask::Update(TProcessType p) const {
  if (p != ptSync || !isFile) return;
  try {
    if (const auto& refresh = ModelServices().UpdateTaskLists) refresh();
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Update");
  }
}

void TDownloadTask::AddAsHTask(TProcessType p) { ForwardHook<void>(Hooks().AddAsHTask, "TDownloadTask.AddAsHTask", *this, p); }
void TDownloadTask::DownloadFinished(TProcessType p) {
  ForwardHook<void>(Hooks().DownloadFinished, "TDownloadTask.DownloadFinished", *this, p);
}
void TDownloadTask::CancelUpload() { ForwardHook<void>(Hooks().CancelUpload, "TDownloadTask.CancelUpload", *this); }
std::unique_ptr<TSyncTask> TDownloadTask::GetSTask(int64_t id) const {
  return ForwardHook<std::unique_ptr<TSyncTask>>(Hooks().GetSTask, "TDownloadTask.GetSTask", *this, id);
}

void TDownloadTask::GetFromMyItem(const TMyItem& item) {
  isFile = item.isFile;
  name = item.name;
  URL = item.directLink;
  id = item.id;
  FileSize = item.size;
  parentID = item.parentId;
}

bool TDownloadTask::Save(TProcessType processType, const TDownloadTaskParams& params, bool isNew,
                         int64_t prevId) {
  try {
    if (processType == ptUpdate) return true;
    auto& s = ModelServices();
    const TDownloadTaskStatus status = Status.load();
    if (status == dtsLoaded || status == dtsDeleted) {
      // Ended: only the save of its end removes its rows. A field written
      // later by its thread, still ending, would take the rows of the
      // item's next transfer, which has the same id.
      if (!isNew && !params.empty() && !params.count(dtpStatus)) return true;
      if (!s.DTask.RemoveRows) throw TDBException("No database for the transfer tasks");
      // A folder that still has children is written instead.
      if (s.DTask.RemoveRows(*this, processType)) return true;
    }
    if (isNew) {
      if (!s.AddDTask) throw TDBException("No database for the transfer tasks");
      return s.AddDTask(*this);
    }
    if (!params.empty()) {
      if (!s.UpdateDTaskEx) throw TDBException("No database for the transfer tasks");
      uint32_t bits = 0;
      for (TDownloadTaskParam p : params) bits |= 1u << p;
      return s.UpdateDTaskEx(*this, bits, prevId);
    }
    if (!s.UpdateDTask) throw TDBException("No database for the transfer tasks");
    return s.UpdateDTask(*this, prevId ? prevId : id);
  } catch (const TDBException& e) {
    TLog::AddException("TDownloadTask.Save", &e);
    throw;
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Save");
    return false;
  }
}
