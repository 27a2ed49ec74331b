#include "desktop/uOverlayIconCommon.h"

#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uRWLock.h"
#include "localdb/Murel_SQLite3.h"
#include "records/uSyncFolder.h"

namespace {

// Refreshes asked for while the thread holds the query lock; made when it
// leaves the lock for the last time (a thread's own, so no lock guards them).
struct TPendingRefresh {
  TDBOverIcon::TBadgeRefresh Refresh;
  std::string Path;
  const char* Place;
};
thread_local int tHoldDepth = 0;         // the thread's entries of the query lock
thread_local int tTransactionDepth = 0;  // the thread's open BeginTransaction calls
thread_local std::vector<TPendingRefresh> tPending;

void FlushRefreshes() {
  // A refresh may run operations of its own, which queue and flush again.
  while (!tPending.empty()) {
    std::vector<TPendingRefresh> batch;
    batch.swap(tPending);
    for (TPendingRefresh& r : batch) {
      try {
        r.Refresh(r.Path);
      } catch (...) {
        TLog::AddCurrentException(r.Place);
      }
    }
  }
}

void EnterQuery() {
  OverlayDBLock().Enter(ltLockForWrite);
  ++tHoldDepth;
}

void LeaveQuery() {
  --tHoldDepth;
  OverlayDBLock().Leave(ltLockForWrite);
  if (tHoldDepth == 0) FlushRefreshes();
}

// The query lock for a scope; the refreshes go out when the thread's last
// hold ends.
class TQueryHold {
 public:
  TQueryHold() { EnterQuery(); }
  ~TQueryHold() { LeaveQuery(); }
  TQueryHold(const TQueryHold&) = delete;
  TQueryHold& operator=(const TQueryHold&) = delete;
};

// A view run: EndExecute on every way out.
class TViewRun {
 public:
  explicit TViewRun(TMurelSqlView& view) : FView(view) { FView.BeginExecute(); }
  ~TViewRun() { FView.EndExecute(); }
  TViewRun(const TViewRun&) = delete;
  TViewRun& operator=(const TViewRun&) = delete;

