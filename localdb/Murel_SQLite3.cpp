#include "localdb/Murel_SQLite3.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uUtf8.h"

// Why a transaction holds the connection (and not one connection per thread):
// the program's threads share one default connection per file, and views and
// cursors made on it are handed between threads. With a connection per
// thread, a writer that meets another thread's long transaction fails after
// the 2 s busy timeout (and a deferred transaction that turns into a writer
// fails at once with SQLITE_BUSY), so writes would be lost under load; the
// shared views would also run on a connection that another thread is using.
// Holding the connection lock for the transaction's length makes the other
// threads wait instead, never fail, and costs nothing outside transactions
// (bench/sqlite_binding.cpp measures both ways).

namespace {

// Codes that reach the caller: a constraint violation, and the failures that
// lose data, which must never pass as a mere false result.
bool IsRaisedCode(int code) {
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

// Not std::tolower: no locale, and inlined on the collation's hot path.
inline unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Finalizes a statement at the end of a scope unless released.
class TStmtGuard {
 public:
  explicit TStmtGuard(sqlite3_stmt* stmt) : FStmt(stmt) {}
  ~TStmtGuard() {
    if (FStmt) sqlite3_finalize(FStmt);
  }
  TStmtGuard(const TStmtGuard&) = delete;
  TStmtGuard& operator=(const TStmtGuard&) = delete;
  sqlite3_stmt* Release() { return std::exchange(FStmt, nullptr); }

 private:
  sqlite3_stmt* FStmt;
};

void UnicodeUpper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int n = sqlite3_value_bytes(argv[0]);
    // upper('') is NULL: stored data and queries were made with that result.
    if (!p || n == 0) {
      sqlite3_result_null(ctx);
      return;
    }
    std::string up = Utf8UpperCase(std::string_view(p, static_cast<size_t>(n)));
    sqlite3_result_text(ctx, up.data(), static_cast<int>(up.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

int UnicodeCollation(void*, int n1, const void* p1, int n2, const void* p2) {
  try {
    return UnicodeCompareUtf8(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)),
                              std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
  } catch (...) {
    // Only an allocation can fail; byte order keeps the sort consistent enough.
    std::string_view a(static_cast<const char*>(p1), static_cast<size_t>(n1));
    std::string_view b(static_cast<const char*>(p2), static_cast<size_t>(n2));
    return a.compare(b);
  }
}

struct TModule {
  TMyCriticalSection Lock;
  std::map<std::string, std::unique_ptr<TMurelSqlConnectMgr>> Registry;  // guarded by Lock
  std::atomic<bool> Alive{true};
};

// Never destroyed: connections may be closed by the module end at any time,
// and static destruction order must not close them after the log is gone.
TModule& Module() {
  static TModule* module = new TModule;
  return *module;
}

std::string TransactionWord(TSQLBeginTransactionType type) {
  switch (type) {
    case btDeferred:
      return "DEFERRED";
    case btImmediate:
      return "IMMEDIATE";
    case btExclusive:
      return "EXCLUSIVE";
    default:
      return "";
  }
}

std::string SavepointName(int level) { return "lv" + std::to_string(level); }

}  // namespace

// ---- module functions -------------------------------------------------------

int UnicodeCompareUtf8(std::string_view a, std::string_view b) {
  // ASCII prefix: folding is ASCII lower case there and keeps lengths, so the
  // result equals CompareText's without building folded copies.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80) return CompareText(a.substr(i), b.substr(i));
    if (x != y) {
      x = AsciiLower(x);
      y = AsciiLower(y);
      if (x != y) return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string MaskSqlLiterals(std::string_view q) {
  auto isIdent = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
  };
  std::string out;
  out.reserve(q.size());
  size_t i = 0;
  const size_t n = q.size();
  while (i < n) {
    char c = q[i];
    char next = i + 1 < n ? q[i + 1] : '\0';
    if (c == '\'') {
      size_t j = i + 1;
      while (j < n) {
        if (q[j] == '\'') {
          if (j + 1 < n && q[j + 1] == '\'') {
            j += 2;  // a doubled quote inside the literal
            continue;
          }
          break;
        }
        ++j;
      }
      out += "'***'";
      i = j < n ? j + 1 : n;
    } else if (c == '"' || c == '`' || c == '[') {
      // Quoted identifier: kept as written.
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && q[j] != close) ++j;
      j = std::min(j + 1, n);
      out.append(q.substr(i, j - i));
      i = j;
    } else if (c == '?' || c == ':' || c == '@') {
      // Parameter: "?", "?NNN", ":name", "@name".
      size_t j = i + 1;
      while (j < n && isIdent(q[j])) ++j;
      out.append(q.substr(i, j - i));
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
      size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(q[j])) || q[j] == '.' ||
                       ((q[j] == '+' || q[j] == '-') && (q[j - 1] == 'e' || q[j - 1] == 'E'))))
        ++j;
      out += "***";
      i = j;
    } else if (isIdent(c)) {
      size_t j = i;
      while (j < n && isIdent(q[j])) ++j;
      out.append(q.substr(i, j - i));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string sqlite_DateTimeToStr(TDateTime value) { return DateTimeToSQL(value); }

bool sqlite_TryStrToDateTime(const std::string& text, TDateTime& value) {
  return !text.empty() && TrySQLToDateTime(text, value);
}

TDateTime sqlite_StrToDateTime(const std::string& text, TDateTime defaultValue) {
  TDateTime v;
  return sqlite_TryStrToDateTime(text, v) ? v : defaultValue;
}

int64_t GetFileSize64(const std::string& fileName) {
  std::error_code ec;
  auto size = std::filesystem::file_size(fileName, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

TMurelSqlConnectMgr* DBConnectMgr(const std::string& fileName) {
  TModule& m = Module();
  if (!m.Alive) return nullptr;
  TLockGuard guard(m.Lock, ltLockForWrite);
  auto& slot = m.Registry[fileName];
  if (!slot) slot = std::make_unique<TMurelSqlConnectMgr>(fileName);
  return slot.get();
}

void DBResetAll() {
  TModule& m = Module();
  try {
    TLockGuard guard(m.Lock, ltLockForWrite);
    while (!m.Registry.empty()) {
      auto last = std::prev(m.Registry.end());
      auto mgr = std::move(last->second);
      m.Registry.erase(last);
      mgr.reset();
    }
  } catch (...) {
    TLog::AddCurrentException("DBResetAll");
  }
}

void MurelSQLite3Finalize() {
  try {
    DBResetAll();
    Module().Alive = false;
  } catch (...) {
    TLog::AddCurrentException("Murel_SQLite3.finalization");
  }
}

void TEST_MurelSQLite3Restart() { Module().Alive = true; }

// ---- connection manager -----------------------------------------------------

TMurelSqlConnectMgr::TMurelSqlConnectMgr(std::string dbFileName) : FDBFileName(std::move(dbFileName)) {}

TMurelSqlConnectMgr::~TMurelSqlConnectMgr() { Reset(); }

TMurelSqlBase& TMurelSqlConnectMgr::GetDefaultconnection() {
  TLockGuard guard(FLock, ltLockForWrite);
  if (FDBConnections.empty()) FDBConnections.push_back(std::make_unique<TMurelSqlBase>(*this));
  return *FDBConnections.front();
}

void TMurelSqlConnectMgr::Reset() {
  TLockGuard guard(FLock, ltLockForWrite);
  while (!FDBConnections.empty()) {
    auto conn = std::move(FDBConnections.front());
    FDBConnections.erase(FDBConnections.begin());
    conn.reset();
  }
}

// ---- connection: open and close ---------------------------------------------

TMurelSqlBase::TMurelSqlBase(TMurelSqlConnectMgr& connectMgr) : FConnectMgr(connectMgr) { Open(); }

const std::string& TMurelSqlBase::FileName() const { return FConnectMgr.DBFileName(); }

void TMurelSqlBase::Open() {
  TLockGuard guard(FLock, ltLockForWrite);
  int rc = sqlite3_open_v2(FileName().c_str(), &FDB,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    try {
      CheckError(rc, {SQLITE_OK}, "");
    } catch (...) {
      // Reported; the open failure below is what the caller gets.
    }
    CloseHandle();
    throw TDBException("Fail open DB: " + FileName());
  }
  try {
    CheckError(sqlite3_create_collation_v2(FDB, "UNICODE", SQLITE_UTF8, nullptr, UnicodeCollation, nullptr),
               {SQLITE_OK}, "");
    CheckError(sqlite3_create_function_v2(FDB, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                          UnicodeUpper, nullptr, nullptr, nullptr),
               {SQLITE_OK}, "");
    CheckError(sqlite3_busy_timeout(FDB, 2000), {SQLITE_OK}, "");
    // The first statement reads the file: a file that is not a database or
    // is damaged fails here and is not kept open.
    SetJournalModeType(ttWAL);
  } catch (...) {
    CloseHandle();
    throw;
  }
  TLog::AddText("SQLite version: " + std::to_string(GetVersion()));
  DataBaseInitTables();
}

void TMurelSqlBase::CloseHandle() {
  if (!FDB) return;
  FinalizeCachedLocked();
  int rc = sqlite3_close(FDB);
  if (rc != SQLITE_OK) {
    try {
      CheckError(rc, {SQLITE_OK}, "");
    } catch (...) {
      TLog::AddCurrentException("TMurelSqlBase.Destroy");
    }
    sqlite3_close_v2(FDB);  // frees the handle once its last statement is gone
  }
  FDB = nullptr;
}

TMurelSqlBase::~TMurelSqlBase() {
  try {
    TLockGuard guard(FLock, ltLockForWrite);
    for (TMurelSqlTable* t : FLinkedTables) t->CloseLocked();
    FLinkedTables.clear();
    if (FDB) {
      if (FTransactions > 0) {
        // Work that nobody ended is not committed behind its owner's back.
        TDBException e(FileName() + " - Lost transactions: " + std::to_string(FTransactions));
        TLog::AddException("TMurelSqlBase.Destroy", &e);
        FinishOutermostLocked(false);
      }
      // Kept statements first (the rollback above may have added one), so
      // that the sweep below leaves none of them behind in the cache.
      FinalizeCachedLocked();
      while (sqlite3_stmt* stmt = sqlite3_next_stmt(FDB, nullptr)) {
        int rc = sqlite3_finalize(stmt);
        if (rc != SQLITE_OK && rc != SQLITE_ABORT) break;
      }
      if (FJournalModeType == ttWAL) SetJournalModeType(ttDelete);
    }
  } catch (...) {
    TLog::AddCurrentException("TMurelSqlBase.Destroy");
  }
  CloseHandle();
}

// ---- errors -----------------------------------------------------------------

bool TMurelSqlBase::CheckError(int code, std::initializer_list<int> allowed, const std::string& query) {
  if (std::find(allowed.begin(), allowed.end(), code) != allowed.end()) return true;
  FLastErrorCode = code;
  FLastErrorText = FDB ? sqlite3_errmsg(FDB) : sqlite3_errstr(code);
  ErrorMsg(FLastErrorText, code, query);
  return false;
}

void TMurelSqlBase::ErrorMsg(const std::string& errorText, int errorCode, const std::string& query) {
  // Statements may still carry pasted values (names, stored secrets): only
  // their masked form leaves the binding.
  std::string masked = MaskSqlLiterals(query);
  if (FOnError) FOnError(errorCode, errorText, masked);
  std::string message = "SQL Error [" + std::to_string(errorCode) + "]: " + Quoted(errorText);
  if (!query.empty()) message += "; Query: " + Quoted(masked);
  TDBException e(message);
  TLog::AddException("TMurelSqlBase.ErrorMsg", &e);
  if (IsRaisedCode(errorCode)) throw e;
}

void TMurelSqlBase::SetOnError(TOnErrorEvent onError) {
  TLockGuard guard(FLock, ltLockForWrite);
  FOnError = std::move(onError);
}

// ---- statements ---------------------------------------------------------------

bool TMurelSqlBase::PrepareQueryLocked(const std::string& query, sqlite3_stmt*& stmt) {
  stmt = nullptr;
  if (query.empty() || !FDB) return false;
  try {
    int rc = sqlite3_prepare_v2(FDB, query.data(), static_cast<int>(query.size()), &stmt, nullptr);
    if (!CheckError(rc, {SQLITE_OK}, query)) return false;
    return stmt != nullptr;  // a text of blanks or comments holds no statement
  } catch (const TDBException&) {
    throw;
  } catch (...) {
    TLog::AddText("TMurelSqlBase.PrepareQuery: " + MaskSqlLiterals(query));
    if (stmt) sqlite3_finalize(stmt);
    stmt = nullptr;
    return false;
  }
}

bool TMurelSqlBase::BindValueLocked(sqlite3_stmt* stmt, int index, const TSqlValue& value,
                                    const std::string& query) {
  int rc = SQLITE_OK;
  const auto& d = value.Data();
  if (std::holds_alternative<std::monostate>(d)) {
    throw TDBException("Invalid value type for parameter " + Quoted(std::to_string(index)));
  } else if (std::holds_alternative<TSqlValue::TNull>(d)) {
    return CheckError(sqlite3_bind_null(stmt, index), {SQLITE_OK}, "");
  } else if (auto* i = std::get_if<int64_t>(&d)) {
    rc = sqlite3_bind_int64(stmt, index, *i);
  } else if (auto* f = std::get_if<double>(&d)) {
    rc = sqlite3_bind_double(stmt, index, *f);
  } else {
    std::string text;
    if (auto* s = std::get_if<std::string>(&d))
      text = *s;
    else if (auto* b = std::get_if<bool>(&d))
      text = *b ? "-1" : "0";
    else
      text = sqlite_DateTimeToStr(std::get<TDateTime>(d));
    rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  return CheckError(rc, {SQLITE_OK}, query);
}

int TMurelSqlBase::ParamIndex(sqlite3_stmt* stmt, const std::string& name) {
  int index = sqlite3_bind_parameter_index(stmt, name.c_str());
  if (index <= 0) throw TDBException("Parameter " + Quoted(name) + " not found in view");
  return index;
}

void TMurelSqlBase::CheckParamIndex(sqlite3_stmt* stmt, int index) {
  if (index < 1 || index > sqlite3_bind_parameter_count(stmt))
    throw TDBException("Parameter " + Quoted(std::to_string(index)) + " not found for view");
}

bool TMurelSqlBase::BindParamsLocked(sqlite3_stmt* stmt, const TSqlParams& params, const std::string& query) {
  for (size_t i = 0; i < params.size(); ++i) {
    const TSqlParam& p = params[i];
    int index = p.Name.empty() ? static_cast<int>(i) + 1 : ParamIndex(stmt, p.Name);
    CheckParamIndex(stmt, index);
    if (!BindValueLocked(stmt, index, p.Value, query)) return false;
  }
  return true;
}

namespace {
// Prepared statements kept per connection: the per-row statements of a long
// pass are a handful of texts, and preparing one costs about as much as
// running it.
constexpr size_t kCachedStatements = 64;
}  // namespace

sqlite3_stmt* TMurelSqlBase::TakeCachedLocked(const std::string& query) {
  for (size_t i = 0; i < FStmtCache.size(); ++i)
    if (FStmtCache[i].Query == query) {
      sqlite3_stmt* stmt = FStmtCache[i].Stmt;
      FStmtCache[i] = std::move(FStmtCache.back());
      FStmtCache.pop_back();
      return stmt;
    }
  return nullptr;
}

void TMurelSqlBase::KeepLocked(sqlite3_stmt* stmt, const std::string& query) {
  // A statement whose last step failed is not run again; finalizing it only
  // repeats the error that was reported then.
  if (!FDB || sqlite3_reset(stmt) != SQLITE_OK || sqlite3_clear_bindings(stmt) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  if (FStmtCache.size() >= kCachedStatements) {
    auto oldest = std::min_element(FStmtCache.begin(), FStmtCache.end(),
                                   [](const TCachedStmt& a, const TCachedStmt& b) { return a.Used < b.Used; });
    sqlite3_finalize(oldest->Stmt);
    FStmtCache.erase(oldest);
  }
  FStmtCache.push_back({query, stmt, ++FStmtUses});
}

void TMurelSqlBase::FinalizeCachedLocked() {
  for (TCachedStmt& c : FStmtCache) sqlite3_finalize(c.Stmt);
  FStmtCache.clear();
}

bool TMurelSqlBase::RunLocked(const std::string& query, const TSqlParams& params,
                              std::unique_ptr<TMurelSqlTable>* table) {
  sqlite3_stmt* raw = TakeCachedLocked(query);
  if (!raw && !PrepareQueryLocked(query, raw)) return false;
  TStmtGuard stmt(raw);
  if (!BindParamsLocked(raw, params, query)) return false;
  int rc = sqlite3_step(raw);
  // On failure the guard finalizes without a second report: finalize only
  // repeats the step's error.
  if (!CheckError(rc, {SQLITE_ROW, SQLITE_DONE}, query)) return false;
  if (table && rc == SQLITE_ROW) {
    *table = std::make_unique<TMurelSqlTable>(*this, stmt.Release());
    (*table)->FCacheKey = query;
    return true;
  }
  KeepLocked(stmt.Release(), query);
  return !table;
}

bool TMurelSqlBase::ExecSQL(const std::string& query) { return ExecSQL(query, TSqlParams{}); }

bool TMurelSqlBase::ExecSQL(const std::string& query, const TSqlParams& params) {
  TLockGuard guard(FLock, ltLockForWrite);
  return RunLocked(query, params, nullptr);
}

bool TMurelSqlBase::ExecSQL(const std::string& query, std::unique_ptr<TMurelSqlTable>& table) {
  return ExecSQL(query, TSqlParams{}, table);
}

bool TMurelSqlBase::ExecSQL(const std::string& query, const TSqlParams& params,
                            std::unique_ptr<TMurelSqlTable>& table) {
  table.reset();
  TLockGuard guard(FLock, ltLockForWrite);
  return RunLocked(query, params, &table);
}

int TMurelSqlBase::ExecInt(const std::string& query, const TSqlParams& params) {
  std::unique_ptr<TMurelSqlTable> table;
  if (!ExecSQL(query, params, table)) return -1;
  return table->ReadInt(0);
}

bool TMurelSqlBase::ExecInsertBlob(const std::string& query, const std::vector<uint8_t>& data) {
  return ExecInsertBlob(query, data, TSqlParams{});
}

bool TMurelSqlBase::ExecInsertBlob(const std::string& query, const std::vector<uint8_t>& data,
                                   const TSqlParams& namedParams) {
  for (const TSqlParam& p : namedParams)
    if (p.Name.empty()) throw TDBException("Unnamed parameter beside the blob");
  TLockGuard guard(FLock, ltLockForWrite);
  sqlite3_stmt* raw;
  if (!PrepareQueryLocked(query, raw)) return false;
  TStmtGuard stmt(raw);
  // Bound without a copy: the data outlives the step.
  int rc = sqlite3_bind_blob(raw, 1, data.empty() ? "" : static_cast<const void*>(data.data()),
                             static_cast<int>(data.size()), SQLITE_STATIC);
  if (!CheckError(rc, {SQLITE_OK}, query)) return false;
  if (!BindParamsLocked(raw, namedParams, query)) return false;
  rc = sqlite3_step(raw);
  if (!CheckError(rc, {SQLITE_ROW, SQLITE_DONE}, query)) return false;
  CheckError(sqlite3_finalize(stmt.Release()), {SQLITE_OK}, "");
  return true;
}

std::unique_ptr<TMurelSqlView> TMurelSqlBase::CreateView(const std::string& query) {
  TLockGuard guard(FLock, ltLockForWrite);
  sqlite3_stmt* stmt;
  if (!PrepareQueryLocked(query, stmt)) return nullptr;
  return std::make_unique<TMurelSqlView>(*this, stmt, query);
}

void TMurelSqlBase::Link(TMurelSqlTable* table) {
  TLockGuard guard(FLock, ltLockForWrite);
  FLinkedTables.push_back(table);
}

void TMurelSqlBase::Unlink(TMurelSqlTable* table) {
  TLockGuard guard(FLock, ltLockForWrite);
  FLinkedTables.erase(std::remove(FLinkedTables.begin(), FLinkedTables.end(), table), FLinkedTables.end());
}

// ---- transactions -------------------------------------------------------------

void TMurelSqlBase::BeginTransaction(TSQLBeginTransactionType transactionType) {
  // This entry of the lock is kept until the level ends; while the outermost
  // level is open no other thread gets the connection.
  FLock.Enter(ltLockForWrite);
  try {
    if (FTransactions > 0) {
      // Held by us: nobody else can be inside a transaction now.
      int level = FTransactions + 1;
      FSavepoints.push_back(RunLocked("SAVEPOINT " + SavepointName(level) + ";", {}, nullptr));
      FTransactions = level;
      return;
    }
    if (!RunLocked("BEGIN " + TransactionWord(transactionType) + " TRANSACTION;", {}, nullptr)) {
      FLock.Leave(ltLockForWrite);  // the caller's work runs without a transaction
      return;
    }
    FTransactionOwner = std::this_thread::get_id();
    FTransactions = 1;
  } catch (...) {
    FLock.Leave(ltLockForWrite);
    throw;
  }
}

int TMurelSqlBase::TransactionLevel() const {
  return FTransactionOwner.load() == std::this_thread::get_id() ? FTransactions.load() : 0;
}

void TMurelSqlBase::LeaveTransactionLocks(int levels) {
  for (int i = 0; i < levels; ++i) FLock.Leave(ltLockForWrite);
}

void TMurelSqlBase::FinishOutermostLocked(bool commit) {
  const int levels = FTransactions;
  const bool doomed = FRollbackOnly;
  FTransactions = 0;
  FTransactionOwner = std::thread::id();
  FSavepoints.clear();
  FRollbackOnly = false;

  std::exception_ptr failure;
  bool committed = false;
  if (commit && !doomed) {
    try {
      committed = RunLocked("END TRANSACTION;", {}, nullptr);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!committed && !sqlite3_get_autocommit(FDB)) {
    try {
      RunLocked("ROLLBACK TRANSACTION;", {}, nullptr);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  LeaveTransactionLocks(levels);
  if (failure) std::rethrow_exception(failure);
  if (commit && !committed) {
    // The work of the whole transaction is gone: never a silent success.
    if (doomed) throw TDBException(FileName() + " - transaction rolled back: an inner level could not be cancelled alone");
    throw TDBException("SQL Error [" + std::to_string(FLastErrorCode) + "]: " + Quoted(FLastErrorText) +
                       "; Query: " + Quoted("END TRANSACTION;"));
  }
}

void TMurelSqlBase::EndTransaction() { EndLevel(true); }

void TMurelSqlBase::CancelTransaction() { EndLevel(false); }

void TMurelSqlBase::EndLevel(bool commit) {
  TLockGuard guard(FLock, ltLockForWrite);
  // An end that pairs with no begin of this thread (a BEGIN that failed) does nothing.
  if (FTransactions == 0 || FTransactionOwner.load() != std::this_thread::get_id()) return;
  if (FTransactions == 1) {
    FinishOutermostLocked(commit);
    return;
  }
  const int level = FTransactions;
  const bool hasSavepoint = FSavepoints.back();
  FSavepoints.pop_back();
  FTransactions = level - 1;
  LeaveTransactionLocks(1);
  if (!hasSavepoint) {
    if (!commit) FRollbackOnly = true;
    return;
  }
  // Failures are reported by the statements; only those that lose data raise.
  const std::string name = SavepointName(level);
  if (!commit && !RunLocked("ROLLBACK TO SAVEPOINT " + name + ";", {}, nullptr)) FRollbackOnly = true;
  RunLocked("RELEASE SAVEPOINT " + name + ";", {}, nullptr);
}

// ---- maintenance ----------------------------------------------------------------

void TMurelSqlBase::SetJournalModeType(TSQLJournalModeType mode) {
  if (mode == FJournalModeType) return;
  FJournalModeType = mode;
  // Failures are reported by the statements; those that lose data propagate.
  if (mode == ttDelete) {
    ExecSQL("PRAGMA journal_mode = DELETE;");
    ExecSQL("PRAGMA synchronous=FULL");
  } else if (mode == ttWAL) {
    ExecSQL("PRAGMA journal_mode = WAL;");
    ExecSQL("PRAGMA synchronous=NORMAL");
  }
}

void TMurelSqlBase::BeginUpdate() {
  if (FUpdateCount.fetch_add(1) != 0) return;
  // The mode before the bulk update comes back at its end: a file written
  // with synchronous=NORMAL (in WAL) is not slowed to FULL by one.
  const int before = ExecInt("PRAGMA synchronous", {});
  FSynchronousBefore = before >= 0 ? before : 2;
  ExecSQL("PRAGMA synchronous=OFF");
}

void TMurelSqlBase::EndUpdate() {
  if (FUpdateCount.fetch_sub(1) == 1) ExecSQL("PRAGMA synchronous=" + std::to_string(FSynchronousBefore.load()));
}

void TMurelSqlBase::Compress(TMurelSqlBaseCompressInfo& info) {
  info = {};
  info.OldSize = static_cast<uint32_t>(GetFileSize64(FileName()));
  ExecSQL("VACUUM");
  // In WAL mode the compacted pages sit in the log until a checkpoint.
  if (FJournalModeType == ttWAL) ExecSQL("PRAGMA wal_checkpoint(TRUNCATE);");
  info.NewSize = static_cast<uint32_t>(GetFileSize64(FileName()));
  if (info.OldSize > 0 && info.OldSize > info.NewSize)
    info.Compression = static_cast<float>((1.0 - static_cast<double>(info.NewSize) / info.OldSize) * 100.0);
}

bool TMurelSqlBase::PopulateTableNames(std::vector<std::string>& list) {
  list.clear();
  std::unique_ptr<TMurelSqlTable> table;
  if (!ExecSQL("SELECT name FROM sqlite_master WHERE (type='table') ORDER BY name;", table)) return false;
  do {
    list.push_back(table->ReadStr(0));
  } while (table->NextRecord());
  return true;
}

bool TMurelSqlBase::ClearAll() {
  std::vector<std::string> names;
  if (!PopulateTableNames(names)) return false;
  bool ok = true;
  for (const std::string& name : names) {
    // The names come from the file itself: quoted as identifiers.
    std::string quoted = name;
    for (size_t p = quoted.find('"'); p != std::string::npos; p = quoted.find('"', p + 2)) quoted.insert(p, "\"");
    if (!ExecSQL("DROP TABLE IF EXISTS \"" + quoted + "\"")) {
      ok = false;
      break;
    }
  }
  DataBaseInitTables();
  return ok;
}

bool TMurelSqlBase::DeleteTable(const std::string& tableName) {
  return ExecSQL("DROP TABLE IF EXISTS " + tableName);
}

bool TMurelSqlBase::IsEmpty(const std::string& tableName) {
  std::unique_ptr<TMurelSqlTable> table;
  return !ExecSQL("SELECT * FROM " + tableName + " LIMIT 1;", table);
}

int TMurelSqlBase::GetColCount(const std::string& tableName) {
  // The prepared statement knows its columns, so a table without rows counts too.
  TLockGuard guard(FLock, ltLockForWrite);
  sqlite3_stmt* raw;
  if (!PrepareQueryLocked("SELECT * FROM " + tableName + " LIMIT 1;", raw)) return -1;
  TStmtGuard stmt(raw);
  return sqlite3_column_count(raw);
}

int64_t TMurelSqlBase::GetLastInsertRowID() {
  TLockGuard guard(FLock, ltLockForWrite);
  return FDB ? sqlite3_last_insert_rowid(FDB) : 0;
}

int TMurelSqlBase::GetRowAffected() {
  TLockGuard guard(FLock, ltLockForWrite);
  return FDB ? sqlite3_changes(FDB) : 0;
}

int TMurelSqlBase::GetVersion() { return sqlite3_libversion_number(); }

// ---- cursor -----------------------------------------------------------------------

TMurelSqlTable::TMurelSqlTable(TMurelSqlBase& dataBase, sqlite3_stmt* query)
    : FDataBase(&dataBase), FQuery(query) {
  dataBase.Link(this);
}

TMurelSqlTable::~TMurelSqlTable() {
  if (!FDataBase) return;
  TMurelSqlBase* db = FDataBase;
  TLockGuard guard(db->FLock, ltLockForWrite);
  // A failed finalize only repeats the last step's error, reported then.
  if (FQuery && !FCacheKey.empty()) db->KeepLocked(FQuery, FCacheKey);
  else if (FQuery) sqlite3_finalize(FQuery);
  FQuery = nullptr;
  db->Unlink(this);
}

void TMurelSqlTable::CloseLocked() {
  if (FQuery) sqlite3_finalize(FQuery);
  FQuery = nullptr;
  FDataBase = nullptr;
}

bool TMurelSqlTable::NextRecord() {
  TMurelSqlBase* db = FDataBase;
  if (!db || !FQuery) return false;
  TLockGuard guard(db->FLock, ltLockForWrite);
  int rc = sqlite3_step(FQuery);
  if (!db->CheckError(rc, {SQLITE_ROW, SQLITE_DONE}, sqlite3_sql(FQuery))) return false;
  return rc == SQLITE_ROW;
}

namespace {
bool ValidColumn(sqlite3_stmt* stmt, int index) {
  return stmt && index >= 0 && index < sqlite3_column_count(stmt);
}
}  // namespace

int TMurelSqlTable::ReadInt(int index) {
  return ValidColumn(FQuery, index) ? sqlite3_column_int(FQuery, index) : 0;
}

int64_t TMurelSqlTable::ReadInt64(int index) {
  return ValidColumn(FQuery, index) ? sqlite3_column_int64(FQuery, index) : 0;
}

double TMurelSqlTable::ReadDouble(int index) {
  return ValidColumn(FQuery, index) ? sqlite3_column_double(FQuery, index) : 0.0;
}

std::string TMurelSqlTable::ReadStr(int index) {
  if (!ValidColumn(FQuery, index)) return {};
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(FQuery, index));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(FQuery, index)));
}

TDateTime TMurelSqlTable::ReadDateTime(int index) { return sqlite_StrToDateTime(ReadStr(index), TDateTime()); }

int TMurelSqlTable::ReadBlob(int index, std::vector<uint8_t>* data) {
  if (data) data->clear();
  if (!ValidColumn(FQuery, index)) return 0;
  auto p = static_cast<const uint8_t*>(sqlite3_column_blob(FQuery, index));
  int n = sqlite3_column_bytes(FQuery, index);
  if (data && p) data->assign(p, p + n);
  return n;
}

void TMurelSqlTable::FetchColumns() {
  if (FDataTypesFetched) return;
  FColumns.clear();
  if (!FQuery) return;
  int count = sqlite3_column_count(FQuery);
  FColumns.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(FQuery, i);
    FColumns[static_cast<size_t>(i)].FName = name ? name : "";
    FColumns[static_cast<size_t>(i)].FDataType = static_cast<TMurelSqlColumnType>(sqlite3_column_type(FQuery, i));
  }
  FDataTypesFetched = true;
}

int TMurelSqlTable::GetFieldIndex(const std::string& name) {
  FetchColumns();
  auto asciiSame = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return AsciiLower(static_cast<unsigned char>(x)) == AsciiLower(static_cast<unsigned char>(y));
           });
  };
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].FName == name || asciiSame(FColumns[i].FName, name)) return static_cast<int>(i);
  return -1;
}

