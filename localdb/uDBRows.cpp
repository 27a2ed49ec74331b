// Row mapping of the database object: the factories that turn rows into
// objects, and the inserts and updates of whole records.
#include <cstdlib>

#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "localdb/uDBQuery.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "records/uSegment.h"
#include "records/uFileID.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "records/uDownloadTask.h"

namespace dbq {

// The column is read as text and StrToBoolEx decides its meaning, with false handed over as the
// default.
bool ReadBool(TMurelSqlTable& row, int index) { return StrToBoolEx(row.ReadStr(index), false); }

// The comma goes in front of each mark but the first, so 0 gives an empty text and 1 a bare "?".
std::string Placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

// Appends to params without clearing it, so values already there keep their places. Column names
// go into the text as they are and must come from the table constants, never from data. Values for
// a following condition have to be added after this call.
std::string SetList(const TColumnValues& cols, TSqlParams& params) {
  std::string s;
  for (const auto& [name, value] : cols) {
    if (!s.empty()) s += ",";
    s += std::string(name) + "=?";
    params.push_back(TSqlParam{std::string(), value});
  }
  return s;
}

// The lock covers just this statement, and is released again before a handler logs. A caller that
// needs several statements to hold together takes the lock itself around them.
bool Exec(TSQLiteDB& db, TTableList kind, const std::string& sql, const TSqlParams& params, const char* place,
          bool raiseDB) {
  try {
    TQueryLockGuard lock(kind);
    // TDBException has its own handler ahead of the general one; in the other order raiseDB would
    // have no effect.
    return db.SLDB(kind).ExecSQL(sql, params);
  } catch (const TDBException& e) {
    TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", false);
    if (raiseDB) throw;
    return false;
  } catch (const std::exception& e) {
    TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", true);
    return false;
  }
}

// Builds the name list and the values in one pass, so that the nth placeholder belongs to the nth
// name: columns a and b give "(a,b) values(?,?)". Columns not listed are left to the table's
// defaults. Failures are logged as "AddItem" whichever record is written.
bool Insert(TSQLiteDB& db, TTableList kind, const TColumnValues& cols) {
  std::string names;
  TSqlParams params;
  for (const auto& [name, value] : cols) {
    if (!names.empty()) names += ",";
    names += name;
    params.push_back(TSqlParam{std::string(), value});
  }
  return Exec(db, kind,
              "INSERT INTO " + std::string(TableName(kind)) + " (" + names + ") values(" + Placeholders(cols.size()) +
                  ")",
              params, "AddItem", true);
}

}  // namespace dbq

using dbq::DateValue;
using dbq::Insert;
using dbq::ReadBool;
using dbq::TColumnValues;

