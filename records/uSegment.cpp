/*
 * Names the part file of a byte range and records the finished range in the row store, where only
 * database failures reach the caller.
 */
#include "records/uSegment.h"

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "records/uModelServices.h"

std::string TSegment::GetFileName(bool force) {
  if (force || _FileName.empty()) {
    const std::string id = std::to_string(DTask_Id);
    // The hashed range keeps segments of one task apart: task 7 hashes "7_0-99" and "7_100-199".
    _FileName = id + TLocalProc::GetStringMD5(id + "_" + std::to_string(Start) + "-" +
                                               std::to_string(Finish));
  }
  return _FileName;
}

void TSegment::Save(TProcessType processType) {
  try {
    // Runs before the type check, so even ptUpdate and ptNone leave _FileName filled.
    GetFileName(false);
    if (processType != ptDownload && processType != ptUpload && processType != ptSync) return;
    IRowStore* rows = ModelServices().Rows;
    if (!rows) throw TDBException("No database for the finished segments");
    if (!rows->AddSegmentOk(*this)) throw TDBException("Unable to save a finished segment of task " + std::to_string(DTask_Id));
  } catch (const TDBException& e) {
    TLog::AddException("TSegment.Save", &e, "", false);
    throw;
  } catch (...) {
    TLog::AddCurrentException("TSegment.Save");
  }
}
