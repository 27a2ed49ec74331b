// The SQLite binding: the only code that talks to SQLite.
//
//   TMurelSqlConnectMgr  the connections to one database file; its first one,
//                        the default connection, is shared by every thread.
//   TMurelSqlBase        one open connection: the connection lock, statement
//                        execution, nested transactions, error reporting.
//   TMurelSqlTable       result cursor over the rows of one statement.
//   TMurelSqlView        prepared statement kept for repeated runs with
//                        parameters bound by name or number.
//
// Every connection registers the collation "UNICODE" (case-folded code points,
// the same order as CompareText) and replaces the one-argument upper() by the
// program's own upper-casing (Utf8UpperCase), so SQL and C++ agree on names.
// Files open in WAL journal mode with a busy timeout of 2 s.
//
// Errors: a failing SQLite call is reported through ErrorMsg: the OnError
// callback, then a TDBException "SQL Error [code]: "message"; Query: "..."" that
// is logged with the query's literal values masked. It reaches the caller for a
// constraint violation and for the codes that lose data (disk full, I/O error,
// corruption, not a database); any other failure turns into the operation's
// failure value (false, -1, no cursor).
//
// Threading: one connection is shared by all threads. Every statement (prepare
// and step, also a cursor's later steps and a view's run) holds the connection
// lock for write. A transaction belongs to the thread that began it: that
// thread holds the connection lock from BeginTransaction to its outermost
// EndTransaction/CancelTransaction, so other threads' statements wait and
// never land in (or are undone by) someone else's transaction. Callers with a
// lock of their own that they take around statements must take it before a
// transaction begins and keep it until the transaction ends (lock order: own
// lock, then connection lock), or they deadlock with a thread that is inside
// a transaction. Every BeginTransaction is paired with an end on the same
// thread, also when an exception unwinds: until then the connection is held.
// OnError runs with the connection lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uRWLock.h"

struct sqlite3;
struct sqlite3_stmt;

class TMurelSqlBase;
class TMurelSqlConnectMgr;
class TMurelSqlTable;
class TMurelSqlView;

enum TSQLJournalModeType { ttDefault = 0, ttDelete = 1, ttWAL = 2 };
enum TSQLBeginTransactionType { btGlobal = 0, btDeferred = 1, btImmediate = 2, btExclusive = 3 };
// Equal to SQLite's fundamental type codes.
enum TMurelSqlColumnType { sctUnknown = 0, sctInteger = 1, sctFloat = 2, sctText = 3, sctBlob = 4, sctNull = 5 };

// Called before an error is logged: the SQLite code, SQLite's message and the
// statement text with its literal values masked (empty when there is none).
using TOnErrorEvent = std::function<void(int ErrorCode, const std::string& ErrorText, const std::string& Query)>;

struct TMurelSqlBaseCompressInfo {
  float Compression = 0;  // percent of the file saved; 0 when it did not shrink
  uint32_t OldSize = 0;
  uint32_t NewSize = 0;
};

// A value bound to a parameter or read by GetValue. Default-constructed it is
// "empty", which no statement takes; Null() is SQL NULL.
class TSqlValue {
 public:
  struct TNull {
    bool operator==(const TNull&) const = default;
  };
  using TData = std::variant<std::monostate, TNull, int64_t, double, std::string, bool, TDateTime>;

  TSqlValue() = default;
  static TSqlValue Null() { return TSqlValue(TNull{}); }
  TSqlValue(TNull) : FData(TNull{}) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TSqlValue(T v) : FData(static_cast<int64_t>(v)) {}
  TSqlValue(float v) : FData(static_cast<double>(v)) {}
  TSqlValue(double v) : FData(v) {}
  TSqlValue(bool v) : FData(v) {}
  TSqlValue(TDateTime v) : FData(v) {}
  TSqlValue(std::string v) : FData(std::move(v)) {}
  TSqlValue(std::string_view v) : FData(std::string(v)) {}
  TSqlValue(const char* v) : FData(std::string(v ? v : "")) {}

  const TData& Data() const { return FData; }
  template <typename T>
  bool Is() const { return std::holds_alternative<T>(FData); }
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(FData); }
  bool IsNull() const { return std::holds_alternative<TNull>(FData); }
  bool operator==(const TSqlValue&) const = default;

 private:
  TData FData;
};

// One parameter of a statement: ":name" (with its prefix, as written in the
// statement), or an empty name for the number given by its place in the list.
struct TSqlParam {
  std::string Name;
  TSqlValue Value;
};
using TSqlParams = std::vector<TSqlParam>;

struct TMurelSqlColumn {
  TMurelSqlColumnType FDataType = sctUnknown;  // type in the row current when the list was built
  std::string FName;
};

