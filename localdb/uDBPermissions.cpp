// The folder permission cache (one row of sharing properties per service
// folder) and the queue of upload cancellations, both in "sync.db".
#include "foundation/uMyProcLinks.h"
#include "localdb/uDBQuery.h"
#include "records/uMyObjects.h"

using dbq::Params;

namespace {

using P = TFolderPermissionTable;

// The folder password is the service's secret and is never kept here: the
// column only says whether the folder has one.
constexpr const char* kPasswordSet = "*";
// Where an earlier release kept the password text; cleared on every write.
std::string OldFolderPasswordKey(int64_t folderId) { return "folder password " + std::to_string(folderId); }

// Share mode and access are stored as signed bytes: "not known" (255) is -1.
int StoredByte(uint8_t value) { return static_cast<int8_t>(value); }

}  // namespace

// Null means either that no row matches or that the read failed; the caller can't tell the two
// apart. The row must match the folder and the flag together, so a folder cached as shared with
// the user is not found when asked for with false. Columns are read by position from SELECT *, so
// positions 1 to 6 must keep their order in the table.
std::unique_ptr<TFolderProperties> TSQLiteDB::GetFolderProperties(int64_t FolderID, bool ACheckAsSharedWithMe) {
  try {
    TQueryLockGuard lock(tlFolderPermission);
    std::unique_ptr<TMurelSqlTable> row;
    const std::string sql = "SELECT * FROM " + std::string(TableName(tlFolderPermission)) + " WHERE " +
                            P::FolderID + " = ? AND " + P::SharedWithMe + " = ?";
    if (!SLDB(tlFolderPermission).ExecSQL(sql, Params(FolderID, ACheckAsSharedWithMe), row) || !row)
      return nullptr;
    auto props = std::make_unique<TFolderProperties>();
    props->FolderID = FolderID;
    // Undoes StoredByte: a stored -1 narrows back to 255, "not known", and values up to 127 come
    // back as they were.
    props->ShareMode = static_cast<uint8_t>(row->ReadInt(1));
    props->Access = static_cast<uint8_t>(row->ReadInt(2));
    // The marker, or a reference or text an earlier release wrote: all mean "set".
    props->HasPassword = !row->ReadStr(3).empty();
    props->SubDomain = row->ReadStr(4);
    props->SharedWithMe = dbq::ReadBool(*row, 5);
    props->HasInvites = dbq::ReadBool(*row, 6);
    return props;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetFolderProperties", &e, "", true);
    return nullptr;
  }
}

// Updates the folder's row or inserts one. The row is sought by FolderID alone, so a write with
// the other SharedWithMe value replaces the flag in the existing row, and GetFolderProperties then
// finds it only under the new value. The id comes from the argument, not from
// FolderProperties.FolderID.
bool TSQLiteDB::SetFolderProperties(int64_t FolderID, const TFolderProperties& FolderProperties) {
  try {
    const std::string table = TableName(tlFolderPermission);
    // Either the flag or a password text counts as "has a password"; the text itself is not bound
    // to any statement.
    const bool hasPassword = FolderProperties.HasPassword || !FolderProperties.Password.empty();
    // One value list serves both statements below. FolderID must stay last: it is the WHERE value
    // of the UPDATE and the last column of the INSERT.
    const TSqlParams values = Params(StoredByte(FolderProperties.ShareMode), StoredByte(FolderProperties.Access),
                                     std::string(hasPassword ? kPasswordSet : ""), FolderProperties.SubDomain,
                                     FolderProperties.SharedWithMe, FolderProperties.HasInvites, FolderID);
    bool oldSecret = false;
    bool done;
    {
      // The lookup and the write share one hold of the lock, because the choice between UPDATE and
      // INSERT rests on what the lookup found.
      TQueryLockGuard lock(tlFolderPermission);
      TMurelSqlBase& db = SLDB(tlFolderPermission);
      std::unique_ptr<TMurelSqlTable> row;
      const bool exists = db.ExecSQL("SELECT " + std::string(P::Password) + " FROM " + table + " WHERE " +
                                         P::FolderID + " = ?",
                                     Params(FolderID), row) &&
                          row;
      // An earlier release left the secret's key in the password column, for folder 42 the text
      // "folder password 42". It has to be read before the write below replaces it with the marker
      // or an empty string.
      oldSecret = exists && row->ReadStr(0) == OldFolderPasswordKey(FolderID);
      row.reset();
      if (exists)
        done = db.ExecSQL("UPDATE " + table + " SET " + P::ShareMode + " = ?, " + P::Access + " = ?, " +
                              P::Password + " = ?, " + P::Subdomain + " = ?, " + P::SharedWithMe + " = ?, " +
                              P::HasInvites + " = ? WHERE " + P::FolderID + " = ?",
                          values);
      else
        done = db.ExecSQL("INSERT INTO " + table + " (" + P::ShareMode + ", " + P::Access + ", " + P::Password +
                              ", " + P::Subdomain + ", " + P::SharedWithMe + ", " + P::HasInvites + ", " +
                              P::FolderID + ") VALUES (" + dbq::Placeholders(values.size()) + ")",
                          values);
    }
    // Only a row an earlier release wrote has a secret to clear; the store is
    // reached outside the query lock, as it may talk to another process.
    if (oldSecret) TMyProcLinks::DeleteStoredSecret(OldFolderPasswordKey(FolderID));
    // Tells only how the row write went; the clearing of the old secret does not enter into it.
    return done;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SetFolderProperties", &e, "", true);
    return false;
  }
}

