// The local event queue: its rows and the queries of the queue worker. Rows
// are walked by SQ_Id, the order in which events were queued. Names and
// directories are local paths and compare exactly (the columns' collation
// ignores case; the file system does not).
#include "foundation/uMyProc.h"
#include "localdb/uDBQuery.h"
#include "records/uSyncQueueTask.h"

using dbq::Params;

namespace {

using T = TSyncQueueTable;

// Hands the member factory to ReadOne and ReadList as a plain function; a null from it passes
// through unchanged.
std::unique_ptr<TSyncQueueTask> Make(TMurelSqlTable& r) { return TSQLiteDB::CreateSyncQueueTask(r); }

// Every user appends a condition straight after WHERE. SELECT * returns the columns in table
// order, and CreateSyncQueueTask reads them by position, so a narrower or reordered column list
// would fill the wrong fields.
const std::string Select = "SELECT * FROM SyncQueue WHERE ";

// Names and directories compare exactly, which the columns' own index (in
// their collation, which ignores case) cannot serve alone: the comparison in
// the columns' collation finds the few rows of the item by that index, the
// exact one keeps those that match. Each takes its value twice. The source
// (always local) is kept out of the choice of index ("+"): searched by it,
// every later row of the queue was read, once per event.
const std::string ExactName = "SQ_Name = ? AND SQ_Name = ? COLLATE BINARY";
const std::string ExactDirectory = "SQ_Directory = ? AND SQ_Directory = ? COLLATE BINARY";

// The 13 columns after SQ_Id, in table order.
dbq::TColumnValues Values(const TSyncQueueTask& e) {
  // SQ_Id is left out on purpose: AddItem puts a NULL in front, and UpdateItem must leave the
  // row's own id alone. Time is written as Unix seconds, which is what lets GetSQTNear compare it
  // as a number.
  return {{T::Name, e.Name},
          {T::Directory, e.Directory},
          {T::isFile, e.isFile},
          {T::Action, static_cast<int>(e.Action)},
          {T::Time, TMyProc::DateTimeToUnix(e.Time)},
          {T::NewValue, e.NewValue},
          {T::Source, static_cast<int>(e.Source)},
          {T::STask_Id, e.STask_Id},
          {T::isTempFile, e.isTempFile},
          {T::Unknown, e.Unknown},
          {T::SFolderID, e.SFolderID},
          {T::isHidden, e.isHidden},
          {T::FirstAction, static_cast<int>(e.FirstAction)}};
}

}  // namespace