const TMurelSqlColumn& TMurelSqlTable::GetColumn(int index) {
  FetchColumns();
  return FColumns.at(static_cast<size_t>(index));
}

int TMurelSqlTable::GetColumnCount() {
  FetchColumns();
  return static_cast<int>(FColumns.size());
}

TSqlValue TMurelSqlTable::GetValue(const std::string& columnName) {
  int index = GetFieldIndex(columnName);
  if (index < 0) throw TDBException("Field " + Quoted(columnName) + " not found");
  switch (FColumns[static_cast<size_t>(index)].FDataType) {
    case sctInteger:
      return ReadInt64(index);
    case sctFloat:
      return ReadDouble(index);
    case sctText:
    case sctBlob:
      return ReadStr(index);
    case sctNull:
      return TSqlValue::Null();
    default:
      throw TDBException("Unknown type " + std::to_string(FColumns[static_cast<size_t>(index)].FDataType) +
                         " for field " + Quoted(columnName));
  }
}

// ---- view ---------------------------------------------------------------------------

TMurelSqlView::TMurelSqlView(TMurelSqlBase& dataBase, sqlite3_stmt* query, std::string queryStr)
    : TMurelSqlTable(dataBase, query),
      FParamCount(sqlite3_bind_parameter_count(query)),
      FQueryStr(std::move(queryStr)) {}

