/*
 * Wraps the local SQLite storage, two database files with one for the sync queue and one for the
 * other tables, behind a single global object. A statement goes from a table kind to its file, to
 * that file's default connection in SLDB, under the query lock DBQueryLock gives for the kind.
 * Schema text is built from the column lists of the table classes, so creation and upgrade share
 * the same definitions. CreateDB makes a new schema, while UpdateDB runs the legacy steps in one
 * transaction and then hands over to the schema updater. Transactions hold the query lock from
 * begin to end, and work queued with AfterMainTransaction runs once the outermost main transaction
 * has committed. InitGlobalDB must run before DB() is used, since DB() throws while there is no
 * object.
 */
#include "localdb/uDB.h"

#include <atomic>
#include <cctype>
#include <functional>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDBUpdater.h"
#include "foundation/uRunState.h"
#include "records/uModelServices.h"
#include "texts/uTranslation.h"

namespace {

// Indexed directly by the TTableList value, so the order here has to follow the enum. Slot 0 is
// empty, which makes TableName return an empty string for the value 0. A name changed here no
// longer matches the tables in existing files.
constexpr const char* GTableNames[TableKindCount] = {
    "",           "Config",         "SFolder",          "STask",       "DTask",       "SegmentOk",
    "SHistoryTask", "LocalItem",    "SyncQueue",        "SiteTask",    "HistoryItem", "FileUploadInfo",
    "FolderPermission", "DeleteQueue", "MoveQueue",     "CancelQueue", "Files",       "Favourites",
    "Recycled",   "Searched",       "GetDirItems"};

// Read without a lock by DB() and DBOrNull(). InitGlobalDB and FreeGlobalDB change it under
// CreationLock, so two threads starting together cannot make two objects.
std::atomic<TSQLiteDB*> GGlobalDB{nullptr};

// A function-local static is built at first use, in a thread-safe way, so the lock is ready even
// for a call made while other static objects are still being set up.
TMyCriticalSection& CreationLock() {
  static TMyCriticalSection lock;
  return lock;
}

// Set while the error callback runs on this thread (and while the
// corruption check runs): errors of the statements made meanwhile are not
// handed to the callback again, so a table check inside the callback cannot
// call the callback back without end.
thread_local bool GInErrorCallback = false;
// The kind whose file reported the error the callback is handling
// (tlUnknown outside the callback).
thread_local TTableList GReportingKind = tlUnknown;
// Transactions of "sync.db" the calling thread has open, and what waits for
// the end of the outermost.
thread_local int GMainTransactions = 0;
// EndTransaction runs these in the order they were added. Being per thread, the list needs no
// lock, and one thread's commit cannot run what another thread queued.
thread_local std::vector<std::function<void()>> GAfterMainTransaction;

class TErrorCallbackScope {
 public:
  // Remembers the earlier value instead of clearing the flag at the end. IsConfirmedCorruption
  // opens a scope inside the callback's own scope, and its end must leave the flag set for the
  // rest of the callback.
  TErrorCallbackScope() : FOuter(GInErrorCallback) { GInErrorCallback = true; }
  ~TErrorCallbackScope() { GInErrorCallback = FOuter; }
  TErrorCallbackScope(const TErrorCallbackScope&) = delete;
  TErrorCallbackScope& operator=(const TErrorCallbackScope&) = delete;

 private:
  const bool FOuter;
};

// A std::string instead of the raw pointer, so that it can be joined with literals by "+".
std::string Name(TTableList kind) { return TableName(kind); }

// "name type,name type" of the columns.
std::string JoinColumns(std::span<const TColumnDef> cols, const char* separator = ",") {
  std::string out;
  for (const TColumnDef& c : cols) {
    if (!out.empty()) out += separator;
    out += c.Name;
    out += ' ';
    out += c.Type;
  }
  return out;
}

// The key clauses follow the columns inside the same parentheses. With IF NOT EXISTS a table that
// is already there keeps its old columns, so a column added to a list reaches existing databases
// only through an AddField step.
std::string TableStatement(const std::string& table, std::span<const TColumnDef> cols,
                           std::initializer_list<std::string> keys = {}) {
  std::string s = "CREATE TABLE IF NOT EXISTS " + table + " (" + JoinColumns(cols);
  for (const std::string& k : keys) s += "," + k;
  return s + ");";
}

// For table T with columns A and B this gives "CREATE INDEX IF NOT EXISTS T_A_B ON T (A, B)"; with
// A alone the name is T_A. The name follows from the columns, so creation and upgrade arrive at
// the same index and the second attempt does nothing.
std::string IndexStatement(const std::string& table, const char* col, const char* col2 = nullptr) {
  std::string name = table + "_" + col;
  std::string on = col;
  if (col2) {
    name += std::string("_") + col2;
    on += std::string(", ") + col2;
  }
  return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + on + ")";
}

// Uses one column name for both sides, so it fits references where the two tables call the column
// the same.
std::string ForeignKey(const char* column, TTableList refTable) {
  return std::string("FOREIGN KEY(") + column + ") REFERENCES " + TableName(refTable) + "(" + column +
         ")";
}

// The CREATE TABLE statement of a table made by CreateDB's own list, by
// CreateSyncQueueTable or by CreateFileUploadInfoTable.
std::string CreateTableStatement(TTableList kind) {
  const std::string name = Name(kind);
  switch (kind) {
    case tlConfig:
      return TableStatement(name, TConfigTable::Columns);
    case tlSFolder:
      return TableStatement(name, TSFolderTable::Columns);
    case tlSTask:
      // The key is the pair of id and file flag, so a file and a folder may carry the same id. A
      // lookup by id alone can therefore meet two rows.
      return TableStatement(name, TSTaskTable::Columns,
                            {std::string("PRIMARY KEY(") + TSTaskTable::Id + " , " + TSTaskTable::IsFile + ")",
                             ForeignKey(TDTaskTable::Id, tlDTask), ForeignKey(TSFolderTable::Id, tlSFolder)});
    case tlDTask:
      return TableStatement(name, TDTaskTable::Columns, {std::string("PRIMARY KEY( ") + TDTaskTable::Id + ")"});
    case tlSegmentOk:
      return TableStatement(name, TSegmentOkTable::Columns, {ForeignKey(TSegmentOkTable::Id, tlDTask)});
    case tlSHistory:
      return TableStatement(name, TSHistoryTable::Columns, {ForeignKey(TSTaskTable::Id, tlSTask)});
    case tlLocalItem:
      return TableStatement(name, TLocalItemTable::Columns);
    case tlSyncQueue:
      return TableStatement(name, TSyncQueueTable::Columns);
    case tlSiteTask:
      return TableStatement(name, TSiteTaskTable::Columns);
    case tlHistoryItem:
      return TableStatement(name, THistoryItemTable::Columns);
    case tlFileUploadInfo:
      return TableStatement(name, TFileUploadInfoTable::Columns);
    default:
      // Kinds with their own creation method end here and yield an empty statement, so they must
      // not be passed to ExecTableAndIndexes.
      return {};
  }
}

// The indexes named "<table>_<column>[_<column2>]", in creation order.
struct TIndexDef {
  TTableList Kind;
  const char* Col;
  // Null for an index on a single column.
  const char* Col2;
  bool FromUpdater;  // made by a schema updater step, not by the 1.2.0 index change
};

// IndexStatements picks the rows of a kind from this list, for new databases as well as for step
// 123. Kinds without a row here get their indexes, where they have some, from their own creation
// methods.
constexpr TIndexDef GIndexes[] = {
    {tlSFolder, TSFolderTable::Status, nullptr, false},
    {tlSTask, TSTaskTable::Id, nullptr, false},
    {tlSTask, TDTaskTable::Id, nullptr, false},
    {tlSTask, TSFolderTable::Id, nullptr, false},
    {tlSTask, TSTaskTable::Status, nullptr, false},
    {tlSTask, TSTaskTable::Name, TSTaskTable::Directory, false},
    {tlSTask, TSTaskTable::ParentId, nullptr, true},
    {tlDTask, TDTaskTable::Status, nullptr, false},
    {tlDTask, TDTaskTable::Name, TDTaskTable::Directory, false},
    {tlSegmentOk, TSegmentOkTable::Id, nullptr, false},
    {tlSHistory, TSTaskTable::Id, nullptr, false},
    {tlConfig, TConfigTable::Key, nullptr, false},
    {tlLocalItem, TLocalItemTable::name, TLocalItemTable::directory, false},
    {tlSyncQueue, TSyncQueueTable::Action, nullptr, false},
    {tlSyncQueue, TSyncQueueTable::FirstAction, nullptr, false},
    {tlSyncQueue, TSyncQueueTable::Source, nullptr, false},
    {tlSyncQueue, TSyncQueueTable::Time, nullptr, false},
    {tlSyncQueue, TSyncQueueTable::Name, TSyncQueueTable::Directory, false},
    {tlSiteTask, TSiteTaskTable::ID, nullptr, false},
    {tlSiteTask, TSiteTaskTable::Checked, nullptr, false},
    {tlSiteTask, TSiteTaskTable::FileId, nullptr, false},
    {tlHistoryItem, THistoryItemTable::IsFile, nullptr, false},
    {tlFileUploadInfo, TFileUploadInfoTable::DTaskID, nullptr, false},
    {tlFileUploadInfo, TFileUploadInfoTable::ParentID, TFileUploadInfoTable::UpdateFileName, false},
};

// Step 123 passes false to leave out the flagged index on the STask parent id, which
// Update_STaskTable_IdxParentID makes later. With the default true a new database gets it at once.
std::vector<std::string> IndexStatements(TTableList kind, bool withUpdaterIndexes = true) {
  std::vector<std::string> out;
  for (const TIndexDef& d : GIndexes)
    if (d.Kind == kind && (withUpdaterIndexes || !d.FromUpdater))
      out.push_back(IndexStatement(Name(kind), d.Col, d.Col2));
  return out;
}

// Runs the table statement and the index statements of a kind without
// looking at their results.
void ExecTableAndIndexes(TMurelSqlBase& db, TTableList kind) {
  // The table has to come first, as an index cannot be made on a table that does not exist. A
  // false result is passed over here, but an exception still reaches the caller; CreateDB finds a
  // table that was not made through CheckAllTables.
  db.ExecSQL(CreateTableStatement(kind));
  for (const std::string& s : IndexStatements(kind)) db.ExecSQL(s);
}

// SQLite treats column names as equal whatever their case, so HasField has to compare them this
// way. The casts keep bytes above 127 from reaching tolower as negative numbers, which is
// undefined.
bool EqualsNoCaseAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The code of a binding error message "SQL Error [code]: …"; 0 when the text
// has another form.
int SqlErrorCode(const std::string& message) {
  static const std::string prefix = "SQL Error [";
  // A message shorter than the prefix simply compares as different, so no length test is needed
  // first.
  if (message.compare(0, prefix.size(), prefix) != 0) return 0;
  int code = 0;
  // Reads digits up to the closing bracket. "SQL Error [267]: x" builds 2, 26, 267; a text without
  // a digit after the bracket leaves 0, which IsCorruptionCode does not count as corruption.
  for (size_t i = prefix.size(); i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])); ++i)
    code = code * 10 + (message[i] - '0');
  return code;
}