// The indexes follow the table order, 0 for SQ_Id and then 1 to 13 as listed in Values; a change
// of columns has to be made in both places. A row that cannot be read gives null without a log
// entry. ReadList then skips that row, while GetSQTPendingLocal takes it as a failure of the whole
// read.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::CreateSyncQueueTask(TMurelSqlTable& r) {
  try {
    auto e = std::make_unique<TSyncQueueTask>();
    e->Id = r.ReadInt64(0);
    e->Name = r.ReadStr(1);
    e->Directory = r.ReadStr(2);
    e->isFile = dbq::ReadBool(r, 3);
    e->Action = static_cast<TSyncHistoryTaskAction>(r.ReadInt(4));
    e->Time = TMyProc::UnixToDateTime(static_cast<int32_t>(r.ReadInt64(5)));
    e->NewValue = r.ReadStr(6);
    e->Source = static_cast<TSyncQueueSource>(r.ReadInt(7));
    e->STask_Id = r.ReadInt64(8);
    e->isTempFile = dbq::ReadBool(r, 9);
    e->Unknown = dbq::ReadBool(r, 10);
    e->SFolderID = r.ReadInt64(11);
    e->isHidden = dbq::ReadBool(r, 12);
    e->FirstAction = static_cast<TSyncHistoryTaskAction>(r.ReadInt(13));
    return e;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Binds NULL for SQ_Id instead of e.Id, so the database is left to number the row. The task is
// const and keeps its old Id; a caller that needs the new one has to read it back. A TDBException
// goes on to the caller.
bool TSQLiteDB::AddItem(const TSyncQueueTask& e) {
  dbq::TColumnValues cols = {{T::id, TSqlValue::Null()}};
  for (auto& c : Values(e)) cols.push_back(std::move(c));
  return dbq::Insert(*this, tlSyncQueue, cols);
}

// Writes the contents of e into the row OldId, whatever e.Id says; the row keeps its id and so its
// place in the queue. ExchangeTasksSQTasks is built on this. The id is bound last because its
// placeholder follows the SET list.
bool TSQLiteDB::UpdateItem(const TSyncQueueTask& e, int64_t OldId) {
  TSqlParams params;
  std::string set = dbq::SetList(Values(e), params);
  params.push_back(TSqlParam{std::string(), TSqlValue(OldId)});
  return dbq::Exec(*this, tlSyncQueue, "UPDATE SyncQueue SET " + set + " WHERE SQ_Id = ?", params, "UpdateItem",
                   true);
}

// Finds rows by the name and directory in e, not by e.Id, so every queued event of that item is
// renamed together.
bool TSQLiteDB::UpdateSQTaskName(const TSyncQueueTask& e, const std::string& newName) {
  return dbq::Exec(*this, tlSyncQueue,
                   "UPDATE SyncQueue SET SQ_Name = ? WHERE SQ_Name = ? COLLATE BINARY AND "
                   "SQ_Directory = ? COLLATE BINARY",
                   Params(newName, e.Name, e.Directory), "UpdateSQTaskName");
}

// Puts newDir in place of the leading oldDir and keeps the rest. With "/a/b" to "/a/c", the row
// "/a/b/x" keeps "/x" from its 5th character on and becomes "/a/c/x"; "/a/bc" stays, as its first
// 5 characters are not "/a/b/". oldDir must come without a closing slash, or the rows below it
// would not match. SFolder_Id and beforeId narrow the change only when above 0.
bool TSQLiteDB::UpdateSQTaskDirectory(const std::string& oldDir, const std::string& newDir, int64_t SFolder_Id,
                                      int64_t beforeId) {
  // The folder itself or what lies below it, compared exactly as the file
  // system does: never a sibling that merely begins with its name, nor a
  // folder whose name differs in letter case.
  std::string cond =
      "(SQ_Directory = ? COLLATE BINARY OR SUBSTR(SQ_Directory, 1, LENGTH(?) + 1) = ? COLLATE BINARY)";
  // The first two values belong to the SET part, the other three to the condition.
  TSqlParams params = Params(newDir, oldDir, oldDir, oldDir, oldDir + "/");
  if (SFolder_Id > 0) {
    cond = "SQ_SFolderID = ? AND " + cond;
    params.insert(params.begin() + 2, TSqlParam{std::string(), TSqlValue(SFolder_Id)});
  }
  // Each optional test is put in front of the condition, and its value at index 2, just behind the
  // two SET values. The later one thus comes first in both, and the text and the values stay in
  // step: SQ_Id, SQ_SFolderID, then the directory tests.
  if (beforeId > 0) {
    cond = "SQ_Id < ? AND " + cond;
    params.insert(params.begin() + 2, TSqlParam{std::string(), TSqlValue(beforeId)});
  }
  return dbq::Exec(*this, tlSyncQueue,
                   "UPDATE SyncQueue SET SQ_Directory = ? || SUBSTR(SQ_Directory, LENGTH(?) + 1) WHERE " + cond,
                   params, "UpdateSQTaskDirectory");
}

// Swaps the contents of two rows while their ids stay, so the two events change places in the
// queue. Both tasks must be given as read, with their own Ids.
bool TSQLiteDB::ExchangeTasksSQTasks(const TSyncQueueTask& ATask1, const TSyncQueueTask& ATask2) {
  // Both rows change or neither: a half swap would leave the first event twice.
  try {
    // Held over the whole swap. Exec takes the same lock again inside UpdateItem, so this relies
    // on one thread being able to take it twice.
    TQueryLockGuard lock(tlSyncQueue);
    BeginTransaction(tlSyncQueue);
    bool ok = false;
    try {
      ok = UpdateItem(ATask1, ATask2.Id) && UpdateItem(ATask2, ATask1.Id);
    } catch (...) {
      // UpdateItem raises a TDBException instead of giving false, so the transaction has to be
      // cancelled here too before the outer handler logs and returns false.
      CancelTransaction(tlSyncQueue);
      throw;
    }
    if (ok)
      EndTransaction(tlSyncQueue);
    else
      CancelTransaction(tlSyncQueue);
    return ok;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.ExchangeTasksSQTasks", &e, "", true);
    return false;
  }
}

std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTById(int64_t Id) {
  return dbq::ReadOne<TSyncQueueTask>(*this, tlSyncQueue, Select + "SQ_Id = ?", Params(Id), Make, "GetSQTById");
}

// Counts the rows with action 0 as well. An exception gives 0, which the caller cannot tell from
// an empty queue.
int TSQLiteDB::SQTCount() {
  try {
    return SLDB(tlSyncQueue).ExecInt("SELECT count(*) FROM SyncQueue");
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SQTCount", &e, "", true);
    return 0;
  }
}

// Rows with action 0 are passed over; they stay in the table until DeleteSQTNone.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTFirst() {
  return dbq::ReadOne<TSyncQueueTask>(*this, tlSyncQueue, Select + "SQ_Action <> 0 ORDER BY SQ_Id LIMIT 1", {},
                                      Make, "GetSQTFirst");
}