namespace {

// Logs a factory's failure under its place text when it has one.
template <class T, class F>
std::unique_ptr<T> MakeFromRow(const char* place, F read) {
  // The object is handed out only after read has run to its end; if a column throws, the
  // half-filled object is destroyed and the caller gets null. With a null place this happens
  // silently.
  try {
    auto obj = std::make_unique<T>();
    read(*obj);
    return obj;
  } catch (const std::exception& e) {
    if (place) TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", true);
    return nullptr;
  }
}

// SET list, then the condition's own placeholders bound from `keys`.
bool Update(TSQLiteDB& db, TTableList kind, const TColumnValues& cols, const std::string& cond,
            const TSqlParams& keys, const char* place = "UpdateItem") {
  // Without columns the statement would have an empty SET list, so nothing is run. UpdateSTaskEx
  // gets here when its set selects none of its columns.
  if (cols.empty()) return false;
  TSqlParams params;
  std::string set = dbq::SetList(cols, params);
  // The SET placeholders come first in the statement, so the keys have to follow their values.
  params.insert(params.end(), keys.begin(), keys.end());
  return dbq::Exec(db, kind, "UPDATE " + std::string(TableName(kind)) + " SET " + set + " WHERE " + cond, params,
                   place, true);
}

// Serves the insert and the update alike, so the id is among the columns.
TColumnValues SFolderValues(const TSyncFolder& f) {
  using T = TSFolderTable;
  return {{T::Id, f.ID},         {T::Name, f.Name},           {T::PCFolder, f.PCFolder},
          {T::AccountFolder, f.AccountFolder},                {T::SiteSHid, f.siteSHId},
          {T::Status, static_cast<int>(f.GetStatus())}, {T::ParentId, f.ParentID},
          {T::UpdateHash, f.HistoryUpdateHash}};
}

// Every STask column in table order but ST_DirectLink; InProccess only when
// inserting.
TColumnValues STaskValues(const TSyncTask& t, bool insert) {
  using T = TSTaskTable;
  // Used for inserts and for whole-record updates. ST_DirectLink is left out, so a whole update
  // keeps the stored link; UpdateSTaskEx with stpDirectLink is what writes it. The columns are
  // named in the statement, so the order here does not have to match the indexes in CreateSTask.
  TColumnValues v;
  v.reserve(25);
  auto add = [&v](const char* name, TSqlValue value) { v.emplace_back(name, std::move(value)); };
  add(T::Id, t.id);
  add(TSFolderTable::Id, t.SFolder_id);
  add(TDTaskTable::Id, t.DTask_id);
  add(T::DateLocal, DateValue(t.dateLocal));
  add(T::Status, static_cast<int>(t.Status));
  add(T::Action, static_cast<int>(t.Action));
  add(T::DoNotSync, t.doNotSync);
  // A new row starts at 0. An update does not name the column, so writing the record back leaves
  // the stored mark as it is.
  if (insert) add(T::InProccess, 0);
  add(T::Retry, t.retry);
  add(T::ErrorText, t.FErrorText);
  add(T::Directory, t.directory);
  add(T::IsFile, t.isFile);
  add(T::Name, t.name);
  add(T::DownloadLink, t.downloadLink);
  add(T::PreviewLink, t.previewLink);
  add(T::Size, t.size);
  add(T::ParentId, t.parentId);
  add(T::Date, DateValue(t.date));
  add(T::md5, t.md5);
  add(T::shared, t.shared);
  add(T::stopType, static_cast<int>(t.stopType));
  add(T::shortcutTarget, t.shortcutTarget);
  add(T::ErrorType, static_cast<int>(t.FErrorType));
  add(T::SyncedMD5, t.syncedMd5);
  return v;
}

TColumnValues DTaskValues(const TDownloadTask& t) {
  using T = TDTaskTable;
  // SegmentsCount and ListPos have no field behind them here: each insert and whole update writes
  // 0, and CreateDTask passes over their columns 8 and 22.
  return {{T::Id, t.id},
          {T::Name, t.name},
          {T::IsFile, t.isFile},
          {T::URL, t.URL},
          {T::FileSize, t.FileSize},
          {T::LoadSize, t.LoadSize},
          {T::Directory, t.directory},
          {T::Status, static_cast<int>(t.Status)},
          {T::SegmentsCount, 0},
          {T::SubLevel, t.subLevel},
          {T::Elapsed, t.Elapsed},
          {T::TempFile, t.TempFile},
          {T::Action, static_cast<int>(t.Action)},
          {T::ParentId, t.parentID},
          {T::FileDataCenter, t.fileDataCenter},
          {T::UploadUrl, t.uploadUrl},
          {T::UpdateFileId, t.updateFileId},
          {T::UpdateFileName, t.updateFileName},
          {T::ErrorText, t.ErrorText},
          {T::Modified, t.Modified},
          {T::Md5, t.md5},
          {T::UploadId, t.UploadId},
          {T::ListPos, 0},
          {T::URLType, static_cast<int>(t.UrlType)},
          {T::FromTolvane, t.fromTolvane},
          {T::User, t.User},
          {T::LocalSize, t.plannedLocalSize},
          {T::LocalTime, t.plannedLocalTime}};
}

// The id is missing, so an insert names none and leaves it to the database. UpdateItem puts it in
// front itself.
TColumnValues LocalItemValues(const TLocalItem& i) {
  using T = TLocalItemTable;
  return {{T::name, i.name}, {T::directory, i.directory}, {T::isFile, i.isFile},
          {T::size, i.size}, {T::date, DateValue(i.date)}, {T::md5, i.md5}};
}

}  // namespace

// ---- Factories ------------------------------------------------------------------