// There is no try block here, so an exception goes to the caller instead of the log.
// GetCancelQueue reads this table by position, the id first and the name second.
bool TSQLiteDB::AddCancelQueueItem(int64_t FileID, const std::string& FileName) {
  TQueryLockGuard lock(tlCancelQueue);
  return SLDB(tlCancelQueue)
      .ExecSQL("INSERT INTO " + std::string(TableName(tlCancelQueue)) + " (" + TCancelQueueTable::FileID + ", " +
                   TCancelQueueTable::Name + ") VALUES (?, ?)",
               Params(FileID, FileName));
}

// Deletes by id alone, so all entries queued for the file go, whatever name they carry.
bool TSQLiteDB::DeleteCancelQueueItems(int64_t FileID) {
  TQueryLockGuard lock(tlCancelQueue);
  return SLDB(tlCancelQueue)
      .ExecSQL("DELETE FROM " + std::string(TableName(tlCancelQueue)) + " WHERE " + TCancelQueueTable::FileID +
                   " = ?",
               Params(FileID));
}

// OR IGNORE turns a clash with a uniqueness rule of the table into a skipped insert instead of an
// error. This queue shares the lock and the connection of the cancel queue.
bool TSQLiteDB::AddDownloadFinishedItem(int64_t Id) {
  TQueryLockGuard lock(tlCancelQueue);
  return SLDB(tlCancelQueue).ExecSQL("INSERT OR IGNORE INTO DownloadFinishedQueue (DFQ_ID) VALUES (?)", Params(Id));
}

bool TSQLiteDB::DeleteDownloadFinishedItem(int64_t Id) {
  TQueryLockGuard lock(tlCancelQueue);
  return SLDB(tlCancelQueue).ExecSQL("DELETE FROM DownloadFinishedQueue WHERE DFQ_ID = ?", Params(Id));
}

// An empty result stands for an empty queue as well as for a failed query. If reading throws
// midway, the ids collected so far are still returned.
std::vector<int64_t> TSQLiteDB::GetDownloadFinishedQueue() {
  std::vector<int64_t> result;
  try {
    TQueryLockGuard lock(tlCancelQueue);
    std::unique_ptr<TMurelSqlTable> row;
    if (!SLDB(tlCancelQueue).ExecSQL("SELECT DFQ_ID FROM DownloadFinishedQueue ORDER BY rowid", row) || !row)
      return result;
    // A successful query hands over its row already on the first record, so the body must run
    // before NextRecord is called.
    do {
      result.push_back(row->ReadInt64(0));
    } while (row->NextRecord());
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetDownloadFinishedQueue", &e, "", true);
  }
  return result;
}

