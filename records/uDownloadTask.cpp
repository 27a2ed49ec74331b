#include "records/uDownloadTask.h"

#include <atomic>
#include <memory>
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

// A copy of the row's fields named in `params` (all when empty) with the id,
// kind and status, taken under the task's lock; the copy is no running task
// (no segments, a lock of its own).
std::unique_ptr<TDownloadTask> RowSnapshot(TDownloadTask& t, const TDownloadTaskParams& params) {
  auto c = std::make_unique<TDownloadTask>();
  const bool all = params.empty();
  auto has = [&](TDownloadTaskParam p) { return all || params.count(p) != 0; };
  TLockGuard g(t.cs, ltLockForRead);
  c->id = t.id;
  c->isFile = t.isFile;
  c->Status = t.Status.load();
  if (has(dtpName)) c->name = t.name;
  if (has(dtpURL)) c->URL = t.URL;
  if (has(dtpDirectory)) c->directory = t.directory;
  if (has(dtpTempFile)) c->TempFile = t.TempFile;
  if (has(dtpUploadUrl)) c->uploadUrl = t.uploadUrl;
  if (has(dtpUpdateFileName)) c->updateFileName = t.updateFileName;
  if (has(dtpErrorText)) c->ErrorText = t.ErrorText;
  if (has(dtpMD5)) c->md5 = t.md5;
  if (has(dtpUser)) c->User = t.User;
  if (has(dtpSize)) c->FileSize = t.FileSize;
  if (has(dtpLoadSize)) c->LoadSize = t.LoadSize;
  if (has(dtpElapsed)) c->Elapsed = std::atomic_ref<int64_t>(t.Elapsed).load();
  if (has(dtpParentId)) c->parentID = t.parentID;
  if (has(dtpFileDataCenter)) c->fileDataCenter = t.fileDataCenter;
  if (has(dtpUpdateFileId)) c->updateFileId = t.updateFileId;
  if (has(dtpUploadId)) c->UploadId = t.UploadId;
  if (has(dtpPlannedLocal)) {
    c->plannedLocalSize = t.plannedLocalSize;
    c->plannedLocalTime = t.plannedLocalTime;
  }
  if (has(dtpAction)) c->Action = t.Action;
  if (has(dtpURLType)) c->UrlType = t.UrlType;
  if (has(dtpModified)) c->Modified = t.Modified;
  if (has(dtpFromTolvane)) c->fromTolvane = t.fromTolvane;
  if (all) {
    c->NeedUpdate = t.NeedUpdate;
    c->subLevel = t.subLevel;
  }
  return c;
}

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
      if (!s.Engine) throw TDBException("No engine for the transfer tasks");
      // A folder that still has children is written instead.
      if (s.Engine->RemoveDTaskRows(*this, processType)) return true;
    }
    if (!s.Rows) throw TDBException("No database for the transfer tasks");
    // The row is written from a copy taken under the task's lock: a running
    // task's file threads change its sizes, session and texts meanwhile.
    const std::unique_ptr<TDownloadTask> row = RowSnapshot(*this, isNew ? TDownloadTaskParams{} : params);
    if (isNew) return s.Rows->WriteDTask(rwAdd, *row, 0, 0);
    uint32_t bits = 0;
    for (TDownloadTaskParam p : params) bits |= 1u << p;
    return s.Rows->WriteDTask(rwUpdate, *row, bits, prevId);
  } catch (const TDBException& e) {
    TLog::AddException("TDownloadTask.Save", &e);
    throw;
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Save");
    return false;
  }
}