std::unique_ptr<TSyncFolder> TSQLiteDB::CreateSFolder(TMurelSqlTable& r) {
  // A null place: an unreadable row gives null without a log entry. The status is column 4 but is
  // applied last.
  return MakeFromRow<TSyncFolder>(nullptr, [&](TSyncFolder& f) {
    f.ID = r.ReadInt64(0);
    f.Name = r.ReadStr(1);
    f.PCFolder = r.ReadStr(2);
    f.AccountFolder = r.ReadStr(3);
    f.siteSHId = r.ReadInt64(5);
    f.ParentID = r.ReadInt64(6);
    f.HistoryUpdateHash = r.ReadStr(7);
    // Through SetStatus, once the id is known: a stored status tells the
    // main window.
    f.SetStatus(static_cast<TSyncFolderStatus>(r.ReadInt(4)));
  });
}

std::unique_ptr<TSyncTask> TSQLiteDB::CreateSTask(TMurelSqlTable& r) {
  // The indexes are table positions for a row read with all its columns. Column 7, InProccess, is
  // not read; column 14, the direct link, is read although STaskValues does not write it.
  return MakeFromRow<TSyncTask>("CreateSTask", [&](TSyncTask& t) {
    t.id = r.ReadInt64(0);
    t.SFolder_id = r.ReadInt64(1);
    t.DTask_id = r.ReadInt64(2);
    t.dateLocal = r.ReadDateTime(3);
    t.Status = static_cast<TSyncTaskStatus>(r.ReadInt(4));
    t.Action = static_cast<TSyncTaskAction>(r.ReadInt(5));
    t.doNotSync = ReadBool(r, 6);
    t.retry = r.ReadInt(8);
    t.FErrorText = r.ReadStr(9);
    t.directory = r.ReadStr(10);
    t.isFile = ReadBool(r, 11);
    t.name = r.ReadStr(12);
    t.downloadLink = r.ReadStr(13);
    t.directLink = r.ReadStr(14);
    t.previewLink = r.ReadStr(15);
    t.size = r.ReadInt64(16);
    t.parentId = r.ReadInt64(17);
    t.date = r.ReadDateTime(18);
    t.md5 = r.ReadStr(19);
    t.shared = ReadBool(r, 20);
    t.stopType = static_cast<TSyncStopType>(r.ReadInt(21));
    t.shortcutTarget = r.ReadStr(22);
    // A specific error type replaces the text; "none" and "other" keep it.
    int type = r.ReadInt(23);
    // The comparison relies on the numeric order of the error types: from setAccountFreeSpace
    // upwards the type is taken over and the stored text dropped. A lower number leaves FErrorType
    // as the new object has it. Values added to the enumeration must respect this border, and the
    // stored numbers must keep their meaning.
    if (type >= setAccountFreeSpace) {
      t.FErrorType = static_cast<TSyncErrorType>(type);
      t.FErrorText.clear();
    }
    t.syncedMd5 = r.ReadStr(24);
  });
}

std::unique_ptr<TDownloadTask> TSQLiteDB::CreateDTask(TMurelSqlTable& r) {
  // The indexes match the order in DTaskValues, from 0 for the id to 27 for the local time, with 8
  // and 22 left out.
  return MakeFromRow<TDownloadTask>("CreateDTask", [&](TDownloadTask& t) {
    t.id = r.ReadInt64(0);
    t.name = r.ReadStr(1);
    t.isFile = ReadBool(r, 2);
    t.URL = r.ReadStr(3);
    t.FileSize = r.ReadInt64(4);
    t.LoadSize = r.ReadInt64(5);
    t.directory = r.ReadStr(6);
    t.Status = static_cast<TDownloadTaskStatus>(r.ReadInt(7));
    t.subLevel = r.ReadInt(9);
    t.Elapsed = r.ReadInt64(10);
    t.TempFile = r.ReadStr(11);
    t.Action = static_cast<TSyncTaskAction>(r.ReadInt(12));
    t.parentID = r.ReadInt64(13);
    t.fileDataCenter = r.ReadInt64(14);
    t.uploadUrl = r.ReadStr(15);
    t.updateFileId = r.ReadInt64(16);
    t.updateFileName = r.ReadStr(17);
    t.ErrorText = r.ReadStr(18);
    t.Modified = ReadBool(r, 19);
    t.md5 = r.ReadStr(20);
    t.UploadId = r.ReadInt64(21);
    t.UrlType = static_cast<TUrlType>(r.ReadInt(23));
    t.fromTolvane = ReadBool(r, 24);
    t.User = r.ReadStr(25);
    t.plannedLocalSize = r.ReadInt64(26);
    t.plannedLocalTime = r.ReadInt64(27);
  });
}