bool IsCorruptionCode(int code) {
  // SQLite's extended codes carry the primary code in the low byte. For example 267 & 0xFF is 11,
  // so an extended corruption code is recognised as well as the plain one.
  const int primary = code & 0xFF;
  return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

// The text is fetched at the moment of the error, not kept from start-up.
std::string TextSaveToDBs() { return Translation()->Errors.saveToDBs; }
std::string TextUnableToCreateTable() { return Translation()->Errors.unableToCreateTable; }

// The running application's version, against which the legacy upgrade
// steps are keyed.
TProgramVersion ApplicationVersion() { return RunState().Version; }

std::string StoredVersionText(const TProgramVersion& v) { return TMyProc::VersionToStr(v, false, true, false); }

}  // namespace

const char* TableName(TTableList kind) {
  // Guards the array against values outside the enum's range, which yield the empty name.
  if (kind < 0 || kind >= TableKindCount) return "";
  return GTableNames[kind];
}

// The queue is the one kind with a file of its own. DBQueryLock and DBLockRank make the same
// split, so the three have to change together if a table moves to another file.
const char* TableFileName(TTableList kind) { return kind == tlSyncQueue ? SyncQueueDBName : SyncDBName; }

// ---------------------------------------------------------------------------
// Table classes.

bool TSQLTable::CheckTable() {
  // SQLite has to resolve the table and the listed columns to prepare this, so a missing one makes
  // the statement fail. LIMIT 0 keeps it from reading rows, which makes the check cheap on large
  // tables.
  return GetSQLDB().ExecSQL("SELECT " + GetTableFields() + " FROM " + GetTableName() + " LIMIT 0;");
}

void TSQLTable::GetTableFields(std::vector<std::string>& list) const {
  // Replaces what the list held before; the order is that of FFields.
  list.assign(FFields.begin(), FFields.end());
}

std::string TSQLTable::GetTableFields() const {
  std::string out;
  for (const char* f : FFields) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out;
}

// Looks the connection up at each call through the owning object, so a table object keeps no
// connection of its own.
TMurelSqlBase& TSQLTable::GetSQLDB() const { return FDB->SLDB(FTableType); }

bool TConfigTable::CheckTable() {
  if (!TSQLTable::CheckTable()) return false;
  // An empty Config table counts as a failed check even if its columns are right. CreateDB
  // therefore needs a row in it by the time it calls CheckAllTables.
  return GetSQLDB().ExecInt("SELECT Count(*) FROM " + GetTableName()) > 0;
}

// ---------------------------------------------------------------------------
// The database object.

TSQLiteDB::TSQLiteDB(const std::string& /*AName*/) {
  // The name argument is not used: SLDB derives the file paths from the run state. If building a
  // table object throws, the error is logged and the remaining pointers stay null, so GetTable
  // returns null and CheckTable returns false for those kinds.
  try {
    FSFolderTable = std::make_unique<TSFolderTable>(this);
    FSTaskTable = std::make_unique<TSTaskTable>(this);
    FDTaskTable = std::make_unique<TDTaskTable>(this);
    FSegmentOkTable = std::make_unique<TSegmentOkTable>(this);
    FSHistoryTable = std::make_unique<TSHistoryTable>(this);
    FConfigTable = std::make_unique<TConfigTable>(this);
    FLocalItemTable = std::make_unique<TLocalItemTable>(this);
    FSyncQueueTable = std::make_unique<TSyncQueueTable>(this);
    FSiteTaskTable = std::make_unique<TSiteTaskTable>(this);
    FHistoryItemTable = std::make_unique<THistoryItemTable>(this);
    FFileUploadInfoTable = std::make_unique<TFileUploadInfoTable>(this);
    FFolderPermission = std::make_unique<TFolderPermissionTable>(this);
    FDeleteQueueTable = std::make_unique<TDeleteQueueTable>(this);
    FMoveQueueTable = std::make_unique<TMoveQueueTable>(this);
    FCancelQueueTable = std::make_unique<TCancelQueueTable>(this);
    FFiles = std::make_unique<TFilesTable>(this);
    FFavourites = std::make_unique<TFavouritesTable>(this);
    FRecycled = std::make_unique<TRecycledTable>(this);
    FSearched = std::make_unique<TSearchedTable>(this);
    FGetDirItems = std::make_unique<TGetDirItemsTable>(this);
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Create");
  }
}