TMurelSqlView::~TMurelSqlView() = default;

void TMurelSqlView::BeginExecute() {
  TMurelSqlBase* db = FDataBase;
  if (!db || !FQuery) throw TDBException("View closed: " + Quoted(MaskSqlLiterals(FQueryStr)));
  // Connection first, then the view: the order of every other statement.
  db->Lock(ltLockForWrite);
  FLock.Enter(ltLockForWrite);
  FRunBase = db;
  Reset();
}

void TMurelSqlView::Reset() {
  // sqlite3_reset only repeats the error of a failed step, reported then.
  sqlite3_reset(FQuery);
  sqlite3_clear_bindings(FQuery);
}

void TMurelSqlView::SetParam(const std::string& paramName, const TSqlValue& value) {
  if (!FQuery) throw TDBException("View closed: " + Quoted(MaskSqlLiterals(FQueryStr)));
  SetParam(TMurelSqlBase::ParamIndex(FQuery, paramName), value);
}

void TMurelSqlView::SetParam(int paramIdx, const TSqlValue& value) {
  TMurelSqlBase* db = FDataBase;
  if (!db || !FQuery) throw TDBException("View closed: " + Quoted(MaskSqlLiterals(FQueryStr)));
  if (paramIdx < 1 || paramIdx > FParamCount)
    throw TDBException("Parameter " + Quoted(std::to_string(paramIdx)) + " not found for view");
  TLockGuard guard(db->FLock, ltLockForWrite);
  db->BindValueLocked(FQuery, paramIdx, value, FQueryStr);
}

void TMurelSqlView::EndExecute() {
  TMurelSqlBase* db = std::exchange(FRunBase, nullptr);
  if (!db) return;
  if (FQuery) Reset();
  FLock.Leave(ltLockForWrite);
  // A connection that closed during the run took its lock with it.
  if (FDataBase == db) db->UnLock(ltLockForWrite);
}