// Gives the row |Step| places after or before Id, or the row itself for 0. With the ids 3, 5 and
// 9, Id 3 and Step 2 read 5 and 9 and return 9; Step 3 runs out and gives null. Id itself need not
// exist unless Step is 0. Rows with action 0 count as steps.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTNextOfID(int64_t Id, int Step) {
  std::string sql;
  if (Step > 0)
    sql = Select + "SQ_Id > ? ORDER BY SQ_Id LIMIT ?";
  else if (Step < 0)
    sql = Select + "SQ_Id < ? ORDER BY SQ_Id DESC LIMIT ?";
  else
    sql = Select + "SQ_Id = ? LIMIT ?";
  const int steps = Step < 0 ? -Step : (Step == 0 ? 1 : Step);
  return dbq::ReadOne<TSyncQueueTask>(
      *this, tlSyncQueue, sql, Params(Id, steps),
      [steps](TMurelSqlTable& r) -> std::unique_ptr<TSyncQueueTask> {
        // The cursor already stands on the first row, so one move fewer than the steps is needed.
        for (int i = 1; i < steps; ++i)
          if (!r.NextRecord()) return nullptr;
        return Make(r);
      },
      "GetSQTNextOfID");
}

// The list is complete only when ok is true. Some failures return the rows read so far, so a
// caller must look at ok before using the list; an empty list with ok true means nothing is
// pending.
TMyList<TSyncQueueTask> TSQLiteDB::GetSQTPendingLocal(bool& ok) {
  ok = false;
  TMyList<TSyncQueueTask> list;
  list.SetDuplicates(dupAccept);
  try {
    const std::string where = "SQ_Action <> 0 AND SQ_Source = 0";
    // Covers the count and the read together, so that no other holder of the lock changes the
    // queue between them.
    TQueryLockGuard lock(tlSyncQueue);
    TMurelSqlBase& db = SLDB(tlSyncQueue);
    // Told apart from a failure: a statement without rows answers false.
    const int count = db.ExecInt("SELECT count(*) FROM SyncQueue WHERE " + where, {});
    if (count < 0) return list;
    if (count > 0) {
      std::unique_ptr<TMurelSqlTable> cursor;
      if (!db.ExecSQL(Select + where + " ORDER BY SQ_Id", {}, cursor) || !cursor) return list;
      do {
        auto e = Make(*cursor);
        // Skipping the row, as ReadList does, would pass off a partial list as the whole queue.
        if (!e) return list;
        list.Add(std::move(e));
      } while (cursor->NextRecord());
    }
    ok = true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetSQTPendingLocal", &e, "", true);
    list.Clear();
  }
  return list;
}