TSQLiteDB::~TSQLiteDB() {
  TSQLiteDB* self = this;
  // Clears the global reference only if it still points to this object. Destroying another
  // instance, or this one after ResetGlobalDB, leaves the reference as it is.
  GGlobalDB.compare_exchange_strong(self, nullptr);
  FConfigTable.reset();
  FSFolderTable.reset();
  FSTaskTable.reset();
  FSegmentOkTable.reset();
  FSHistoryTable.reset();
  FLocalItemTable.reset();
  FSyncQueueTable.reset();
  FSiteTaskTable.reset();
  FHistoryItemTable.reset();
  FFileUploadInfoTable.reset();
  FFolderPermission.reset();
  FDeleteQueueTable.reset();
  FMoveQueueTable.reset();
  FCancelQueueTable.reset();
  FFiles.reset();
  FFavourites.reset();
  FRecycled.reset();
  FSearched.reset();
  FGetDirItems.reset();
  FDTaskTable.reset();
}

// Builds the path from the user directory at each call and takes that file's manager. It returns a
// reference, so the two cases without a connection leave by TExitException, which callers with a
// catch-all turn into their failure result.
TMurelSqlBase& TSQLiteDB::SLDB(TTableList kind) {
  const char* file = TableFileName(kind);
  TRunState* desktop = RunStateOrNull();
  if (!desktop) throw TExitException();
  TMurelSqlConnectMgr* mgr = DBConnectMgr(TMyProc::ToPath(desktop->Path.myUserDir, file));
  if (!mgr) throw TExitException();  // the binding has ended: the program terminates
  return mgr->GetDefaultconnection();
}

// The objects remain owned by this instance, so a returned pointer is valid until the destructor
// runs. A kind outside the list gives null.
TSQLTable* TSQLiteDB::GetTable(TTableList ATable) {
  switch (ATable) {
    case tlConfig: return FConfigTable.get();
    case tlSFolder: return FSFolderTable.get();
    case tlSTask: return FSTaskTable.get();
    case tlDTask: return FDTaskTable.get();
    case tlSegmentOk: return FSegmentOkTable.get();
    case tlSHistory: return FSHistoryTable.get();
    case tlLocalItem: return FLocalItemTable.get();
    case tlSyncQueue: return FSyncQueueTable.get();
    case tlSiteTask: return FSiteTaskTable.get();
    case tlHistoryItem: return FHistoryItemTable.get();
    case tlFileUploadInfo: return FFileUploadInfoTable.get();
    case tlFolderPermission: return FFolderPermission.get();
    case tlDeleteQueue: return FDeleteQueueTable.get();
    case tlMoveQueue: return FMoveQueueTable.get();
    case tlCancelQueue: return FCancelQueueTable.get();
    case tlFiles: return FFiles.get();
    case tlFavourites: return FFavourites.get();
    case tlRecycled: return FRecycled.get();
    case tlSearched: return FSearched.get();
    case tlGetDirItems: return FGetDirItems.get();
    default: return nullptr;
  }
}

// A transaction holds its file's query lock from begin to end, taken before
// the connection: a statement of another thread holds the query lock while
// it waits for the connection, so taking them the other way round deadlocks.
void TSQLiteDB::BeginTransaction(TTableList Table) {
  TMyCriticalSection& query = DBQueryLock(Table);
  // The rank is noted before waiting for the lock, and LockRankLeave is the matching call on both
  // the failure path here and in TTransactionEnd.
  LockRankEnter(DBLockRank(Table), &query);
  query.Enter(ltLockForWrite);
  try {
    // A deferred transaction takes no lock on the database file until its first read or write.
    SLDB(Table).BeginTransaction(btDeferred);
  } catch (...) {
    // The caller gets no transaction to end when begin throws, so the lock and the rank must be
    // given back here or other threads would wait for this file without end.
    query.Leave(ltLockForWrite);
    LockRankLeave(DBLockRank(Table), &query);
    throw;
  }
  // Counted after begin has succeeded, so a failed begin leaves nothing for an end to take back. A
  // transaction on the queue file is not counted.
  if (DBLockRank(Table) == lrMainDatabase) ++GMainTransactions;
}

// Tells about the calling thread alone; a transaction open on another thread does not count.
bool TSQLiteDB::InMainTransaction() { return GMainTransactions > 0; }

void TSQLiteDB::AfterMainTransaction(std::function<void()> action) {
  // Without an open main transaction no end would come to run the action, so it is refused instead
  // of being left in the list.
  if (GMainTransactions == 0) throw TDBException("AfterMainTransaction outside a transaction");
  GAfterMainTransaction.push_back(std::move(action));
}

namespace {
// Releases the query lock a transaction's begin took, whatever the end does.
// The outermost transaction of "sync.db" that does not commit drops what
// waited for its end.
struct TTransactionEnd {
  TTableList kind;
  bool committed = false;
  ~TTransactionEnd() {
    TMyCriticalSection& query = DBQueryLock(kind);
    query.Leave(ltLockForWrite);
    LockRankLeave(DBLockRank(kind), &query);
    // The order of the tests matters: for the queue file the first one fails and the counter is
    // not touched. With two main transactions open, ending the inner one takes the count from 2 to
    // 1 and the list stays; the outer one takes it to 0, and the list is emptied unless the commit
    // succeeded.
    if (DBLockRank(kind) == lrMainDatabase && --GMainTransactions == 0 && !committed) GAfterMainTransaction.clear();
  }
};
}  // namespace

void TSQLiteDB::EndTransaction(TTableList Table) {
  {
    // Lives in an inner block so that this transaction's query lock is released and the count
    // lowered before the waiting actions run below.
    TTransactionEnd release{Table};
    SLDB(Table).EndTransaction();
    // Reached when the end did not throw. If it throws, the flag stays false, the destructor drops
    // the waiting actions of an outermost transaction, and the exception goes on to the caller.
    release.committed = true;
  }
  if (DBLockRank(Table) != lrMainDatabase || GMainTransactions > 0) return;
  std::vector<std::function<void()>> due;
  // Moves the actions out before running them. An action may open a transaction and queue more
  // work; that goes into the emptied thread list and cannot disturb the loop over "due".
  due.swap(GAfterMainTransaction);
  for (std::function<void()>& action : due) {
    // The data is committed by now, so one failing action is logged and must not keep the
    // following ones from running.
    try {
      action();
    } catch (...) {
      TLog::AddCurrentException("TSQLiteDB.EndTransaction");
    }
  }
}

void TSQLiteDB::CancelTransaction(TTableList Table) {
  // The flag "committed" keeps its false value, so the end of an outermost main transaction also
  // discards the actions that waited for it.
  TTransactionEnd release{Table};
  SLDB(Table).CancelTransaction();
}

// Some kinds lose just the rows whose parent is gone, others lose their whole content. To clear
// orphans down the chain, call it for tlSTask, then tlDTask, then tlSegmentOk, as each query looks
// at the table cleaned before it.
bool TSQLiteDB::ClearTable(TTableList ATable, int64_t AddOnID) {
  try {
    std::string q;
    const std::string table = Name(ATable);
    switch (ATable) {
      case tlSTask:
        q = "Delete FROM " + table + " WHERE " + TSFolderTable::Id + " NOT IN (SELECT " + TSFolderTable::Id +
            " FROM " + Name(tlSFolder) + ")";
        break;
      case tlDTask:
        // Keeps the tasks an STask row still refers to. The "<> 0" test also drops NULL ids from
        // the inner list; a NULL among them would make NOT IN unknown for the unmatched rows, and
        // nothing would be deleted.
        q = "Delete FROM " + table + " WHERE " + TDTaskTable::Id + " NOT IN (SELECT DISTINCT " +
            TDTaskTable::Id + " FROM " + Name(tlSTask) + " WHERE " + TDTaskTable::Id + " <> 0 )";
        break;
      case tlSegmentOk:
        q = "Delete FROM " + table + " WHERE " + TSegmentOkTable::Id + " NOT IN (SELECT " + TDTaskTable::Id +
            " FROM " + Name(tlDTask) + ")";
        break;
      case tlFolderPermission:
        // A permission row stays if STask has a folder with its id. The file flag is tested
        // because a file may have the same id.
        q = "delete from " + table + " where not exists (select " + TSTaskTable::Id + " from " + Name(tlSTask) +
            " where (" + TSTaskTable::Id + "=" + table + "." + TFolderPermissionTable::FolderID + ") and (" +
            TSTaskTable::IsFile + "=0))";
        break;
      case tlSyncQueue:
        q = "Delete from " + table;
        // AddOnID narrows the deletion to one row: 7 adds a condition "=7" on the id, while 0 or a
        // negative value empties the queue. The other kinds ignore the argument.
        if (AddOnID > 0) q += std::string(" where ") + TSyncQueueTable::id + "=" + std::to_string(AddOnID);
        break;
      case tlLocalItem:
      case tlSiteTask:
      case tlHistoryItem:
      case tlFileUploadInfo:
      case tlDeleteQueue:
      case tlMoveQueue:
      case tlCancelQueue:
        q = "Delete FROM " + table;
        break;
      case tlFiles:
      case tlFavourites:
      case tlRecycled:
      case tlSearched:
      case tlGetDirItems:
        q = "Delete from " + table;
        break;
      default:
        // Kinds without a rule, among them tlConfig, tlSFolder and tlSHistory, are left untouched
        // and reported as success.
        return true;
    }
    // Held to the end of the try block, so the delete queue and its check rows go under one hold
    // of the lock.
    TQueryLockGuard lock(ATable);
    SLDB(ATable).ExecSQL(q);
    // The checks of the queued deletions go with them.
    if (ATable == tlDeleteQueue) SLDB(ATable).ExecSQL("Delete FROM DeletionCheck");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.ClearTable");
    return false;
  }
}