std::unique_ptr<TLocalItem> TSQLiteDB::CreateLocalItem(TMurelSqlTable& r) {
  return MakeFromRow<TLocalItem>(nullptr, [&](TLocalItem& i) {
    i.id = r.ReadInt64(0);
    i.name = r.ReadStr(1);
    i.directory = r.ReadStr(2);
    i.isFile = ReadBool(r, 3);
    i.size = r.ReadInt64(4);
    i.date = r.ReadDateTime(5);
    i.md5 = r.ReadStr(6);
  });
}

std::unique_ptr<TSiteHistoryTask> TSQLiteDB::CreateSiteHistoryTask(TMurelSqlTable& r) {
  // Reads columns 0 to 8 only; the Checked mark that AddItem writes behind them is not part of the
  // object.
  return MakeFromRow<TSiteHistoryTask>(nullptr, [&](TSiteHistoryTask& h) {
    h.Date = r.ReadDateTime(0);
    h.fileID = r.ReadInt64(1);
    h.IsFile = ReadBool(r, 2);
    h.ID = r.ReadInt64(3);
    h.Operation = static_cast<TSiteHistoryTaskOperation>(r.ReadInt(4));
    h.parentDirId = r.ReadInt64(5);
    h.sourceDirId = r.ReadInt64(6);
    h.sourceFileId = r.ReadInt64(7);
    h.computerName = r.ReadStr(8);
  });
}

std::unique_ptr<TFileID> TSQLiteDB::CreateQueueItem(TMurelSqlTable& r) {
  // Serves both queue tables, which share one column layout.
  return MakeFromRow<TFileID>("CreateQueueItem", [&](TFileID& q) {
    q.FileID = r.ReadInt64(0);
    q.IsFile = ReadBool(r, 1);
    q.ParentDirID = r.ReadInt64(2);
  });
}

// ---- Inserts -------------------------------------------------------------------

bool TSQLiteDB::AddItem(const TSyncFolder& f) { return Insert(*this, tlSFolder, SFolderValues(f)); }
// True adds the InProccess column with its starting value.
bool TSQLiteDB::AddItem(const TSyncTask& t) { return Insert(*this, tlSTask, STaskValues(t, true)); }
bool TSQLiteDB::AddItem(const TDownloadTask& t) { return Insert(*this, tlDTask, DTaskValues(t)); }
bool TSQLiteDB::AddItem(const TLocalItem& i) { return Insert(*this, tlLocalItem, LocalItemValues(i)); }

// The Id column takes the id of the download task, not one of the segment's own, so the segments
// of one task carry the same value.
bool TSQLiteDB::AddItem(const TSegment& s) {
  using T = TSegmentOkTable;
  return Insert(*this, tlSegmentOk, {{T::Id, s.DTask_Id}, {T::Start, s.Start}, {T::Finish, s.Finish},
                                     {T::FileName, s._FileName}});
}

bool TSQLiteDB::AddItem(TTableList ATable, const TFileID& q) {
  // Only these two tables have the TQueueTable columns. Another kind gives false before a
  // statement is built.
  if (ATable != tlDeleteQueue && ATable != tlMoveQueue) return false;
  using T = TQueueTable;
  return Insert(*this, ATable, {{T::FileID, q.FileID}, {T::IsFile, q.IsFile}, {T::ParentDirID, q.ParentDirID}});
}

bool TSQLiteDB::AddItem(const TSiteHistoryTask& h) {
  using T = TSiteTaskTable;
  // Checked starts at 0 for each new entry.
  return Insert(*this, tlSiteTask,
                {{T::Date, DateValue(h.Date)}, {T::FileId, h.fileID}, {T::IsFile, h.IsFile}, {T::ID, h.ID},
                 {T::Operation, static_cast<int>(h.Operation)}, {T::ParentDirId, h.parentDirId},
                 {T::SourceDirId, h.sourceDirId}, {T::SourceFileId, h.sourceFileId},
                 {T::ComputerName, h.computerName}, {T::Checked, 0}});
}

bool TSQLiteDB::AddItem(const TSyncHistoryTask& h) {
  using T = TSHistoryTable;
  // The entry is stored under the sync task's id column. DirectLink is written as a fixed empty
  // text, not taken from the record.
  return Insert(*this, tlSHistory,
                {{TSTaskTable::Id, h.id}, {T::Name, h.name}, {T::IsFile, h.isFile}, {T::DownloadLink, h.url},
                 {T::DirectLink, std::string()}, {T::Directory, h.directory},
                 {T::Action, static_cast<int>(h.Action)}, {T::Size, h.size}, {T::Elapsed, h.Elapsed},
                 {T::TimeFinish, DateValue(h.TimeFinish)}, {T::OptionalStr, h.optionalStr},
                 {T::ComputerName, h.computerName}});
}

