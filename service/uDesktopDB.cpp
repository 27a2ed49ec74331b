// The application state's handling of the account's local database: the
// start-up check and upgrade, the reset, and the tables rebuilt at each start.
#include <filesystem>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "foundation/uObjects.h"
#include "service/uDesktop.h"
#include "texts/uTranslation.h"

namespace {

constexpr const char* DBFileName = "sync.db";
constexpr int SqliteCorrupt = 11;

std::string DBPath(const TDesktop& d) { return d.Path.myUserDir + "/" + DBFileName; }

bool DBFileExists(const TDesktop& d) {
  std::error_code ec;
  return std::filesystem::exists(DBPath(d), ec);
}

// The files a database of an older format or a replaced one leaves beside
// it. A journal left from the thrown-away file would be played into the new
// one when it is opened.
void DeleteOldDBFiles(const TDesktop& d) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(DBPath(d) + suffix, ec);
    if (ec) TLog::AddText("Can't delete " + DBPath(d) + suffix + ": " + ec.message(), "TSQLiteDB.DeleteOldDBFiles");
  }
}

// A database that fails a check is replaced only when it is shown to be
// damaged; one that is merely busy or locked keeps the user's data.
[[noreturn]] void RaiseKeepDB(const std::string& why) {
  throw TDBException("The local database cannot be used now", why);
}

}  // namespace

TProgramVersion TDesktop::GetDBVersion() {
  TProgramVersion result = TMyProc::GetCleanVersion();
  try {
    if (!DBFileExists(*this)) return result;
    TSQLiteDB& db = DB();
    // The configuration table must answer; "no version" is only believed
    // from a database that could be read.
    const std::string table = TableName(tlConfig);
    if (db.SLDB(tlConfig).ExecInt(std::string("SELECT COUNT(*) FROM ") + table) < 0)
      RaiseKeepDB("configuration unreadable");
    result = db.GetConfigValue("version");
  } catch (...) {
    TLog::AddCurrentException("TDesktop.GetDBVersion");
    throw;
  }
  return result;
}

bool TDesktop::ConvertDB(const TProgramVersion& version) {
  try {
    if (TMyProc::IsVersionEqual(version, TMyProc::GetCleanVersion(), false)) {
      ResetDB();
      // The state files of releases that kept no database.
      std::error_code ec;
      if (std::filesystem::exists(TMyProc::ToPath(Path.myUserDir, "sync.xml"), ec)) {
        if (IEngineCalls* engine = ModelServices().Engine) {
          engine->ConvertOldStateFiles(Path.myUserDir);
        } else {
          const TSyncException missing("No synchronisation engine to convert the old state files");
          TLog::AddException("TDesktop.ConvertDB", &missing);
        }
      }
      return true;
    }
    return DB().UpdateDB(version);
  } catch (...) {
    TLog::AddCurrentException("TDesktop.ConvertDB");
    return false;
  }
}

void TDesktop::CheckDB() {
  try {
    InitGlobalDB(DBPath(*this));
    TSQLiteDB& db = DB();
    if (!DBFileExists(*this)) {
      ResetDB();
      return;
    }
    bool usable = false;
    try {
      usable = db.CheckTables(TTableSet{tlConfig});
    } catch (const TDBException&) {
      // A file that does not even open is judged below like a failed check.
      TLog::AddCurrentException("TDesktop.CheckDB", "open");
    }
    if (!usable) {
      if (!db.IsConfirmedCorruption(SqliteCorrupt)) RaiseKeepDB("check of the configuration failed");
      ResetDB();
      return;
    }
    const TProgramVersion version = GetDBVersion();
    const TProgramVersion v107 = TMyProc::StrToVersion("107", false);
    const TProgramVersion v109 = TMyProc::StrToVersion("109", false);
    if (TMyProc::IsVersionEqual(version, v107, true) && TMyProc::IsVersionEqual(version, v109, true)) {
      if (IAccountCalls* account = ModelServices().Account) account->RequestReanalysis();
    }
    if (!ConvertDB(version)) {
      if (!db.IsConfirmedCorruption(SqliteCorrupt)) RaiseKeepDB("upgrade failed");
      ResetDB();
    }
  } catch (...) {
    TLog::AddCurrentException("TDesktop.CheckDB");
    throw;
  }
}

void TDesktop::ResetDB() {
  try {
    DBResetAll();
    const std::string path = DBPath(*this);
    for (;;) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      if (!ec) break;
      auto t = Translation();
      const std::string text =
          FormatText(t ? t->SyncTranslation.mesBox5_ : std::string(), {DBFileName, t ? t->Common.OK : "OK"});
      if (TMyProc::MessageBox(text, "Brelvo", mtWarning, {mbOK, mbCancel}, true,
                              "58F914A0-AEB3-48DA-A58F-B23724414E30") != mrOk)
        throw TDBException(FormatText(t ? t->Errors.unableToUpdate : std::string("Unable to update '%s'"),
                                      {DBFileName}));
    }
    DeleteOldDBFiles(*this);
    InitGlobalDB(path);
    TSQLiteDB& db = DB();
    db.CreateDB();
    if (!db.SetConfigValue("version", TMyProc::VersionToStr(Version, false, true, false))) {
      auto t = Translation();
      throw TDBException(t ? t->Errors.saveToDBs : std::string("Unable to save items to DB"));
    }
  } catch (...) {
    TLog::AddCurrentException("TDesktop.ResetDB");
    throw;
  }
}

void TDesktop::ClearTables() {
  try {
    TSQLiteDB& db = DB();
    db.ClearTable(tlSTask, 0);
    db.ClearTable(tlDTask, 0);
    const bool allSynced = OnClearSFolderCaches ? OnClearSFolderCaches() : true;
    db.ClearTable(tlSegmentOk, 0);
    db.CreateSyncQueueTable();
    db.ClearTable(tlSyncQueue, 0);
    db.ClearTable(tlHistoryItem, 0);
    // An unfinished upload resumes into its granted slot after the restart.
    if (allSynced) db.ClearFileInfos();
    db.ClearTable(tlFolderPermission, 0);
    db.StopDTasks();
  } catch (...) {
    TLog::AddCurrentException("TDesktop.ClearTables");
  }
}