 private:
  TMurelSqlView& FView;
};

// `work` in one transaction of the connection: committed when it returns,
// rolled back when it raises. REQUIRES: the query lock held.
template <class F>
void InTransaction(TMurelSqlBase& db, F work) {
  db.BeginTransaction();
  try {
    work();
  } catch (...) {
    db.CancelTransaction();
    throw;
  }
  db.EndTransaction();
}

// Paths below `root` begin with this.
std::string ChildPrefix(const std::string& root) {
  return !root.empty() && root.back() == '/' ? root : root + "/";
}

// `path` is the root or lies below it.
bool IsInTree(const std::string& path, const std::string& root) {
  if (path == root) return true;
  const std::string prefix = ChildPrefix(root);
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The rows strictly below `root` as a range of the column's binary order:
// from the prefix ending in "/" up to the same text ending in "0", the
// character after "/". Text is UTF-8, whose byte order is code point order,
// so the range holds exactly the texts that begin with the prefix.
TSqlParams BelowRange(const std::string& root) {
  std::string low = ChildPrefix(root);
  std::string high = low;
  high.back() = '0';
  return {{":low", std::move(low)}, {":high", std::move(high)}};
}

std::string BelowCondition(const char* column) {
  return std::string(column) + " >= :low AND " + column + " < :high";
}

}  // namespace

TMyCriticalSection& OverlayDBLock() {
  static TMyCriticalSection lock;
  return lock;
}

// ---- TDBOverIcon ----------------------------------------------------------------------------

TDBOverIcon::TDBOverIcon(std::string AName, TBadgeRefresh ARefresh)
    : FDBName(std::move(AName)), FRefresh(std::move(ARefresh)) {}

TDBOverIcon::TDBOverIcon() = default;

TDBOverIcon::~TDBOverIcon() = default;

TMurelSqlBase& TDBOverIcon::sldb() {
  TMurelSqlConnectMgr* mgr = DBConnectMgr(FDBName);
  if (!mgr) throw TDBException("Fail open DB: " + FDBName);
  return mgr->GetDefaultconnection();
}

TMurelSqlView& TDBOverIcon::View(std::unique_ptr<TMurelSqlView>& view, const std::string& sql) {
  // A view whose connection was closed (all databases reset) is made again
  // on the connection the file has now.
  if (!view || !view->IsOpen()) {
    view.reset();
    view = sldb().CreateView(sql);
    if (!view) throw TDBException("Fail create view: \"" + sql + "\"");
  }
  return *view;
}

bool TDBOverIcon::ExecPath(const std::string& sql, const std::string& path) {
  return sldb().ExecSQL(sql, {{":path", path}});
}

void TDBOverIcon::CreateDB() {
  try {
    TQueryHold hold;
    TMurelSqlBase& db = sldb();
    InTransaction(db, [&db] {
      db.ExecSQL("CREATE TABLE IF NOT EXISTS Path (PT_Path TEXT, PRIMARY KEY(PT_Path));");
      db.ExecSQL("CREATE TABLE IF NOT EXISTS Updating (UT_Path TEXT, PRIMARY KEY(UT_Path));");
      db.ExecSQL("CREATE TABLE IF NOT EXISTS Error (ET_Path TEXT,ET_Text TEXT, PRIMARY KEY(ET_Path));");
      db.ExecSQL("CREATE TABLE IF NOT EXISTS Enable (EN_Path TEXT, PRIMARY KEY(EN_Path));");
      db.ExecSQL("CREATE TABLE IF NOT EXISTS Config (Key TEXT,Value TEXT, PRIMARY KEY(Key));");
      db.ExecSQL("INSERT OR REPLACE INTO Config (Key,Value) values('Active','0');");
      db.ExecSQL("INSERT OR REPLACE INTO Config (Key,Value) values('UpdateAll','0');");
    });
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.CreateDB");
  }
}

void TDBOverIcon::ClearTable(TTableList tbName) {
  if (tbName == tlConfig) return;
  try {
    TQueryHold hold;
    sldb().ExecSQL(std::string("DELETE FROM ") + OverlayTableNames[tbName]);
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.ClearTable");
  }
}

bool TDBOverIcon::SetConfigValue(const std::string& AKey, const std::string& AValue) {
  try {
    TQueryHold hold;
    return sldb().ExecSQL(std::string("INSERT OR REPLACE INTO Config (") + TConfigTable::Key + "," +
                              TConfigTable::Value + ") values(:key,:value);",
                          {{":key", AKey}, {":value", AValue}});
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.SetConfigValue");
    return false;
  }
}

std::string TDBOverIcon::GetConfigValue(const std::string& AKey) {
  try {
    TQueryHold hold;
    std::unique_ptr<TMurelSqlTable> row;
    if (!sldb().ExecSQL(std::string("SELECT ") + TConfigTable::Value + " FROM Config WHERE " + TConfigTable::Key +
                            " = :key",
                        {{":key", AKey}}, row) ||
        !row)
      return {};
    return row->ReadStr(0);
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.GetConfigValue");
    return {};
  }
}

bool TDBOverIcon::IsPresent(const std::string& Path, TTableList Table) {
  if (Table == tlConfig) return false;
  try {
    TQueryHold hold;
    std::unique_ptr<TMurelSqlView>* slot = nullptr;
    const char* column = nullptr;
    switch (Table) {
      case tlPath:
        slot = &FPathView;
        column = TPathTable::Path;
        break;
      case tlUpdate:
        slot = &FUpdatingView;
        column = TUpdateTable::Path;
        break;
      case tlError:
        slot = &FErrorView;
        column = TErrorTable::Path;
        break;
      case tlEnable:
        slot = &FEnableView;
        column = TEnableTable::Path;
        break;
      case tlConfig:
        return false;
    }
    TMurelSqlView& view =
        View(*slot, std::string("SELECT Count(*) FROM ") + OverlayTableNames[Table] + " WHERE " + column + " = :path");
    TViewRun run(view);
    view.SetParam(":path", Path);
    return view.NextRecord() && view.ReadInt(0) != 0;
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.IsPresent");
    return false;
  }
}

TCurrentIconState TDBOverIcon::GetPathState(const std::string& Path) {
  TQueryHold hold;
  // One statement, one row of five counts: the painter asks this for every
  // item it draws.
  TMurelSqlView& view = View(
      FStateView,
      "SELECT * FROM   (SELECT Count(*) as WaitConnect FROM Config WHERE Key = 'Active' AND Value = 'false') AS "
      "TWaitConnect JOIN   (SELECT Count(*) as WaitSynchronize FROM Config WHERE Key = 'UpdateAll' AND Value = "
      "'true') AS TWaitSynchronize JOIN   (SELECT Count(*) as IsEnable FROM Enable WHERE EN_Path = :path LIMIT 1) "
      "AS TIsEnable JOIN   (SELECT Count(*) as IsUpdate FROM Updating WHERE UT_Path = :path LIMIT 1) AS TIsUpdate "
      "JOIN   (SELECT Count(*) as IsError FROM Error WHERE ET_Path = :path LIMIT 1) AS TIsError");
  TViewRun run(view);
  view.SetParam(":path", Path);
  if (!view.NextRecord()) return cisNone;
  if (view.ReadInt(0) != 0 || view.ReadInt(1) != 0) return cisNone;
  if (view.ReadInt(2) > 0) return cisEnable;
  if (view.ReadInt(3) > 0) return cisUpdate;
  if (view.ReadInt(4) > 0) return cisError;
  return cisOK;
}

void TDBOverIcon::BeginTransaction() {
  EnterQuery();
  ++tTransactionDepth;
  try {
    sldb().BeginTransaction();
  } catch (...) {
    // The batch then runs without a transaction; its end still pairs.
    TLog::AddCurrentException("TDBOverIcon.BeginTransaction");
  }
}

void TDBOverIcon::EndTransaction() {
  if (tTransactionDepth == 0) return;
  --tTransactionDepth;
  struct TLeave {
    ~TLeave() { LeaveQuery(); }
  } leave;
  TMurelSqlBase* db = nullptr;
  try {
    db = &sldb();
  } catch (...) {
    TLog::AddCurrentException("TDBOverIcon.EndTransaction");
  }
  if (db) db->EndTransaction();
}

void TDBOverIcon::Refresh(const std::string& path, bool toUpdate, const char* place) {
  if (!toUpdate || !FRefresh) return;
  tPending.push_back(TPendingRefresh{FRefresh, path, place});
  if (tHoldDepth == 0) FlushRefreshes();
}

bool TDBOverIcon::FindRoot(const std::string& path, const TSyncFolder* folder, std::string& root) {
  if (folder) {
    root = folder->PCFolder;
    return true;
  }
  // Roots are few (one per synchronised folder): the nearest one that holds
  // the path is picked here rather than by a pattern in SQL.
  std::unique_ptr<TMurelSqlTable> row;
  if (!sldb().ExecSQL(std::string("SELECT ") + TPathTable::Path + " FROM Path", row) || !row) return false;
  bool found = false;
  do {
    std::string candidate = row->ReadStr(0);
    if (IsInTree(path, candidate) && (!found || candidate.size() > root.size())) {
      root = std::move(candidate);
      found = true;
    }
  } while (row->NextRecord());
  return found;
}

void TDBOverIcon::DeleteTree(const char* table, const char* column, const std::string& root) {
  TMurelSqlBase& db = sldb();
  const std::string from = std::string("DELETE FROM ") + table + " WHERE ";
  db.ExecSQL(from + BelowCondition(column), BelowRange(root));
  db.ExecSQL(from + column + " = :path", {{":path", root}});
}

// ---- TFolderPath ------------------------------------------------------------------------------

TFolderPath::TFolderPath() = default;

TFolderPath::TFolderPath(std::string AName, TBadgeRefresh ARefresh)
    : TDBOverIcon(std::move(AName), std::move(ARefresh)) {}

TFolderPath::~TFolderPath() = default;

void TFolderPath::Add(const std::string& APath) {
  try {
    TQueryHold hold;
    TMurelSqlView& add =
        View(FAddCmd, std::string("INSERT OR IGNORE INTO Path (") + TPathTable::Path + ") values(:path);");
    {
      TViewRun run(add);
      add.SetParam(":path", APath);
      add.NextRecord();
    }
    Refresh(APath, true, "TFolderPath.Add");
  } catch (...) {
    TLog::AddCurrentException("TFolderPath.Add");
  }
}

void TFolderPath::Delete(const std::string& APath) {
  // Every stored path lies below the empty root: deleting it would empty
  // the tables of every synchronised folder.
  if (APath.empty()) {
    TLog::AddText("An empty root is not deleted", "TFolderPath.Delete");
    return;
  }
  TQueryHold hold;
  InTransaction(sldb(), [&] {
    DeleteTree("Updating", TUpdateTable::Path, APath);
    DeleteTree("Error", TErrorTable::Path, APath);
    DeleteTree("Enable", TEnableTable::Path, APath);
    DeleteTree("Path", TPathTable::Path, APath);
  });
}

// ---- TStatusUpdate ----------------------------------------------------------------------------

TStatusUpdate::TStatusUpdate() = default;

TStatusUpdate::TStatusUpdate(std::string AName, TBadgeRefresh ARefresh)
    : TDBOverIcon(std::move(AName), std::move(ARefresh)) {}

TStatusUpdate::~TStatusUpdate() = default;

void TStatusUpdate::Add(const std::string& APath, TSyncFolder* PSFolder, bool addParent, bool toUpdate,
                        bool /*recursive*/) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    TMurelSqlView& add =
        View(FAddCmd, std::string("INSERT OR IGNORE INTO Updating (") + TUpdateTable::Path + ") values(:path);");
    std::string root;
    bool rootKnown = false;
    for (std::string path = APath;;) {
      {
        TViewRun run(add);
        add.SetParam(":path", path);
        add.NextRecord();
      }
      Refresh(path, toUpdate, "TStatusUpdate.Add");
      if (!addParent || IsPresent(path, tlPath)) return;
      if (!rootKnown) {
        if (!FindRoot(APath, PSFolder, root)) return;
        rootKnown = true;
      }
      if (path == root) return;
      std::string parent = TMyProc::MyExtractFileDir(path);
      if (parent == path || parent.empty()) return;
      path = std::move(parent);
    }
  } catch (...) {
    TLog::AddCurrentException("TStatusUpdate.Add");
  }
}