// Replaces the whole stored check of one item in a single transaction. A marker row with item id 0
// goes in before the items, so a check without items can be told from no check: GetDeletionCheck
// gives true and an empty list for the first, false for the second. Items must therefore not have
// id 0 themselves, or they would be skipped on reading.
bool TSQLiteDB::SetDeletionCheck(int64_t Id, bool IsFile, const std::vector<TDeletionCheckItem>& Items) {
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    TMurelSqlBase& db = SLDB(tlDeleteQueue);
    // Begun outside the inner try, so that a failure to begin does not lead to cancelling a
    // transaction that was not started.
    BeginTransaction(tlDeleteQueue);
    bool ok = false;
    try {
      const std::string insert =
          "INSERT INTO DeletionCheck (DC_ID, DC_IsFile, DC_ItemID, DC_ItemIsFile, DC_ParentID, DC_MD5, DC_Opened, "
          "DC_HistoryFolder, DC_HistoryFrom) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
      ok = db.ExecSQL("DELETE FROM DeletionCheck WHERE DC_ID = ? AND DC_IsFile = ?", Params(Id, IsFile ? 1 : 0)) &&
           db.ExecSQL(insert, Params(Id, IsFile ? 1 : 0, int64_t{0}, 0, int64_t{0}, std::string(), 0, int64_t{0},
                                     int64_t{-1}));
      // The first failed insert ends the loop with ok false. The transaction is then cancelled,
      // which also takes back the DELETE, so the earlier check stays.
      for (size_t i = 0; ok && i < Items.size(); ++i) {
        const TDeletionCheckItem& x = Items[i];
        ok = db.ExecSQL(insert, Params(Id, IsFile ? 1 : 0, x.Id, x.IsFile ? 1 : 0, x.ParentId, x.Md5,
                                       x.Opened ? 1 : 0, x.HistoryFolder, x.HistoryFrom));
      }
    } catch (...) {
      CancelTransaction(tlDeleteQueue);
      throw;
    }
    if (ok)
      EndTransaction(tlDeleteQueue);
    else
      CancelTransaction(tlDeleteQueue);
    return ok;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SetDeletionCheck", &e, "", true);
    return false;
  }
}

// Items is emptied at the start and again after an exception, so a false result comes with an
// empty list and not with part of a check.
bool TSQLiteDB::GetDeletionCheck(int64_t Id, bool IsFile, std::vector<TDeletionCheckItem>& Items) {
  Items.clear();
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    std::unique_ptr<TMurelSqlTable> row;
    if (!SLDB(tlDeleteQueue)
             .ExecSQL("SELECT DC_ItemID, DC_ItemIsFile, DC_ParentID, DC_MD5, DC_Opened, DC_HistoryFolder, "
                      "DC_HistoryFrom FROM DeletionCheck WHERE DC_ID = ? AND DC_IsFile = ? ORDER BY rowid",
                      Params(Id, IsFile ? 1 : 0), row) ||
        !row)
      return false;
    do {
      TDeletionCheckItem x;
      x.Id = row->ReadInt64(0);
      // Skips the marker row. In a do-while loop, continue goes to the condition, so NextRecord
      // still moves on.
      if (x.Id == 0) continue;
      x.IsFile = row->ReadInt64(1) != 0;
      x.ParentId = row->ReadInt64(2);
      x.Md5 = row->ReadStr(3);
      x.Opened = row->ReadInt64(4) != 0;
      x.HistoryFolder = row->ReadInt64(5);
      x.HistoryFrom = row->ReadInt64(6);
      Items.push_back(std::move(x));
    } while (row->NextRecord());
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetDeletionCheck", &e, "", true);
    Items.clear();
    return false;
  }
}

// Removes the marker together with the items, so GetDeletionCheck gives false afterwards. A
// withdrawn upload under the same id stays, as its kind is 2 and only 0 or 1 is bound here.
bool TSQLiteDB::DeleteDeletionCheck(int64_t Id, bool IsFile) {
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    return SLDB(tlDeleteQueue)
        .ExecSQL("DELETE FROM DeletionCheck WHERE DC_ID = ? AND DC_IsFile = ?", Params(Id, IsFile ? 1 : 0));
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DeleteDeletionCheck", &e, "", true);
    return false;
  }
}

// Takes one item out of whichever checks hold it. Their marker rows stay, so a check that loses
// its last item still exists, with an empty list. ItemId must not be 0: with ItemIsFile false it
// would match the markers themselves.
bool TSQLiteDB::DropFromDeletionChecks(int64_t ItemId, bool ItemIsFile) {
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    return SLDB(tlDeleteQueue)
        .ExecSQL("DELETE FROM DeletionCheck WHERE DC_ItemID = ? AND DC_ItemIsFile = ?",
                 Params(ItemId, ItemIsFile ? 1 : 0));
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DropFromDeletionChecks", &e, "", true);
    return false;
  }
}