TProgramVersion TSQLiteDB::GetConfigValue(const std::string& AKey) {
  // The clean version is what the caller gets when the key is missing or the query fails, so the
  // result does not tell those two cases apart.
  TProgramVersion result = TMyProc::GetCleanVersion();
  try {
    const std::string q = std::string("SELECT ") + TConfigTable::Value + " FROM " + Name(tlConfig) + " WHERE " +
                          TConfigTable::Key + " = :key";
    TQueryLockGuard lock(tlConfig);
    std::unique_ptr<TMurelSqlTable> rows;
    if (SLDB(tlConfig).ExecSQL(q, {{":key", AKey}}, rows)) {
      // The first row is current already when ExecSQL returns true, hence the test at the end. If
      // several rows have the key, the last one read decides.
      do {
        result = TMyProc::StrToVersion(rows->ReadStr(0), true);
      } while (rows->NextRecord());
    }
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.GetConfigValue");
  }
  return result;
}

bool TSQLiteDB::SetConfigValue(const std::string& AKey, const std::string& AValue) {
  const std::string config = Name(tlConfig);
  bool exists = false;
  try {
    TQueryLockGuard lock(tlConfig);
    std::unique_ptr<TMurelSqlTable> rows;
    // The result of ExecSQL with a row set tells whether a row was found, and it selects between
    // UPDATE and INSERT below.
    exists = SLDB(tlConfig).ExecSQL(
        std::string("SELECT ") + TConfigTable::Key + " FROM " + config + " WHERE " + TConfigTable::Key + " = :key",
        {{":key", AKey}}, rows);
  } catch (...) {
    TLog::AddCurrentException("ConfigKeyExists");
  }
  try {
    // The key is matched with "=" as in the existence test: a key holding
    // "_" or "%" must not update other keys.
    const std::string q =
        exists ? "UPDATE " + config + " SET " + TConfigTable::Value + " = :value WHERE " + TConfigTable::Key +
                     " = :key"
               : "INSERT INTO " + config + "(" + TConfigTable::Key + "," + TConfigTable::Value +
                     ") values( :key,:value);";
    TQueryLockGuard lock(tlConfig);
    return SLDB(tlConfig).ExecSQL(q, {{":key", AKey}, {":value", AValue}});
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.SetConfigValue");
    return false;
  }
}

void TSQLiteDB::SetDBErrorHandler(TOnErrorEvent OnErrorProc) {
  // One kind stands for each file, since a handler belongs to a connection and the other kinds
  // share the connection of tlConfig. An empty OnErrorProc installs an empty handler, which
  // removes the earlier one.
  for (TTableList kind : {tlConfig, tlSyncQueue}) {
    TOnErrorEvent handler;
    if (OnErrorProc) {
      handler = [proc = OnErrorProc, kind](int code, const std::string& text, const std::string& query) {
        // A statement run by the callback may fail and report again on the same thread; that
        // second report ends here.
        if (GInErrorCallback) return;
        TErrorCallbackScope scope;
        const TTableList outerKind = GReportingKind;
        // Lets IsConfirmedCorruption know which file to check. The assignment after the try
        // restores the outer value whether or not the callback threw.
        GReportingKind = kind;
        try {
          proc(code, text, query);
        } catch (...) {
          // The binding is in the middle of its own report: never unwind into it.
          TLog::AddCurrentException("TSQLiteDB.OnError");
        }
        GReportingKind = outerKind;
      };
    }
    // The procedure is copied into both handlers, so what it captured must stay valid for as long
    // as the handlers are installed.
    SLDB(kind).SetOnError(std::move(handler));
  }
}

bool TSQLiteDB::IntegrityOk(TTableList kind) {
  try {
    std::unique_ptr<TMurelSqlTable> rows;
    if (!SLDB(kind).ExecSQL("PRAGMA quick_check", rows)) return true;  // could not tell (busy, locked)
    do {
      // quick_check answers with a single row "ok" for a sound file, otherwise with rows that
      // describe the damage, so the first other text settles it.
      if (rows->ReadStr(0) != "ok") return false;
    } while (rows->NextRecord());
    return true;
  } catch (const Exception& e) {
    // An exception counts as damage only if its code says so. "SQL Error [5]: x" gives 5, busy in
    // SQLite, and the file passes as intact; 11 or 26 make it fail.
    return !IsCorruptionCode(SqlErrorCode(e.Message()));
  }
}

bool TSQLiteDB::IsConfirmedCorruption(int ErrorCode) {
  // Other errors leave here without the cost of a check that has to read through the database.
  if (!IsCorruptionCode(ErrorCode)) return false;
  // A damaged file makes the check itself report errors; the scope keeps those from starting the
  // callback again when this is called outside it.
  TErrorCallbackScope scope;
  try {
    // Inside the callback only the reporting file is checked: its
    // connection's lock is held already, and taking the other file's lock
    // there could meet a thread that holds them the other way round.
    if (GReportingKind != tlUnknown) return !IntegrityOk(GReportingKind);
    // Outside the callback both files are candidates. The second one is checked only when the
    // first one passes.
    return !IntegrityOk(tlConfig) || !IntegrityOk(tlSyncQueue);
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.IsConfirmedCorruption");
    return false;
  }
}

bool TSQLiteDB::HasField(TTableList ATable, const std::string& FieldName) {
  std::unique_ptr<TMurelSqlTable> rows;
  // table_info gives one row per column and none for a table that does not exist, so a missing
  // table is answered with false too.
  if (!SLDB(ATable).ExecSQL("PRAGMA table_info(" + Name(ATable) + ")", rows)) return false;
  do {
    if (EqualsNoCaseAscii(rows->ReadStr("name"), FieldName)) return true;
  } while (rows->NextRecord());
  return false;
}

bool TSQLiteDB::AddField(TTableList ATable, const std::string& FieldName, const std::string& FieldType,
                         const std::string& FieldDefault) {
  try {
    // An upgrade that stopped half-way (or a release that made the column
    // already) must not fail on the column at every start.
    if (HasField(ATable, FieldName)) return true;
    // The type and the default are put into the statement as SQL text, so a text default must
    // bring its own quotes: "''" gives DEFAULT ''. An empty FieldDefault adds no DEFAULT clause,
    // and existing rows then read NULL in the new column.
    std::string q = "ALTER TABLE " + Name(ATable) + " ADD " + FieldName + " " + FieldType;
    if (!FieldDefault.empty()) q += " DEFAULT " + FieldDefault;
    return SLDB(ATable).ExecSQL(q);
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.AddField");
    return false;
  }
}