void TStatusUpdate::Delete(const std::string& APath, bool toUpdate) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    ExecPath(std::string("DELETE FROM Updating WHERE ") + TUpdateTable::Path + " = :path", APath);
    Refresh(APath, toUpdate, "TStatusUpdate.Delete");
  } catch (...) {
    TLog::AddCurrentException("TStatusUpdate.Delete");
  }
}

// ---- TStatusError -----------------------------------------------------------------------------

void TStatusError::Add(const std::string& APath, const std::string& AHint, bool /*recursive*/,
                       TSyncFolder* PSFolder) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    std::string root;
    bool rootKnown = false;
    // The item's own error keeps its text ("" without one); a folder marked
    // for what lies below it has none (NULL), so that clearing what lies
    // below never clears the folder's own error.
    for (std::string path = APath;;) {
      const bool own = path == APath;
      // A marked folder's ancestors are marked already.
      if (IsPresent(path, tlError)) {
        if (own)
          sldb().ExecSQL(std::string("UPDATE Error SET ") + TErrorTable::Hint + " = :text WHERE " +
                             TErrorTable::Path + " = :path AND " + TErrorTable::Hint + " IS NULL",
                         {{":path", path}, {":text", AHint}});
        return;
      }
      if (own)
        sldb().ExecSQL(std::string("INSERT INTO Error (") + TErrorTable::Path + "," + TErrorTable::Hint +
                           ") VALUES(:path,:text);",
                       {{":path", path}, {":text", AHint}});
      else
        ExecPath(std::string("INSERT INTO Error (") + TErrorTable::Path + "," + TErrorTable::Hint +
                     ") VALUES(:path,NULL);",
                 path);
      Refresh(path, true, "TStatusError.Add");
      if (!rootKnown) {
        if (!FindRoot(APath, PSFolder, root)) return;
        rootKnown = true;
      }
      if (path == root) return;
      std::string parent = TMyProc::MyExtractFileDir(path);
      if (parent == path || parent.empty()) return;
      path = std::move(parent);
    }
  } catch (...) {
    TLog::AddCurrentException("TStatusError.Add");
  }
}