// ---- Updates -------------------------------------------------------------------

bool TSQLiteDB::UpdateItem(const TSyncFolder& f) {
  return Update(*this, tlSFolder, SFolderValues(f), std::string(TSFolderTable::Id) + " = ?", dbq::Params(f.ID));
}

// The id is among the written columns, so OldId lets a row change its id: with t.id 70 and OldId
// 12, row 12 is found and becomes 70. An OldId of 0 means the id has not changed. The key includes
// isFile, so a file and a folder with the same id stay apart, and a row cannot be turned from one
// into the other here.
bool TSQLiteDB::UpdateItem(const TSyncTask& t, int64_t OldId) {
  return Update(*this, tlSTask, STaskValues(t, false),
                std::string(TSTaskTable::Id) + " = ? AND " + TSTaskTable::IsFile + " = ?",
                dbq::Params(OldId != 0 ? OldId : t.id, t.isFile));
}

// Works as for the sync task, with the same meaning of OldId. The two columns without a field are
// set to 0 again.
bool TSQLiteDB::UpdateItem(const TDownloadTask& t, int64_t OldId) {
  return Update(*this, tlDTask, DTaskValues(t),
                std::string(TDTaskTable::Id) + " = ? AND " + TDTaskTable::IsFile + " = ?",
                dbq::Params(OldId != 0 ? OldId : t.id, t.isFile));
}

bool TSQLiteDB::UpdateItem(const TLocalItem& i, int64_t OldId) {
  // The new id goes in front of the shared columns, so that a row found by OldId takes over i.id.
  // The key is the id alone, without isFile.
  TColumnValues cols = {{TLocalItemTable::id, i.id}};
  for (auto& c : LocalItemValues(i)) cols.push_back(std::move(c));
  return Update(*this, tlLocalItem, cols, std::string(TLocalItemTable::id) + " = ?",
                dbq::Params(OldId != 0 ? OldId : i.id));
}

// Writes only the chosen columns, so the other stored values survive even if t holds stale ones.
// The row is found by OldId, or by t.id when that is 0. If stpId is chosen together with an OldId,
// the row changes its id. A failure of the database is logged and raised again.
bool TSQLiteDB::UpdateSTaskEx(const TSyncTask& t, TSTPSet params, int64_t OldId) {
  using T = TSTaskTable;
  // Pairs each selectable member with its column and present value. All values are built on each
  // call and the set then picks from them, so a new member takes one more line here. InProccess,
  // IsFile and PreviewLink have no entry and cannot be chosen.
  const std::pair<TSyncTaskParam, std::pair<const char*, TSqlValue>> map[] = {
      {stpParentId, {T::ParentId, t.parentId}},
      {stpStatus, {T::Status, static_cast<int>(t.Status)}},
      {stpDoNotSync, {T::DoNotSync, t.doNotSync}},
      {stpDTaskId, {TDTaskTable::Id, t.DTask_id}},
      {stpMD5, {T::md5, t.md5}},
      {stpId, {T::Id, t.id}},
      {stpSize, {T::Size, t.size}},
      {stpDate, {T::Date, DateValue(t.date)}},
      {stpDateLocal, {T::DateLocal, DateValue(t.dateLocal)}},
      {stpRetry, {T::Retry, t.retry}},
      {stpErrorText, {T::ErrorText, t.FErrorText}},
      {stpAction, {T::Action, static_cast<int>(t.Action)}},
      {stpDirectLink, {T::DirectLink, t.directLink}},
      {stpDownloadLink, {T::DownloadLink, t.downloadLink}},
      {stpSFolderId, {TSFolderTable::Id, t.SFolder_id}},
      {stpName, {T::Name, t.name}},
      {stpDirectory, {T::Directory, t.directory}},
      {stpShared, {T::shared, t.shared}},
      {stpStopType, {T::stopType, static_cast<int>(t.stopType)}},
      {stpShortcutTarget, {T::shortcutTarget, t.shortcutTarget}},
      {stpErrorType, {T::ErrorType, static_cast<int>(t.FErrorType)}},
      {stpSyncedMD5, {T::SyncedMD5, t.syncedMd5}}};
  TColumnValues cols;
  // Columns are taken in the order of the table above, whatever the set contains; SetList keeps
  // the values in that same order.
  for (const auto& [member, col] : map)
    if (InSet(params, member)) cols.push_back(col);
  return Update(*this, tlSTask, cols, std::string(T::Id) + " = ? AND " + T::IsFile + " = ?",
                dbq::Params(OldId != 0 ? OldId : t.id, t.isFile), "UpdateSTaskEx");
}