// ---------------------------------------------------------------------------
// Schema.

void TSQLiteDB::CreateDB() {
  // Any exception is logged and ends the creation at that point, and the method returns nothing. A
  // caller that needs to know the outcome has to check the tables itself.
  try {
    // With this mode SQLite deletes the rollback journal at the end of a transaction. It is set on
    // both connections before the first table is made.
    SLDB(tlConfig).SetJournalModeType(ttDelete);
    SLDB(tlSyncQueue).SetJournalModeType(ttDelete);
    TMurelSqlBase& db = SLDB(tlConfig);
    for (TTableList kind : {tlSFolder, tlSTask, tlDTask, tlSegmentOk, tlSHistory, tlConfig, tlLocalItem, tlSiteTask,
                            tlHistoryItem})
      ExecTableAndIndexes(db, kind);
    CreateFileUploadInfoTable();
    CreateFolderPermissionTable();
    CreateQueueTables();
    CreateCancelQueue();
    CreateDeletionCheckTable();
    CreateSyncQueueTable();
    CreateMyItemTables();
    // A new database has the current schema, so the newest version is stored and the updater has
    // no older steps to apply. It comes after the tables because a stored version without them
    // would claim a schema that is not there.
    DBUpdater().SaveDBVer(DBUpdater().GetLastDBVer());
    if (!CheckAllTables()) throw TDBException("Fail CheckTables");
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.CreateDB");
  }
}