namespace {
// Deletion checks bind only 0 or 1 in these columns, so the value 2 lets both uses share the table
// without meeting in a query, even under the same id.
constexpr int kWithdrawnKind = 2;  // DC_IsFile and DC_ItemIsFile of a withdrawn upload's row
}  // namespace

// Keeps one row per upload by deleting the old one first; the insert runs only if that succeeded.
// The upload's id fills both DC_ID and DC_ItemID. IsFile and Opened of x are not stored.
bool TSQLiteDB::SetWithdrawnUpload(const TDeletionCheckItem& x) {
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    TMurelSqlBase& db = SLDB(tlDeleteQueue);
    return db.ExecSQL("DELETE FROM DeletionCheck WHERE DC_ID = ? AND DC_IsFile = ?", Params(x.Id, kWithdrawnKind)) &&
           db.ExecSQL("INSERT INTO DeletionCheck (DC_ID, DC_IsFile, DC_ItemID, DC_ItemIsFile, DC_ParentID, DC_MD5, "
                      "DC_Opened, DC_HistoryFolder, DC_HistoryFrom) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      Params(x.Id, kWithdrawnKind, x.Id, kWithdrawnKind, x.ParentId, x.Md5, 0, x.HistoryFolder,
                             x.HistoryFrom));
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SetWithdrawnUpload", &e, "", true);
    return false;
  }
}

// Id 0 asks for all withdrawn uploads, another value for that one only. After an exception the
// list is emptied, whereas GetCancelQueue keeps what it has read.
std::vector<TSQLiteDB::TDeletionCheckItem> TSQLiteDB::GetWithdrawnUploads(int64_t Id) {
  std::vector<TDeletionCheckItem> items;
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    std::unique_ptr<TMurelSqlTable> row;
    const std::string select =
        "SELECT DC_ID, DC_ParentID, DC_MD5, DC_HistoryFolder, DC_HistoryFrom FROM DeletionCheck WHERE DC_IsFile = ?";
    const bool read = Id == 0 ? SLDB(tlDeleteQueue).ExecSQL(select, Params(kWithdrawnKind), row)
                              : SLDB(tlDeleteQueue).ExecSQL(select + " AND DC_ID = ?", Params(kWithdrawnKind, Id), row);
    if (!read || !row) return items;
    do {
      TDeletionCheckItem x;
      x.Id = row->ReadInt64(0);
      // Set by hand, because the column holds the kind 2 and not a file flag.
      x.IsFile = true;
      x.ParentId = row->ReadInt64(1);
      x.Md5 = row->ReadStr(2);
      x.HistoryFolder = row->ReadInt64(3);
      x.HistoryFrom = row->ReadInt64(4);
      items.push_back(std::move(x));
    } while (row->NextRecord());
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetWithdrawnUploads", &e, "", true);
    items.clear();
  }
  return items;
}

// Matches the kind as well as the id, so the deletion checks of an item with the same id are kept.
bool TSQLiteDB::ForgetWithdrawnUpload(int64_t Id) {
  try {
    TQueryLockGuard lock(tlDeleteQueue);
    return SLDB(tlDeleteQueue)
        .ExecSQL("DELETE FROM DeletionCheck WHERE DC_ID = ? AND DC_IsFile = ?", Params(Id, kWithdrawnKind));
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.ForgetWithdrawnUpload", &e, "", true);
    return false;
  }
}

// The result is null, not an empty list, when the queue has no entries or the query fails, so
// callers must test the pointer first.
std::unique_ptr<std::vector<RCancelQueueItem>> TSQLiteDB::GetCancelQueue() {
  std::unique_ptr<std::vector<RCancelQueueItem>> result;
  try {
    TQueryLockGuard lock(tlCancelQueue);
    std::unique_ptr<TMurelSqlTable> row;
    if (!SLDB(tlCancelQueue).ExecSQL("SELECT * FROM " + std::string(TableName(tlCancelQueue)), row) || !row)
      return result;
    result = std::make_unique<std::vector<RCancelQueueItem>>();
    do {
      result->push_back(RCancelQueueItem{row->ReadInt64(0), row->ReadStr(1)});
    } while (row->NextRecord());
  } catch (const std::exception& e) {
    // The entries read so far are still worth cancelling.
    TLog::AddException("TSQLiteDB.GetCancelQueue", &e, "", true);
  }
  return result;
}