void TStatusError::Delete(const std::string& APath, TSyncFolder* PSFolder) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    // A folder whose own error is cleared stays marked while an error lies
    // below it.
    const int below = sldb().ExecInt(
        std::string("SELECT Count(*) FROM Error WHERE ") + BelowCondition(TErrorTable::Path), BelowRange(APath));
    if (below > 0) {
      ExecPath(std::string("UPDATE Error SET ") + TErrorTable::Hint + " = NULL WHERE " + TErrorTable::Path +
                   " = :path",
               APath);
    } else {
      ExecPath(std::string("DELETE FROM Error WHERE ") + TErrorTable::Path + " = :path", APath);
      Refresh(APath, true, "TStatusError.Delete");
    }
    std::string root;
    if (!FindRoot(APath, PSFolder, root) || APath == root) return;
    const std::string parent = TMyProc::MyExtractFileDir(APath);
    if (parent == APath) return;
    DeleteDir(parent, PSFolder);
  } catch (...) {
    TLog::AddCurrentException("TStatusError.Delete");
  }
}

void TStatusError::DeleteDir(const std::string& APath, TSyncFolder* PSFolder) {
  try {
    TQueryHold hold;
    std::string root;
    bool rootKnown = false;
    for (std::string path = APath; !path.empty() && path != "/";) {
      // A folder keeps its mark while an error lies below it; the walk goes
      // on to the root either way.
      const int below = sldb().ExecInt(
          std::string("SELECT Count(*) FROM Error WHERE ") + BelowCondition(TErrorTable::Path), BelowRange(path));
      // Nor does it lose a mark of its own.
      if (below <= 0 &&
          sldb().ExecInt(std::string("SELECT Count(*) FROM Error WHERE ") + TErrorTable::Path + " = :path AND " +
                             TErrorTable::Hint + " IS NULL",
                         {{":path", path}}) > 0) {
        ExecPath(std::string("DELETE FROM Error WHERE ") + TErrorTable::Path + " = :path", path);
        Refresh(path, true, "TStatusError.DeleteDir");
      }
      if (!rootKnown) {
        if (!FindRoot(APath, PSFolder, root)) return;
        rootKnown = true;
      }
      if (path == root) return;
      std::string parent = TMyProc::MyExtractFileDir(path);
      if (parent == path) return;
      path = std::move(parent);
    }
  } catch (...) {
    TLog::AddCurrentException("TStatusError.DeleteDir");
  }
}

// ---- TStatusEnable ----------------------------------------------------------------------------

void TStatusEnable::Add(const std::string& APath, const std::string& /*AComment*/) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    ExecPath(std::string("INSERT OR IGNORE INTO Enable (") + TEnableTable::Path + ") values(:path);", APath);
    Refresh(APath, true, "TStatusEnable.Add");
  } catch (...) {
    TLog::AddCurrentException("TStatusEnable.Add");
  }
}

void TStatusEnable::Delete(const std::string& APath) {
  if (APath.empty()) return;
  try {
    TQueryHold hold;
    ExecPath(std::string("DELETE FROM Enable WHERE ") + TEnableTable::Path + " = :path", APath);
    Refresh(APath, true, "TStatusEnable.Delete");
  } catch (...) {
    TLog::AddCurrentException("TStatusEnable.Delete");
  }
}
