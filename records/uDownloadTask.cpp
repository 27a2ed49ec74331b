#include "records/uDownloadTask.h"

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"

TDownloadTask::TDownloadTask() { RegObject(this); }

TDownloadTask::~TDownloadTask() { UnRegObject(this); }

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