// Reads the queue in pages: the last Id of one page is the Id for the next. Rows with action 0 are
// included.
TMyList<TSyncQueueTask> TSQLiteDB::GetSQTNextOfID2(int64_t Id, int ALimit) {
  return dbq::ReadList<TSyncQueueTask>(*this, tlSyncQueue, Select + "SQ_Id > ? ORDER BY SQ_Id LIMIT ?",
                                       Params(Id, ALimit), Make, "GetSQTNextOfID2");
}

// Finds the first later event with this action, source and directory. An empty AName drops the
// name test, so an item of any name in the directory matches; the directory is compared even when
// empty.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTask(int64_t Id, int AAction, int ASource,
                                                     const std::string& ADirectory, const std::string& AName) {
  std::string sql = Select + "SQ_Id > ? AND SQ_Action = ? AND +SQ_Source = ?";
  TSqlParams p = Params(Id, AAction, ASource);
  if (!AName.empty()) {
    sql += " AND " + ExactName;
    for (int i = 0; i < 2; ++i) p.push_back(TSqlParam{std::string(), TSqlValue(AName)});
  }
  sql += " AND " + ExactDirectory + " ORDER BY SQ_Id LIMIT 1";
  // The values are added in the order in which the conditions were appended: the name pair, if
  // there is one, before the directory pair.
  for (int i = 0; i < 2; ++i) p.push_back(TSqlParam{std::string(), TSqlValue(ADirectory)});
  return dbq::ReadOne<TSyncQueueTask>(*this, tlSyncQueue, sql, p, Make, "GetSQTask");
}

// Looks for later events of the same name in any directory, up to 4 seconds after ATime; one day
// is 1.0, so a second is 1/86400. For 12:00:00 the last accepted time is 12:00:04. There is no
// lower bound on the time, only on the id.
TMyList<TSyncQueueTask> TSQLiteDB::GetSQTNear(int64_t Id, int AAction, TDateTime ATime, int ASource,
                                              const std::string& AName) {
  const int32_t limit = TMyProc::DateTimeToUnix(ATime + 4.0 / 86400.0);
  return dbq::ReadList<TSyncQueueTask>(
      *this, tlSyncQueue,
      // By the name alone: the action, time and source filter its few rows.
      Select + "SQ_Id > ? AND +SQ_Action = ? AND +SQ_Time <= ? AND +SQ_Source = ? AND " + ExactName +
          " ORDER BY SQ_Id",
      Params(Id, AAction, limit, ASource, AName, AName), Make, "GetSQTNear");
}

// Takes the nearest earlier row of the item. The flag is compared with the literal -1, so the
// stored form of true must stay -1 for this to find anything.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTPrevUnknown(int64_t Id, const std::string& AName,
                                                             const std::string& ADirectory) {
  return dbq::ReadOne<TSyncQueueTask>(
      *this, tlSyncQueue,
      Select + "SQ_Id < ? AND " + ExactName + " AND " + ExactDirectory + " AND SQ_Unknown = -1 ORDER BY SQ_Id DESC LIMIT 1",
      Params(Id, AName, AName, ADirectory, ADirectory), Make, "GetSQTPrevUnknown");
}