// ---------------------------------------------------------------------------
// Connection.
class TMurelSqlBase {
 public:
  // Opens the manager's file. REQUIRES: called by the manager.
  // Raises TDBException "Fail open DB: <path>" when the file cannot be opened.
  explicit TMurelSqlBase(TMurelSqlConnectMgr& connectMgr);
  // Closes open cursors and views (they stay with their owners, closed), rolls
  // back a transaction still open, and closes the file.
  // REQUIRES: no other thread uses the connection.
  virtual ~TMurelSqlBase();
  TMurelSqlBase(const TMurelSqlBase&) = delete;
  TMurelSqlBase& operator=(const TMurelSqlBase&) = delete;

  const std::string& FileName() const;
  TMurelSqlConnectMgr& ConnectMgr() const { return FConnectMgr; }
  TSQLJournalModeType JournalModeType() const { return FJournalModeType; }
  // Same mode again runs nothing. ttWAL: WAL with synchronous NORMAL; ttDelete:
  // rollback journal with synchronous FULL.
  void SetJournalModeType(TSQLJournalModeType mode);
  void SetOnError(TOnErrorEvent onError);

  // Runs the first statement of `query` to its first step. True when it ran.
  // An empty text gives false without touching SQLite.
  bool ExecSQL(const std::string& query);
  bool ExecSQL(const std::string& query, const TSqlParams& params);
  // As above; when the statement yields a row, `table` becomes a cursor on
  // that row (owned by the caller) and the result is true. No row or an error:
  // false and no cursor.
  bool ExecSQL(const std::string& query, std::unique_ptr<TMurelSqlTable>& table);
  bool ExecSQL(const std::string& query, const TSqlParams& params, std::unique_ptr<TMurelSqlTable>& table);
  // First column of the first row as a 32-bit integer; -1 when no row comes.
  int ExecInt(const std::string& query, const TSqlParams& params = {});
  // Binds `data` as a blob to parameter 1 and runs the statement; true when it ran.
  bool ExecInsertBlob(const std::string& query, const std::vector<uint8_t>& data);
  // As above, with the statement's other parameters bound by name (":id");
  // an unnamed one raises TDBException.
  bool ExecInsertBlob(const std::string& query, const std::vector<uint8_t>& data, const TSqlParams& namedParams);
  // A prepared statement for repeated runs (owned by the caller); null when
  // the text does not prepare.
  std::unique_ptr<TMurelSqlView> CreateView(const std::string& query);

  // Nested transactions of the calling thread. The outermost level runs BEGIN
  // and keeps the connection lock until it ends; inner levels are savepoints,
  // so cancelling an inner level undoes only that level's work.
  // A BEGIN that fails is logged and the caller's work runs without a
  // transaction; an end or cancel that pairs with no begin of this thread does
  // nothing. EndTransaction raises TDBException when the outermost commit
  // fails (the transaction's work is then rolled back: it is lost).
  void BeginTransaction(TSQLBeginTransactionType transactionType = btGlobal);
  void EndTransaction();
  void CancelTransaction();
  // Nesting level of the calling thread's transaction; 0 outside one.
  int TransactionLevel() const;

  // Bulk updates: synchronous writing off from the first BeginUpdate to the
  // last EndUpdate, which restores the mode the first one found.
  void BeginUpdate();
  void EndUpdate();

  void Compress(TMurelSqlBaseCompressInfo& info);
  // Drops every table, then calls DataBaseInitTables; false when there was no
  // table or a drop failed.
  virtual bool ClearAll();
  // Names of the tables in name order; false (and an empty list) when none.
  bool PopulateTableNames(std::vector<std::string>& list);
  // Row id of the last insert and rows changed by the last statement of the
  // connection: read them inside a transaction or under Lock, or another
  // thread's statement may come between.
  int64_t GetLastInsertRowID();
  int GetRowAffected();
  // Number of columns of a table (also without rows); -1 when it cannot be told.
  int GetColCount(const std::string& tableName);
  bool IsEmpty(const std::string& tableName);
  bool DeleteTable(const std::string& tableName);
  static int GetVersion();

  // The connection lock (re-entrant for its holder).
  void Lock(TLockType lockType) { FLock.Enter(lockType); }
  void UnLock(TLockType lockType) { FLock.Leave(lockType); }

 protected:
  // Hook called after opening and after ClearAll; does nothing here.
  virtual void DataBaseInitTables() {}
  // Reports one error: OnError, then the logged TDBException, raised for the
  // codes that reach the caller.
  virtual void ErrorMsg(const std::string& errorText, int errorCode, const std::string& query);

 private:
  friend class TMurelSqlTable;
  friend class TMurelSqlView;