// ---- Model services ------------------------------------------------------------

namespace {

// The records' rows, written through the database object of the moment.
class TDBRowStore final : public IRowStore {
 public:
  // Carries out one row operation on a sync task. False means the row was not stored, but a
  // TDBException from an add or update passes through to the caller, who has to expect both. The
  // database object is fetched on each call and never kept.
  bool WriteSTask(TRowWrite how, const TSyncTask& t, uint32_t columns, int64_t oldId) override {
    TSQLiteDB& db = DB();
    switch (how) {
      case rwAdd:
        // A service item that a task already holds under another path is
        // told in the log, and the second task is not stored.
        if (std::unique_ptr<TSyncTask> held = db.GetSTaskById(0, t.id, t.isFile)) {
          TLog::AddText("The service item " + std::to_string(t.id) + " is held for \"" +
                            TMyProc::ToPath(held->directory, held->name) + "\"; not added again for \"" +
                            TMyProc::ToPath(t.directory, t.name) + "\"",
                        "TSQLiteDB.AddItem", false);
          // The caller sees the same false as for a failed insert; only the log entry gives the
          // reason.
          return false;
        }
        return db.AddItem(t);
      case rwUpdate:
        // A columns value of 0 stands for the whole record, not for nothing. Passed on to
        // UpdateSTaskEx it would select no column and give false.
        return columns == 0 ? db.UpdateItem(t, oldId) : db.UpdateSTaskEx(t, columns, oldId);
      case rwDelete:
        // The outcome of the delete is not passed on: true is returned even if no row had this id.
        db.DeleteItemById(tlSTask, t.id, t.isFile, 0);
        return true;
    }
    // Reached only with a value outside the three cases.
    return false;
  }
  // Mind the order of the arguments: isFile comes first here and last in GetSTaskById. The caller
  // owns the object.
  std::unique_ptr<TSyncTask> ReadSTask(bool isFile, int64_t id) override { return DB().GetSTaskById(0, id, isFile); }
  // Follows the same rules as WriteSTask, except that an add does not look for a task already
  // holding the id; it goes straight to the insert.
  bool WriteDTask(TRowWrite how, const TDownloadTask& t, uint32_t columns, int64_t oldId) override {
    TSQLiteDB& db = DB();
    switch (how) {
      case rwAdd:
        return db.AddItem(t);
      case rwUpdate:
        // The whole update is always given a usable key, t.id standing in for an oldId of 0. The
        // partial one receives oldId as it came.
        return columns == 0 ? db.UpdateItem(t, oldId ? oldId : t.id) : db.UpdateDTaskEx(&t, columns, oldId);
      case rwDelete:
        db.DeleteItemById(tlDTask, t.id, t.isFile, 0);
        return true;
    }
    return false;
  }
  // Local items have no partial update and no change of id: the 0 makes UpdateItem find the row by
  // i.id, so the item must still carry the id it was stored under.
  bool WriteLocalItem(TRowWrite how, const TLocalItem& i) override {
    TSQLiteDB& db = DB();
    switch (how) {
      case rwAdd:
        return db.AddItem(i);
      case rwUpdate:
        return db.UpdateItem(i, 0);
      case rwDelete:
        db.DeleteItemById(tlLocalItem, i.id, i.isFile, 0);
        return true;
    }
    return false;
  }
  bool AddSegmentOk(const TSegment& seg) override { return DB().AddItem(seg); }
  bool DeleteFileUploadInfo(int64_t DTaskId) override { return DB().DeleteFileUploadInfo(DTaskId); }
};

}  // namespace

// The store is static because only its address is handed over, and the object must outlive this
// call. It has no state of its own, and a second call installs the same object again.
void InstallDBModelServices() {
  static TDBRowStore rows;
  InstallRowStore(&rows);
}