// Tests SQ_FirstAction, not SQ_Action: a row whose current action has since changed, even to 0, is
// still found while its first action is 1.
std::unique_ptr<TSyncQueueTask> TSQLiteDB::GetSQTPrevAdd(int64_t ID, const std::string& Name,
                                                         const std::string& Directory) {
  return dbq::ReadOne<TSyncQueueTask>(
      *this, tlSyncQueue,
      Select + "SQ_Id < ? AND " + ExactName + " AND " + ExactDirectory + " AND SQ_FirstAction = 1 ORDER BY SQ_Id DESC LIMIT 1",
      Params(ID, Name, Name, Directory, Directory), Make, "GetSQTPrevAdd");
}

// Turns the later events of the item with action 8 into action 0 without deleting them. Gives the
// number of rows changed, or -1 on failure.
int TSQLiteDB::SetSQTUpdatedToNone(int64_t Id, int ASource, const std::string& AName,
                                   const std::string& ADirectory) {
  try {
    TQueryLockGuard lock(tlSyncQueue);
    TMurelSqlBase& db = SLDB(tlSyncQueue);
    if (!db.ExecSQL("UPDATE SyncQueue SET SQ_Action = 0 WHERE SQ_Id > ? AND SQ_Action = 8 AND +SQ_Source = ? AND " +
                        ExactName + " AND " + ExactDirectory,
                    Params(Id, ASource, AName, AName, ADirectory, ADirectory)))
      return -1;
    // Read while the lock is still held, before another statement under it can replace the count.
    return db.GetRowAffected();
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SetSQTUpdatedToNone", &e, "", true);
    return -1;
  }
}

// The first action is overwritten too, so a caller that means to keep it must pass the stored
// value again. The same goes for the two variants below.
bool TSQLiteDB::SetSQTActionById(int64_t Id, int AAction, int FirstAction) {
  return dbq::Exec(*this, tlSyncQueue, "UPDATE SyncQueue SET SQ_Action = ?, SQ_FirstAction = ? WHERE SQ_Id = ?",
                   Params(AAction, FirstAction, Id), "SetSQTActionById");
}

bool TSQLiteDB::SetSQTActionFileById(int64_t Id, int AAction, bool AIsFile, int FirstAction) {
  return dbq::Exec(*this, tlSyncQueue,
                   "UPDATE SyncQueue SET SQ_Action = ?, SQ_isFile = ?, SQ_FirstAction = ? WHERE SQ_Id = ?",
                   Params(AAction, AIsFile, FirstAction, Id), "SetSQTActionFileById");
}

bool TSQLiteDB::SetSQTActionNewValueById(int64_t Id, int AAction, const std::string& ANewValue, int FirstAction) {
  return dbq::Exec(*this, tlSyncQueue,
                   "UPDATE SyncQueue SET SQ_Action = ?, SQ_NewValue = ?, SQ_FirstAction = ? WHERE SQ_Id = ?",
                   Params(AAction, ANewValue, FirstAction, Id), "SetSQTActionNewValueById");
}

// Removes the rows that SetSQTUpdatedToNone and the action setters have left with action 0.
bool TSQLiteDB::DeleteSQTNone() {
  return dbq::Exec(*this, tlSyncQueue, "DELETE FROM SyncQueue WHERE SQ_Action = 0", {}, "DeleteSQTNone");
}

bool TSQLiteDB::DeleteSQTByID(int64_t Id) {
  return dbq::Exec(*this, tlSyncQueue, "DELETE FROM SyncQueue WHERE SQ_Id = ?", Params(Id), "DeleteSQTByID");
}

// An id of 0 or less empties the whole queue, so a folder id that is not yet set must not be
// passed for a single folder.
bool TSQLiteDB::DeleteSQTBySFolder(int64_t SFolderId) {
  if (SFolderId <= 0) return dbq::Exec(*this, tlSyncQueue, "DELETE FROM SyncQueue", {}, "DeleteSQTBySFolder");
  return dbq::Exec(*this, tlSyncQueue, "DELETE FROM SyncQueue WHERE SQ_SFolderID = ?", Params(SFolderId),
                   "DeleteSQTBySFolder");
}