  // REQUIRES for every *Locked method: the connection lock held for write.
  bool PrepareQueryLocked(const std::string& query, sqlite3_stmt*& stmt);
  bool CheckError(int code, std::initializer_list<int> allowed, const std::string& query);
  bool BindParamsLocked(sqlite3_stmt* stmt, const TSqlParams& params, const std::string& query);
  // Raises TDBException for an empty value.
  bool BindValueLocked(sqlite3_stmt* stmt, int index, const TSqlValue& value, const std::string& query);
  // Number of a named parameter; raises TDBException when the statement has none of that name.
  static int ParamIndex(sqlite3_stmt* stmt, const std::string& name);
  static void CheckParamIndex(sqlite3_stmt* stmt, int index);
  bool RunLocked(const std::string& query, const TSqlParams& params, std::unique_ptr<TMurelSqlTable>* table);
  // Statements of RunLocked are kept prepared for their next run of the same
  // text: Take gives one (or null), Keep resets it and keeps it (or
  // finalizes it when it failed).
  sqlite3_stmt* TakeCachedLocked(const std::string& query);
  void KeepLocked(sqlite3_stmt* stmt, const std::string& query);
  void FinalizeCachedLocked();
  void Open();
  void CloseHandle();
  void Link(TMurelSqlTable* table);
  void Unlink(TMurelSqlTable* table);
  // Ends the calling thread's transaction: commit (true) or roll back.
  void FinishOutermostLocked(bool commit);
  void EndLevel(bool commit);
  void LeaveTransactionLocks(int levels);

  // Fixed at construction.
  TMurelSqlConnectMgr& FConnectMgr;

  sqlite3* FDB = nullptr;
  TMyCriticalSection FLock;
  std::atomic<int> FUpdateCount{0};
  std::atomic<int> FSynchronousBefore{2};  // the mode a bulk update found (FULL when unread)
  TSQLJournalModeType FJournalModeType = ttDefault;

  // State below is protected by FLock (write).
  std::vector<TMurelSqlTable*> FLinkedTables;  // not owned: cursors and views still open
  struct TCachedStmt {
    std::string Query;
    sqlite3_stmt* Stmt;
    uint64_t Used;
  };
  std::vector<TCachedStmt> FStmtCache;  // reset statements, ready to run again
  uint64_t FStmtUses = 0;
  TOnErrorEvent FOnError;
  // The transaction: its owner thread, its depth, and for each inner level
  // whether its savepoint was made.
  // (Atomic only so that TransactionLevel may look from any thread.)
  std::atomic<std::thread::id> FTransactionOwner{};
  std::atomic<int> FTransactions{0};
  std::vector<bool> FSavepoints;
  // An inner level was cancelled but could not be undone alone: the outermost
  // end rolls everything back.
  bool FRollbackOnly = false;
  // Code and message of the last error reported.
  int FLastErrorCode = 0;
  std::string FLastErrorText;
};

// ---------------------------------------------------------------------------
// Connection manager of one database file.
class TMurelSqlConnectMgr {
 public:
  explicit TMurelSqlConnectMgr(std::string dbFileName);
  ~TMurelSqlConnectMgr();
  TMurelSqlConnectMgr(const TMurelSqlConnectMgr&) = delete;
  TMurelSqlConnectMgr& operator=(const TMurelSqlConnectMgr&) = delete;

  const std::string& DBFileName() const { return FDBFileName; }
  // The first connection, opened on first use. Raises TDBException when the
  // file cannot be opened (no connection is kept then).
  TMurelSqlBase& GetDefaultconnection();
  // Closes every connection. REQUIRES: no other thread uses them.
  void Reset();

 private:
  const std::string FDBFileName;
  TMyCriticalSection FLock;
  std::vector<std::unique_ptr<TMurelSqlBase>> FDBConnections;  // guarded by FLock
};

// ---------------------------------------------------------------------------
// Result cursor. Used by one thread at a time. Owned by whoever received it;
// when its connection closes first, the cursor stays valid but closed: reads
// give neutral values and NextRecord gives false.
class TMurelSqlTable {
 public:
  // Takes the statement, whose current row (if any) becomes the cursor's.
  TMurelSqlTable(TMurelSqlBase& dataBase, sqlite3_stmt* query);
  virtual ~TMurelSqlTable();
  TMurelSqlTable(const TMurelSqlTable&) = delete;
  TMurelSqlTable& operator=(const TMurelSqlTable&) = delete;

  // True when a further row is current.
  bool NextRecord();