bool TSQLiteDB::CreateQueueTables() {
  try {
    // Both queues have the same columns and differ in name alone. The exceptions raised inside are
    // caught below, so the caller sees a logged error and false.
    for (TTableList kind : {tlDeleteQueue, tlMoveQueue}) {
      const std::string table = Name(kind);
      TMurelSqlBase& db = SLDB(kind);
      if (!db.ExecSQL(TableStatement(table, TQueueTable::Columns)))
        throw TDBException("Unable to add " + table + " table to DB");
      // Lookups by file go through both columns, as CheckQItems does, since an id alone does not
      // say whether it is a file or a folder.
      if (!db.ExecSQL("CREATE INDEX IF NOT EXISTS fileid_isfile_" + table + " ON " + table + "(" +
                      TQueueTable::FileID + "," + TQueueTable::IsFile + ")"))
        throw TDBException("Unable to add " + table + " table's index to DB");
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.CreateQueueTables");
    return false;
  }
}

bool TSQLiteDB::CreateMyItemTables() {
  try {
    // The five lists share one column set. The existing ones are skipped by IF NOT EXISTS, so an
    // upgrade can call this to add the one it lacks.
    for (TTableList kind : {tlFiles, tlFavourites, tlRecycled, tlSearched, tlGetDirItems}) {
      const std::string table = Name(kind);
      TMurelSqlBase& db = SLDB(kind);
      if (!db.ExecSQL(TableStatement(table, TMyItemsTable::Columns)))
        throw TDBException("Unable to add " + table + " table to DB");
      if (!db.ExecSQL(IndexStatement(table, TMyItemsTable::ID, TMyItemsTable::IsFile)) ||
          !db.ExecSQL(IndexStatement(table, TMyItemsTable::ParentID)))
        throw TDBException("Unable to add " + table + " table's index to DB");
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.CreateMyItemTables");
    return false;
  }
}

bool TSQLiteDB::CreateSyncQueueTable() {
  try {
    // True means that no exception came; the results of the single statements are not part of the
    // answer.
    ExecTableAndIndexes(SLDB(tlSyncQueue), tlSyncQueue);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.CreateSyncQueueTable");
    return false;
  }
}

bool TSQLiteDB::CreateFileUploadInfoTable() {
  try {
    // An existing table is dropped with its rows, so each call starts with an empty one. If the
    // drop throws, the error is passed over, and the creation below keeps the old table.
    SLDB(tlFileUploadInfo).ExecSQL("DROP TABLE IF EXISTS " + Name(tlFileUploadInfo));
  } catch (...) {
  }
  try {
    TMurelSqlBase& db = SLDB(tlFileUploadInfo);
    // The answer depends on the table alone; an index that could not be made does not turn it to
    // false.
    const bool result = db.ExecSQL(CreateTableStatement(tlFileUploadInfo));
    for (const std::string& s : IndexStatements(tlFileUploadInfo)) db.ExecSQL(s);
    return result;
  } catch (...) {
    return false;
  }
}

void TSQLiteDB::CreateFolderPermissionTable() {
  const std::string table = Name(tlFolderPermission);
  // The list must hold at least one column, as size() - 1 would wrap round for an empty one. Three
  // columns a, b, c of type T give "a T, b T,c T".
  const std::span<const TColumnDef> cols = TFolderPermissionTable::Columns;
  // ", " between the columns, "," before the last one.
  const std::string q = "CREATE TABLE IF NOT EXISTS " + table + " (" + JoinColumns(cols.first(cols.size() - 1), ", ") +
                        "," + JoinColumns(cols.last(1)) + ");";
  // Failure is reported by an exception, unlike the bool of the queue tables. Steps 108, 125 and
  // 126 rely on it to reach their catch blocks.
  if (!SLDB(tlFolderPermission).ExecSQL(q)) throw TDBException(TextUnableToCreateTable() + ": " + table);
}

void TSQLiteDB::CreateCancelQueue() {
  const std::string table = Name(tlCancelQueue);
  TMurelSqlBase& db = SLDB(tlCancelQueue);
  if (!db.ExecSQL("CREATE TABLE IF NOT EXISTS " + table + " (" + JoinColumns(TCancelQueueTable::Columns) + ")"))
    throw TDBException("Unable to add " + table + " table to DB");
  if (!db.ExecSQL("CREATE INDEX IF NOT EXISTS fileid_isfile_" + table + " ON " + table + "(" +
                  TCancelQueueTable::FileID + ")"))
    throw TDBException("Unable to add " + table + " table's index to DB");
  // Notices of finished downloads not yet sent, kept across a restart.
  if (!db.ExecSQL("CREATE TABLE IF NOT EXISTS DownloadFinishedQueue (DFQ_ID BIGINT PRIMARY KEY)"))
    throw TDBException("Unable to add DownloadFinishedQueue table to DB");
}

void TSQLiteDB::CreateDeletionCheckTable() {
  // One row per item a check listed; the row of item id 0 stands for the
  // check itself, which may list nothing.
  TMurelSqlBase& db = SLDB(tlDeleteQueue);
  // The three statements are joined by "||", so the first failure skips the rest and raises the
  // common message. The table is in the same file as the delete queue, which lets ClearTable empty
  // both under one lock.
  if (!db.ExecSQL("CREATE TABLE IF NOT EXISTS DeletionCheck (DC_ID BIGINT, DC_IsFile SMALLINT(1), "
                  "DC_ItemID BIGINT, DC_ItemIsFile SMALLINT(1), DC_ParentID BIGINT, DC_MD5 TEXT, "
                  "DC_Opened SMALLINT(1), DC_HistoryFolder BIGINT, DC_HistoryFrom BIGINT)") ||
      !db.ExecSQL("CREATE INDEX IF NOT EXISTS DeletionCheck_DC_ID ON DeletionCheck(DC_ID,DC_IsFile)") ||
      !db.ExecSQL("CREATE INDEX IF NOT EXISTS DeletionCheck_DC_ItemID ON DeletionCheck(DC_ItemID,DC_ItemIsFile)"))
    throw TDBException("Unable to add DeletionCheck table to DB");
}

bool TSQLiteDB::CheckTable(TTableList ATable) {
  TSQLTable* table = GetTable(ATable);
  // A kind without a table object fails the check instead of being skipped.
  return table && table->CheckTable();
}

bool TSQLiteDB::CheckTables(TTableSet ATables) {
  // Walks the whole range of kinds and tests those in the set, stopping at the first failure. An
  // empty set gives true.
  for (int k = tlConfig; k <= tlGetDirItems; ++k) {
    const auto kind = static_cast<TTableList>(k);
    if (ATables.Contains(kind) && !CheckTable(kind)) return false;
  }
  return true;
}

bool TSQLiteDB::CheckAllTables() {
  for (int k = tlConfig; k <= tlGetDirItems; ++k)
    if (!CheckTable(static_cast<TTableList>(k))) return false;
  return true;
}

// Zero for an id means "do not filter by it". ID 9 as a file with ParentID 5 asks for file id 9,
// file flag -1 and parent 5; with ID 0 the IsFile argument has no effect, and with both zero the
// answer tells whether the queue has rows at all.
bool TSQLiteDB::CheckQItems(TTableList ATable, int64_t ParentID, int64_t ID, bool IsFile) {
  std::string cond;
  if (ID != 0)
    cond = std::string(TQueueTable::FileID) + " = " + std::to_string(ID) + " AND " + TQueueTable::IsFile + " = " +
           (IsFile ? "-1" : "0");
  if (ParentID != 0) {
    if (!cond.empty()) cond += " AND ";
    cond += std::string(TQueueTable::ParentDirID) + " = " + std::to_string(ParentID);
  }
  std::string q = "SELECT COUNT(*) FROM " + Name(ATable);
  if (!cond.empty()) q += " WHERE " + cond;
  return SLDB(ATable).ExecInt(q) > 0;
}

// ---------------------------------------------------------------------------
// Upgrades: the legacy steps, keyed by the stored "version".

namespace {

using TLegacyStep = bool (TSQLiteDB::*)();

// A step is a member function, called on the database object through the pointer.
struct TLegacyStepDef {
  const char* Threshold;  // a step number ("103") or a dotted version ("1.2.12")
  TLegacyStep Step;
};

TProgramVersion Threshold(const std::string& text) {
  if (text.find('.') != std::string::npos) return TMyProc::StrToVersion(text, true);
  // Only the first two digits of a step number count: 103 is 1.0.0.
  return TMyProc::IntToVersion(std::stoll(text), true);
}

// Raises when a step's statement reported false.
void Require(bool ok, const std::string& message) {
  if (!ok) throw TDBException(message);
}

}  // namespace

void TSQLiteDB::SaveStepVersion(const std::string& version) {
  // The exception is caught by the step that called this, which then returns false and makes
  // UpdateDBFor cancel the transaction.
  if (!SetConfigValue("version", version)) throw TDBException(TextSaveToDBs());
}

// Supplies the version of the running program; UpdateDBFor takes it as an argument and does the
// work.
bool TSQLiteDB::UpdateDB(const TProgramVersion& AVersion) {
  try {
    return UpdateDBFor(AVersion, ApplicationVersion());
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.UpdateDB");
    return false;
  }
}

bool TSQLiteDB::UpdateDBFor(const TProgramVersion& AVersion, const TProgramVersion& AppVersion) {
  // The order is part of the upgrade: 108 makes the folder permission table to which 115 adds a
  // column, and 104 makes the sync queue that 106, 116 and 123 extend.
  const TLegacyStepDef steps[] = {
      {"103", &TSQLiteDB::Update_103},   {"104", &TSQLiteDB::Update_104},   {"106", &TSQLiteDB::Update_106},
      {"107", &TSQLiteDB::Update_107},   {"108", &TSQLiteDB::Update_108},   {"110", &TSQLiteDB::Update_110},
      {"111", &TSQLiteDB::Update_111},   {"115", &TSQLiteDB::Update_115},   {"116", &TSQLiteDB::Update_116},
      {"123", &TSQLiteDB::Update_123},   {"124", &TSQLiteDB::Update_124},   {"125", &TSQLiteDB::Update_125},
      {"126", &TSQLiteDB::Update_126},   {"129", &TSQLiteDB::Update_129},   {"1.2.12", &TSQLiteDB::Update_1212},
      {"1.2.14", &TSQLiteDB::Update_1214}};
  bool result = false;
  try {
    {
    // The query lock goes before the transaction, which holds the
    // connection's lock until it ends; the steps take the query lock again.
    TQueryLockGuard queryLock(tlConfig);
    // Covers the main file alone. Changes a step makes to the sync queue's file are not taken back
    // by a cancel, but those steps can run again: AddField passes over columns that exist, and the
    // table is made with IF NOT EXISTS.
    BeginTransaction(tlConfig);
    try {
      for (const TLegacyStepDef& s : steps) {
        const TProgramVersion t = Threshold(s.Threshold);
        // Runs a step when stored version < threshold <= program version. With 1.2.12 stored and
        // program 1.2.14, the step 1.2.12 is skipped and 1.2.14 runs. AVersion is not read anew,
        // so the versions the steps store on the way do not change the choice.
        if (TMyProc::CompareVersion(AppVersion, t, false) >= 0 && TMyProc::CompareVersion(AVersion, t, false) < 0)
          if (!(this->*s.Step)()) throw TEmptyException();
      }
      // Replaces the step numbers stored so far, inside the same transaction, so the version and
      // the schema changes of the main file take effect together.
      if (!SetConfigValue("version", StoredVersionText(AppVersion))) throw TDBException(TextSaveToDBs());
      EndTransaction(tlConfig);
      result = true;
    } catch (...) {
      // The failing step has logged its cause.
      CancelTransaction(tlConfig);
    }
    }
    // Runs after the commit and after the query lock is released, and not at all if a legacy step
    // failed.
    if (result) result = DBUpdater().CheckDBUpdate();
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.UpdateDB");
  }
  return result;
}

bool TSQLiteDB::Update_103() {
  try {
    Require(AddField(tlSTask, TSTaskTable::shared, "SMALLINT(1)", "0"),
            std::string("Unable to add field ") + TSTaskTable::shared);
    Require(AddField(tlSTask, TSTaskTable::stopType, "SMALLINT(255)", "0"),
            std::string("Unable to add field ") + TSTaskTable::stopType);
    // Needs the column added just before. Rows with the do-not-sync flag set, stored as -1, get
    // the stop type 2; the others keep the default 0.
    SLDB(tlSTask).ExecSQL("UPDATE " + Name(tlSTask) + " SET " + TSTaskTable::stopType + "='2' WHERE " +
                          TSTaskTable::DoNotSync + " = -1");
    SaveStepVersion("103");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_103");
    return false;
  }
}

bool TSQLiteDB::Update_104() {
  try {
    Require(AddField(tlSTask, TSTaskTable::shortcutTarget, "TEXT COLLATE UNICODE", ""),
            std::string("Unable to add field ") + TSTaskTable::shortcutTarget);
    TMurelSqlBase& db = SLDB(tlLocalItem);
    Require(db.ExecSQL(TableStatement(Name(tlLocalItem), TLocalItemTable::Columns)),
            "Unable to add LocalItem table to DB");
    // The event queue of that release had its first ten columns.
    Require(SLDB(tlSyncQueue)
                .ExecSQL(TableStatement(Name(tlSyncQueue), std::span(TSyncQueueTable::Columns).first(10))),
            "Unable to add SyncQueue table to DB");
    Require(db.ExecSQL(TableStatement(Name(tlSiteTask), TSiteTaskTable::Columns)),
            "Unable to add SyncEvents table to DB");
    // These unique indexes are made without IF NOT EXISTS, so the step fails if the index exists
    // or rows repeat the same combination. Step 123 later drops the three by these names.
    Require(db.ExecSQL(std::string("CREATE UNIQUE INDEX name_directory_isfile_index_LocalItem ON ") +
                       TableName(tlLocalItem) + "(" + TLocalItemTable::name + "," + TLocalItemTable::directory + "," +
                       TLocalItemTable::isFile + ")"),
            "Unable to add LocalItem table's index to DB");
    Require(db.ExecSQL(std::string("CREATE UNIQUE INDEX name_directory_isfile_index_STask ON ") + TableName(tlSTask) +
                       "(" + TSTaskTable::Name + "," + TSTaskTable::Directory + "," + TSTaskTable::IsFile + ")"),
            "Unable to add " + Name(tlSTask) + " table's index to DB");
    Require(db.ExecSQL(std::string("CREATE UNIQUE INDEX fileid_isfile_op_id_index_SiteTask ON ") +
                       TableName(tlSiteTask) + "(" + TSiteTaskTable::FileId + "," + TSiteTaskTable::IsFile + "," +
                       TSiteTaskTable::Operation + "," + TSiteTaskTable::ID + ")"),
            "Unable to add SyncEvents table's index to DB");
    SaveStepVersion("104");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_104");
    return false;
  }
}

bool TSQLiteDB::Update_106() {
  try {
    Require(AddField(tlSFolder, TSFolderTable::ParentId, "BIGINT", "0"),
            std::string("Unable to add field ") + TSFolderTable::ParentId);
    // No default is given for the two queue columns, so events queued before the upgrade hold NULL
    // in them.
    Require(AddField(tlSyncQueue, TSyncQueueTable::Unknown, "SMALLINT(1)", ""),
            std::string("Unable to add field ") + TSyncQueueTable::Unknown);
    Require(AddField(tlSyncQueue, TSyncQueueTable::SFolderID, "BIGINT", ""),
            std::string("Unable to add field ") + TSyncQueueTable::SFolderID);
    SaveStepVersion("106");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_106");
    return false;
  }
}

bool TSQLiteDB::Update_107() {
  try {
    // The inner try lets the step go on and store its version even if one of these tables or the
    // index could not be made. The statements after the failing one are skipped.
    try {
      TMurelSqlBase& db = SLDB(tlHistoryItem);
      const std::string history = Name(tlHistoryItem);
      Require(db.ExecSQL(TableStatement(history, THistoryItemTable::Columns)),
              "Unable to add " + history + " table to DB");
      Require(CreateFileUploadInfoTable(), "Unable to add " + Name(tlFileUploadInfo) + " table to DB");
      Require(db.ExecSQL("CREATE UNIQUE INDEX id_isfile_index_HistoryItem ON " + history + "(" +
                         THistoryItemTable::ID + "," + THistoryItemTable::IsFile + ")"),
              "Unable to add " + history + " table's index to DB");
    } catch (...) {
      // This group of the step was optional in its release.
    }
    SaveStepVersion("107");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_107");
    return false;
  }
}

bool TSQLiteDB::Update_108() {
  try {
    // Throws when the table cannot be made, so the version below is stored only after a success.
    CreateFolderPermissionTable();
    SaveStepVersion("108");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_108");
    return false;
  }
}

bool TSQLiteDB::Update_110() {
  try {
    // Makes the upload table anew, which discards the rows it had.
    Require(CreateFileUploadInfoTable(), "Unable to execute CreateFileUploadInfoTable");
    Require(CreateQueueTables(), "Unable to execute CreateDeleteQueueTable");
    SaveStepVersion("110");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_110");
    return false;
  }
}

bool TSQLiteDB::Update_111() {
  try {
    TMurelSqlBase& db = SLDB(tlSTask);
    // The name is already in use by the unique index of step 104, so that one has to go first. The
    // new index is a plain one, and rows with the same name, directory and file flag are accepted
    // from here on.
    db.ExecSQL("DROP INDEX IF EXISTS name_directory_isfile_index_STask");
    db.ExecSQL(std::string("CREATE INDEX name_directory_isfile_index_STask ON ") + TableName(tlSTask) + "(" +
               TSTaskTable::Name + "," + TSTaskTable::Directory + "," + TSTaskTable::IsFile + ")");
    SaveStepVersion("111");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_111");
    return false;
  }
}

namespace {
// A step whose outcome is one column addition; the version is stored only
// after it succeeded.
bool AddFieldStep(TSQLiteDB& db, const char* place, TTableList kind, const char* column, const char* type,
                  const char* version, const std::function<void(const std::string&)>& save) {
  bool result = false;
  try {
    // The empty default means existing rows read NULL in the new column. A false result skips the
    // save and goes back to UpdateDBFor, which cancels.
    result = db.AddField(kind, column, type, "");
    if (result) save(version);
  } catch (...) {
    TLog::AddCurrentException(place);
    return false;
  }
  return result;
}
}  // namespace

bool TSQLiteDB::Update_115() {
  // Works on the table made by step 108. If that table was created from the present column list,
  // the column exists and AddField reports success without a change.
  return AddFieldStep(*this, "TSQLiteDB.Update_115", tlFolderPermission, TFolderPermissionTable::Password,
                      "TEXT COLLATE UNICODE", "115", [this](const std::string& v) { SaveStepVersion(v); });
}

bool TSQLiteDB::Update_116() {
  return AddFieldStep(*this, "TSQLiteDB.Update_116", tlSyncQueue, TSyncQueueTable::isHidden, "SMALLINT(1)", "116",
                      [this](const std::string& v) { SaveStepVersion(v); });
}

bool TSQLiteDB::Update_123() {
  bool result = false;
  try {
    // Has to come before the index loop: the list contains an index on FirstAction, which cannot
    // be made without the column.
    result = AddField(tlSyncQueue, TSyncQueueTable::FirstAction, "SMALLINT(255)", "");
    CreateCancelQueue();
    TMurelSqlBase& db = SLDB(tlConfig);
    // Removes the indexes with the older names; the loop below makes those named after their table
    // and columns.
    for (const char* index : {"fileid_isfile_MoveQueue", "fileid_isfile_DeleteQueue", "FolderID_FolderPermission",
                              "id_isfile_index", "name_directory_isfile_index_LocalItem",
                              "name_directory_isfile_index_STask", "fileid_isfile_op_id_index_SiteTask",
                              "id_isfile_index_HistoryItem"})
      db.ExecSQL(std::string("DROP INDEX IF EXISTS ") + index + ";");
    for (TTableList kind : {tlSFolder, tlSTask, tlDTask, tlSegmentOk, tlSHistory, tlConfig, tlLocalItem, tlSyncQueue,
                            tlSiteTask, tlHistoryItem, tlFileUploadInfo}) {
      TMurelSqlBase& on = SLDB(kind);
      // The false leaves out the index that belongs to the schema updater, which makes it in its
      // own step.
      for (const std::string& s : IndexStatements(kind, false)) on.ExecSQL(s);
    }
    // The result is that of the added column. If it is false, the version stays as it was and the
    // caller cancels the indexes made on the main file.
    if (result) SaveStepVersion("123");
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_123");
  }
  return result;
}

bool TSQLiteDB::Update_124() {
  try {
    const bool modified = AddField(tlDTask, TDTaskTable::Modified, "SMALLINT(1)", "0");
    const bool md5 = AddField(tlDTask, TDTaskTable::Md5, "TEXT", "");
    // Both additions are tried before the test, so each failure is logged. The step succeeds if
    // both columns are there.
    if (!(modified && md5)) return false;
    SaveStepVersion("124");
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_124");
    return false;
  }
}

namespace {
// Steps 1.2.0 a and b: the folder permission table made anew (its rows are
// a cache of the service's answers).
bool RemakeFolderPermission(TSQLiteDB& db, const char* place, const char* version,
                            const std::function<void(const std::string&)>& save) {
  try {
    // A drop that throws is passed over; the creation below then meets the old table and keeps it.
    try {
      db.SLDB(tlFolderPermission).ExecSQL(std::string("DROP TABLE IF EXISTS ") + TableName(tlFolderPermission));
    } catch (...) {
    }
    db.CreateFolderPermissionTable();
    save(version);
    return true;
  } catch (...) {
    TLog::AddCurrentException(place);
    return false;
  }
}
}  // namespace

bool TSQLiteDB::Update_125() {
  return RemakeFolderPermission(*this, "TSQLiteDB.Update_125", "125",
                                [this](const std::string& v) { SaveStepVersion(v); });
}

bool TSQLiteDB::Update_126() {
  // Does the same as step 125. With their common threshold the two run one after the other, and
  // the second drops the table the first has just made.
  return RemakeFolderPermission(*this, "TSQLiteDB.Update_126", "126",
                                [this](const std::string& v) { SaveStepVersion(v); });
}

bool TSQLiteDB::Update_129() {
  return AddFieldStep(*this, "TSQLiteDB.Update_129", tlSegmentOk, TSegmentOkTable::FileName, "TEXT COLLATE UNICODE",
                      "129", [this](const std::string& v) { SaveStepVersion(v); });
}

bool TSQLiteDB::Update_1212() {
  try {
    // The upload id starts as the task id once, when the column is made; run
    // again (a stored "1.2" meets this step at every start) it would overwrite
    // the ids of running uploads.
    const bool existed = HasField(tlDTask, TDTaskTable::UploadId);
    AddField(tlDTask, TDTaskTable::UploadId, "BIGINT", "");
    const bool result =
        existed || SLDB(tlDTask).ExecSQL("UPDATE " + Name(tlDTask) + " Set " + TDTaskTable::UploadId + " = " +
                                         TDTaskTable::Id);
    if (result) SaveStepVersion("1.2.12");
    return result;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_1212");
    return false;
  }
}

bool TSQLiteDB::Update_1214() {
  try {
    // Stores no version of its own; UpdateDBFor writes the program's version once the steps are
    // through.
    return AddField(tlSFolder, TSFolderTable::UpdateHash, "TEXT", "");
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_1214");
    return false;
  }
}

// ---------------------------------------------------------------------------
// Upgrades: the work of the schema updater's steps.

bool TSQLiteDB::Update_DTaskTable() {
  try {
    struct TAdd {
      const char* Column;
      const char* Type;
      std::string Default;
    };
    // The defaults are SQL text: "0" for the numbers and a quoted empty string for the text
    // column, so that old rows hold an empty text and not NULL.
    const TAdd adds[] = {{TDTaskTable::ListPos, "BIGINT", "0"},
                         {TDTaskTable::URLType, "SMALLINT(255)", "0"},
                         {TDTaskTable::FromTolvane, "SMALLINT(1)", "0"},
                         {TDTaskTable::User, "TEXT COLLATE UNICODE", "''"}};
    // Stops at the first column that cannot be added. A later run passes over those already made
    // and goes on with the rest.
    for (const TAdd& a : adds)
      Require(AddField(tlDTask, a.Column, a.Type, a.Default),
              std::string(a.Column) + ": " + a.Type + " DEFAULT " + a.Default);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_DTaskTable");
    return false;
  }
}

bool TSQLiteDB::Update_GetDirItems() {
  try {
    return CreateMyItemTables();
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_GetDirItems");
    return false;
  }
}

bool TSQLiteDB::Update_STaskTable_IdxParentID() {
  try {
    // Gives the same name as the flagged entry in GIndexes, so on a database made by CreateDB the
    // statement finds the index and changes nothing.
    return SLDB(tlSTask).ExecSQL(IndexStatement(Name(tlSTask), TSTaskTable::ParentId));
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_STaskTable_IdxParentID");
    return false;
  }
}

bool TSQLiteDB::Update_STaskTable_ErrorType() {
  try {
    return AddField(tlSTask, TSTaskTable::ErrorType, "SMALLINT(255)", "0");
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_STaskTable_ErrorType");
    return false;
  }
}

bool TSQLiteDB::Update_SyncedMD5AndPlannedLocal() {
  try {
    // The column must exist before the UPDATE below fills it. Tasks that statement does not select
    // keep the empty text.
    Require(AddField(tlSTask, TSTaskTable::SyncedMD5, "TEXT", "''"),
            std::string("Unable to add field ") + TSTaskTable::SyncedMD5);
    // Existing download tasks get -2 here and 0 as the time in the next column, through the
    // DEFAULT clauses.
    Require(AddField(tlDTask, TDTaskTable::LocalSize, "BIGINT", "-2"),
            std::string("Unable to add field ") + TDTaskTable::LocalSize);
    Require(AddField(tlDTask, TDTaskTable::LocalTime, "BIGINT", "0"),
            std::string("Unable to add field ") + TDTaskTable::LocalTime);
    // A task synced before the column existed: both sides hold its MD5.
    Require(SLDB(tlSTask).ExecSQL("UPDATE " + Name(tlSTask) + " SET " + TSTaskTable::SyncedMD5 + " = " +
                                  TSTaskTable::md5 + " WHERE " + TSTaskTable::Status + " = " +
                                  std::to_string(static_cast<int>(stsSynced)) + " AND " + TSTaskTable::IsFile +
                                  " <> 0"),
            std::string("Unable to fill ") + TSTaskTable::SyncedMD5);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_SyncedMD5AndPlannedLocal");
    return false;
  }
}

bool TSQLiteDB::Update_DeletionChecks() {
  try {
    // Reports failure by an exception; the try turns that into the logged false that the other
    // steps return.
    CreateDeletionCheckTable();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSQLiteDB.Update_DeletionChecks");
    return false;
  }
}

// ---------------------------------------------------------------------------
// Module functions.

TSQLiteDB& DB() {
  TSQLiteDB* db = GGlobalDB.load();
  // A reference cannot be null, so the absence of the object is an exception. Code that may run
  // before InitGlobalDB or after FreeGlobalDB can use DBOrNull instead.
  if (!db) throw TDBException("_GlobalDB = Nil");
  return *db;
}

TSQLiteDB* DBOrNull() { return GGlobalDB.load(); }

// If begin throws, the object does not come into being and its destructor does not run, so nothing
// is cancelled that was not begun.
TDBTransaction::TDBTransaction(TTableList kind) : FKind(kind) { DB().BeginTransaction(FKind); }

TDBTransaction::~TDBTransaction() {
  if (!FOpen) return;
  // The destructor may run while another exception unwinds the stack, and a second one leaving it
  // would end the program.
  try {
    DB().CancelTransaction(FKind);
  } catch (...) {
    TLog::AddCurrentException("TDBTransaction.Cancel");
  }
}

void TDBTransaction::Commit() {
  // Cleared before the end is tried. EndTransaction gives back the lock and the count even when it
  // throws, so a cancel from the destructor would release them a second time.
  FOpen = false;
  DB().EndTransaction(FKind);
}

void InitGlobalDB(const std::string& path) {
  TLockGuard lock(CreationLock(), ltLockForWrite);
  // A second call keeps the existing object and ignores its path, but still installs the model
  // services.
  if (!GGlobalDB.load()) GGlobalDB.store(new TSQLiteDB(path));
  InstallDBModelServices();
}

// Forgets the object without deleting it, so whoever holds the pointer remains responsible for it.
void ResetGlobalDB() { GGlobalDB.store(nullptr); }

void FreeGlobalDB() {
  TLockGuard lock(CreationLock(), ltLockForWrite);
  delete GGlobalDB.load();  // its destructor forgets the reference
  GGlobalDB.store(nullptr);
}

// The lock of the main file; the overload with a kind returns the same object for the kinds other
// than tlSyncQueue.
TMyCriticalSection& DBQueryLock() {
  static TMyCriticalSection lock;
  return lock;
}

TMyCriticalSection& DBQueryLock(TTableList kind) {
  // Separate from the main lock, so a statement on the queue file does not have to wait for one on
  // the main file.
  static TMyCriticalSection queueLock;
  return kind == tlSyncQueue ? queueLock : DBQueryLock();
}

// Splits the kinds as DBQueryLock does, so each of the two locks has one rank. BeginTransaction
// also uses the rank to tell whether a transaction is on the main file.
TLockRank DBLockRank(TTableList kind) { return kind == tlSyncQueue ? lrQueueDatabase : lrMainDatabase; }

// Takes the query lock of the main file and then the task table's own lock. C++ builds members in
// the order of their declaration, not of this list, so the class has to declare FQuery before
// FTable to keep that order.
TDTaskTableHold::TDTaskTableHold(TSQLiteDB& db, TLockType type)
    : FQuery(tlDTask), FTable(db.FDTaskTable->FLock, lrDTaskTable, type) {}

