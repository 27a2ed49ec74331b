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
    if (isNew) return s.Rows->WriteDTask(rwAdd, *this, 0, 0);
    uint32_t bits = 0;
    for (TDownloadTaskParam p : params) bits |= 1u << p;
    return s.Rows->WriteDTask(rwUpdate, *this, bits, prevId);
  } catch (const TDBException& e) {
    TLog::AddException("TDownloadTask.Save", &e);
    throw;
  } catch (...) {
    TLog::AddCurrentException("TDownloadTask.Save");
    return false;
  }
}