  // Readers by position (from 0) or by column name (ASCII letters compared
  // without regard to case). A missing column reads as NULL: 0, 0.0, "".
  int ReadInt(int index);
  int ReadInt(const std::string& name) { return ReadInt(GetFieldIndex(name)); }
  int64_t ReadInt64(int index);
  int64_t ReadInt64(const std::string& name) { return ReadInt64(GetFieldIndex(name)); }
  double ReadDouble(int index);
  double ReadDouble(const std::string& name) { return ReadDouble(GetFieldIndex(name)); }
  std::string ReadStr(int index);
  std::string ReadStr(const std::string& name) { return ReadStr(GetFieldIndex(name)); }
  // Stored form "yyyy-mm-dd hh:nn:ss"; empty, NULL or unreadable text gives 0.
  TDateTime ReadDateTime(int index);
  TDateTime ReadDateTime(const std::string& name) { return ReadDateTime(GetFieldIndex(name)); }
  // Byte count of a blob; its bytes into `data` when given.
  int ReadBlob(int index, std::vector<uint8_t>* data);
  int ReadBlob(const std::string& name, std::vector<uint8_t>* data) { return ReadBlob(GetFieldIndex(name), data); }

  bool FieldExists(const std::string& name) { return GetFieldIndex(name) >= 0; }
  int GetFieldIndex(const std::string& name);
  const TMurelSqlColumn& GetColumn(int index);
  int GetColumnCount();
  // By the column's type in the first row read by name: Int64, double, text
  // (also for a blob) or Null. Raises TDBException for a missing column.
  TSqlValue GetValue(const std::string& columnName);

  // The connection; null once it has closed.
  TMurelSqlBase* DataBase() const { return FDataBase; }
  bool IsOpen() const { return FQuery != nullptr; }

 protected:
  // Finalizes the statement and forgets the connection. REQUIRES: the
  // connection lock held (called while the connection closes).
  void CloseLocked();
  void FetchColumns();

  std::vector<TMurelSqlColumn> FColumns;
  TMurelSqlBase* FDataBase;
  bool FDataTypesFetched = false;
  sqlite3_stmt* FQuery;

 private:
  friend class TMurelSqlBase;
  // The text the statement was run for: set, it goes back to the
  // connection's prepared statements when the cursor ends.
  std::string FCacheKey;
};

// Prepared statement with parameters. Shared by the threads of its owner: a
// run (BeginExecute to EndExecute) holds the connection lock and then the
// view's own lock, so runs never interleave.
//   view->BeginExecute(); view->SetParam(":name", n); while (view->NextRecord()) {…}
//   view->EndExecute();   // in every case, also after an exception
class TMurelSqlView : public TMurelSqlTable {
 public:
  // Prepared statement over `query`; made by TMurelSqlBase::CreateView.
  TMurelSqlView(TMurelSqlBase& dataBase, sqlite3_stmt* query, std::string queryStr);
  ~TMurelSqlView() override;

  // Raises TDBException when the connection has closed.
  void BeginExecute();
  // Raises TDBException for an unknown name, a number out of 1..ParamCount or
  // an empty value. Boolean binds as "-1"/"0", a date as its stored text.
  void SetParam(const std::string& paramName, const TSqlValue& value);
  void SetParam(int paramIdx, const TSqlValue& value);
  // NextRecord (inherited): the first call after BeginExecute runs the statement.
  void EndExecute();

  int ParamCount() const { return FParamCount; }
  const std::string& QueryStr() const { return FQueryStr; }

 private:
  void Reset();

  const int FParamCount;
  const std::string FQueryStr;
  TMyCriticalSection FLock;
  TMurelSqlBase* FRunBase = nullptr;  // connection whose lock the current run holds
};

// ---------------------------------------------------------------------------
// Module functions.

// The manager of a database file, created on first request (paths compared
// exactly, as the file system does); null after the module reset. The
// manager lives until DBResetAll.
TMurelSqlConnectMgr* DBConnectMgr(const std::string& fileName);
// Frees every manager and closes all connections.
// REQUIRES: no other thread uses the databases.
void DBResetAll();
// Module end: DBResetAll, after which DBConnectMgr gives null.
void MurelSQLite3Finalize();

std::string sqlite_DateTimeToStr(TDateTime value);
bool sqlite_TryStrToDateTime(const std::string& text, TDateTime& value);
TDateTime sqlite_StrToDateTime(const std::string& text, TDateTime defaultValue);
int64_t GetFileSize64(const std::string& fileName);

// The statement text as it may be logged: string, blob and number literals
// become '***' / ***, identifiers and keywords stay.
std::string MaskSqlLiterals(std::string_view query);
// The collation "UNICODE": case-folded code points in order (CompareText).
int UnicodeCompareUtf8(std::string_view a, std::string_view b);

// Test hooks.
// Starts the module again after MurelSQLite3Finalize.
void TEST_MurelSQLite3Restart();
