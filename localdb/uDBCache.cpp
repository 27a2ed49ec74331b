// The account item caches of "sync.db" (Files, Favourites, Recycled, Searched
// and GetDirItems): listings and lookups for the views and the listing
// workers, local changes that follow the user's actions on the service, and
// the preview data kept in an item's row.
//
// Reads run on the connection lock alone; GetSiteDirItems and the
// transactions also hold the query lock (taken before the transaction
// begins, so that the order query lock, connection lock holds).
#include "foundation/uFileType.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "localdb/uDBQuery.h"
#include "records/uMyItem.h"
#include "platform/Stream.h"
#include "records/uSyncTask.h"

using dbq::IsItemCache;
using dbq::Params;

namespace {

using M = TMyItemsTable;

// The tables that follow an item's changes, in the order they are worked.
constexpr TTableList StoredTables[] = {tlFiles, tlFavourites, tlRecycled, tlGetDirItems};

std::string Table(TTableList kind) { return TableName(kind); }

// The value goes in without a name, so calls must follow the order of the "?" markers in the SQL
// text.
void AddParam(TSqlParams& params, TSqlValue value) { params.push_back(TSqlParam{std::string(), std::move(value)}); }

// Every row of the statement as an item added to `list`; rows that do not
// make an item are skipped. Failures raise.
void ReadItems(TSQLiteDB& db, TTableList kind, const std::string& sql, const TSqlParams& params, bool search,
               TMyList<TMyItem>& list) {
  std::unique_ptr<TMurelSqlTable> row;
  // A false result or a null row leaves `list` as it was. Otherwise `row` already stands on its
  // first record, which is why the loop below reads before it calls NextRecord.
  if (!db.SLDB(kind).ExecSQL(sql, params, row) || !row) return;
  do {
    if (auto item = TSQLiteDB::CreateMyItem(*row, search)) list.Add(std::move(item));
  } while (row->NextRecord());
}

// The file kind of every file item from its extension; folders keep theirs.
void SetFileTypes(TMyList<TMyItem>& list) {
  // File types are an extra to a listing: an exception is logged here and goes no further, so the
  // caller still gets its items, some perhaps without a type.
  try {
    auto types = FileTypes();
    if (!types) return;
    for (TMyItem* item : list.Snapshot())
      if (item && item->isFile) item->fileType = &types->GetTypeByExt(TMyProc::ExtractFileExt(item->name));
  } catch (const std::exception& e) {
    TLog::AddText(std::string("SetFileTypes: ") + e.what());
  }
}

// Runs `work` in one transaction on "sync.db" that is committed in every
// case: what was done before a failure stays. An exception is logged under
// "TSQLiteDB.<place>" and gives false.
template <class F>
bool CommittedTransaction(TSQLiteDB& db, const char* place, F work) {
  try {
    // The guard is declared ahead of BeginTransaction and outlives both EndTransaction calls, so
    // the query lock covers the whole transaction. The tables share one database, hence tlFiles
    // stands for all of them here.
    TQueryLockGuard lock(tlFiles);
    db.BeginTransaction(tlFiles);
    bool ok;
    try {
      // A false from `work` does not roll back; it is just passed on after the commit. Callers
      // therefore have to read false as "partly done", not as "nothing changed".
      ok = work();
    } catch (...) {
      // The transaction must be closed before the exception leaves, or it would stay open on the
      // shared connection. The rethrow then reaches the outer handler, which logs it and returns
      // false.
      db.EndTransaction(tlFiles);
      throw;
    }
    db.EndTransaction(tlFiles);
    return ok;
  } catch (const std::exception& e) {
    TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", true);
    return false;
  }
}

// One column of the item's rows in every stored table; single failures are
// left to the binding's log.
bool SetColumnEverywhere(TSQLiteDB& db, const TMyItem& item, const char* column, const std::string& value,
                         const char* place) {
  // `column` becomes part of the SQL text and must be one of the table's column constants, while
  // the value is bound. Id and file flag together pick the row. The result of each update is
  // dropped, so true means that no exception came, not that a row was changed; an exception skips
  // the remaining tables.
  return CommittedTransaction(db, place, [&] {
    for (TTableList kind : StoredTables)
      db.SLDB(kind).ExecSQL("UPDATE " + Table(kind) + " SET " + column + " = ? WHERE " + M::ID + " = ? AND " +
                                M::IsFile + " = ?",
                            Params(value, item.id, item.isFile));
    return true;
  });
}

// Maps a field to its column; null for any other value, which AddMyItemStrField turns into a false
// result before any SQL is built.
const char* StrFieldColumn(TMyItemStrField field) {
  switch (field) {
    case misDirectLink: return M::DirectLink;
    case misPreviewLink: return M::PreviewLink;
    case misDownloadLink: return M::DownloadLink;
  }
  return nullptr;
}

}  // namespace

// ---- Listings and lookups ----------------------------------------------------

TTableList TSQLiteDB::GetDirTable(int64_t ADirID) {
  // The ids -4, -3 and -2 stand for views with a table of their own. Other values, such as 0 or
  // -1, fall through to Files like ordinary folder ids.
  switch (static_cast<int32_t>(ADirID)) {
    case -4: return tlSearched;
    case -3: return tlFavourites;
    case -2: return tlRecycled;
    default: return tlFiles;
  }
}

// Takes one of two routes: a synced folder is listed from the sync tasks, any other from the item
// cache that GetDirTable picks. The list is null after a false result. Id -4 leads to tlSearched,
// which GetMyItems refuses, so search results have to come through GetSearchItems.
bool TSQLiteDB::GetDirItems(int64_t ADirID, bool ADirSynced, std::unique_ptr<TMyList<TMyItem>>& AItems) {
  AItems.reset();
  try {
    if (ADirSynced) {
      // The engine's folder task and its direct children, as stored.
      std::unique_ptr<TSyncTask> task = GetSTaskById(0, ADirID, false);
      // An unknown folder gives false and a null list, whereas a known task without a sync folder
      // gives true and an empty list.
      if (!task) return false;
      AItems = std::make_unique<TMyList<TMyItem>>();
      if (task->SFolder_id != 0)
        for (auto& sub : GetSTasksEx(task->SFolder_id, 0, SetOf({stpParentId}), task->id, 0, false, 0, 0))
          AItems->Add(std::move(sub));
      return true;
    }
    const TTableList kind = GetDirTable(ADirID);
    if (!GetMyItems(kind, ADirID, AItems, false)) return false;
    SetFileTypes(*AItems);
    // This changes the stored rows, not the items in the list, so the caller still sees which ones
    // were highlighted. The result is ignored because the listing is complete by now.
    ClearMyItemsHighlighting(kind, AItems.get());
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetDirItems", &e, "", true);
    AItems.reset();
    return false;
  }
}

bool TSQLiteDB::GetMyItems(TTableList ATable, int64_t AFolderID, std::unique_ptr<TMyList<TMyItem>>& AItems,
                           bool ASubDirsOnly) {
  // Leaves before the list is touched, so `AItems` keeps what the caller had in it; the failures
  // further down reset it instead.
  if (ATable == tlSearched) return false;
  try {
    AItems = std::make_unique<TMyList<TMyItem>>();
    // Thrown inside the try block so that a wrong table is logged and the half-made list dropped
    // by the handler below.
    if (!IsItemCache(ATable)) throw TDBException("Not an item cache: " + std::to_string(ATable));
    std::string cond;
    TSqlParams params;
    // Favourites and Recycled are flat views: the folder id and `ASubDirsOnly` have no effect on
    // them.
    if (ATable == tlFavourites) {
      cond = std::string(M::Removed) + " = ?";
      AddParam(params, false);
    } else if (ATable == tlRecycled) {
      // Tested as "not false" rather than "equal to true", so any other non-null value counts as
      // removed. A NULL in the column matches neither this test nor the "= ?" of the other
      // branches.
      cond = std::string(M::Removed) + " <> ?";
      AddParam(params, false);
    } else {
      // Values are added in step with the markers. For folder 7 with `ASubDirsOnly` the condition
      // has three markers, for parent, removed and file flag, bound to 7, false, false.
      cond = std::string("(") + M::ParentID + " = ? AND " + M::Removed + " = ?";
      AddParam(params, AFolderID);
      AddParam(params, false);
      if (ASubDirsOnly) {
        cond += std::string(" AND ") + M::IsFile + " = ?";
        AddParam(params, false);
      }
      cond += ")";
    }
    // A folder without rows ends as an empty list and true, so callers can tell it from a failure,
    // which gives null.
    ReadItems(*this, ATable, "SELECT * FROM " + Table(ATable) + " WHERE " + cond + " ORDER BY " + M::ID + " ASC",
              params, false, *AItems);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetMyItems", &e, "", true);
    AItems.reset();
    return false;
  }
}

// A page without rows also gives true with an empty list; SearchPageExists tells whether anything
// is stored for it.
bool TSQLiteDB::GetSearchItems(int ASearchPage, std::unique_ptr<TMyList<TMyItem>>& AItems) {
  try {
    AItems = std::make_unique<TMyList<TMyItem>>();
    // Pages are stored as text.
    ReadItems(*this, tlSearched, "SELECT * FROM " + Table(tlSearched) + " WHERE " + M::PageNum_SRCH + " = ?",
              Params(std::to_string(ASearchPage)), true, *AItems);
    SetFileTypes(*AItems);
    ClearMyItemsHighlighting(tlSearched, AItems.get());
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetSearchItems", &e, "", true);
    AItems.reset();
    return false;
  }
}

bool TSQLiteDB::SearchPageExists(int APage) {
  try {
    // False covers both a count of zero and a failed query; the exception is only visible in the
    // log.
    return SLDB(tlSearched).ExecInt("SELECT Count(*) FROM " + Table(tlSearched) + " WHERE " + M::PageNum_SRCH +
                                        " = ?;",
                                    Params(std::to_string(APage))) > 0;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SearchPageExists", &e, "", true);
    return false;
  }
}

namespace {

// The first row of an item lookup as a plain item; none without a row.
std::unique_ptr<TMyItem> ReadFirstItem(TSQLiteDB& db, TTableList kind, const std::string& cond, TSqlParams params,
                                       bool isFile, int64_t folderId) {
  // Raises instead of returning null, so callers need a try block of their own; GetMyItemByID and
  // GetMyItemByName both have one.
  if (!IsItemCache(kind)) throw TDBException("Not an item cache: " + std::to_string(kind));
  std::string sql = "SELECT * FROM " + Table(kind) + " WHERE " + cond + " AND " + M::IsFile + " = ?";
  // `params` comes in with the values for `cond`, so the file flag must follow them and the folder
  // id must come last. A lookup by name for "a.txt" as a file in folder 12 binds "A.TXT", true,
  // 12.
  AddParam(params, isFile);
  // Zero or a negative folder id means no restriction: the item is then looked for under any
  // parent.
  if (folderId > 0) {
    sql += std::string(" AND ") + M::ParentID + " = ?";
    AddParam(params, folderId);
  }
  std::unique_ptr<TMurelSqlTable> row;
  // The query has no ORDER BY, so if several rows match, as the same name in different folders
  // can, which one comes first is not defined.
  if (!db.SLDB(kind).ExecSQL(sql, params, row) || !row) return nullptr;
  return TSQLiteDB::CreateMyItem(*row, false);
}

}  // namespace

bool TSQLiteDB::GetMyItemByID(TTableList ATable, int64_t AID, bool AIsFile, std::unique_ptr<TMyItem>& AItem,
                              int64_t AFolderID) {
  // Cleared at once, so a miss leaves null here. GetMyItemByName differs: on a miss it keeps the
  // caller's item and resets it only after an exception.
  AItem.reset();
  try {
    AItem = ReadFirstItem(*this, ATable, std::string(M::ID) + " = ?", Params(AID), AIsFile, AFolderID);
    return AItem != nullptr;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetMyItemByID", &e, "", true);
    AItem.reset();
    return false;
  }
}

bool TSQLiteDB::GetMyItemByName(TTableList ATable, const std::string& AName, bool AIsFile,
                                std::unique_ptr<TMyItem>& AItem, int64_t AFolderID) {
  try {
    // Both sides are uppercased to ignore case, the column by the database and the argument by
    // Utf8UpperCase; a name is found only where the two agree.
    auto found = ReadFirstItem(*this, ATable, std::string("UPPER(") + M::Name + ") = ?",
                               Params(Utf8UpperCase(AName)), AIsFile, AFolderID);
    if (!found) return false;
    AItem = std::move(found);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetMyItemByName", &e, "", true);
    AItem.reset();
    return false;
  }
}

bool TSQLiteDB::GetSiteDirItems(int64_t ADirID, std::unique_ptr<TMyList<TMyItem>>& AItems) {
  AItems.reset();
  const std::string sql = "SELECT * FROM " + Table(tlGetDirItems) + " WHERE " + M::ParentID + " = ?";
  try {
    // Held until the last row is read, so code that takes the same query lock cannot change the
    // table halfway through the listing.
    TQueryLockGuard lock(tlGetDirItems);
    std::unique_ptr<TMurelSqlTable> row;
    // A folder with no rows gives false and a null list, unlike GetMyItems, which reports it as
    // true with an empty list. Removed rows are not filtered out here.
    if (!SLDB(tlGetDirItems).ExecSQL(sql, Params(ADirID), row) || !row) return false;
    AItems = std::make_unique<TMyList<TMyItem>>();
    do {
      if (auto item = CreateMyItem(*row, false)) AItems->Add(std::move(item));
    } while (row->NextRecord());
    return true;
  } catch (const std::exception& e) {
    // The items read so far stay with the caller.
    TLog::AddException("TSQLiteDB.GetSiteDirItems", &e, "", true);
    return false;
  }
}

std::unordered_set<int64_t> TSQLiteDB::GetSiteDirItemsParents() {
  std::unordered_set<int64_t> parents;
  // There is no try block in this method: exceptions reach the caller, while a statement that
  // gives false or no row yields an empty set.
  TQueryLockGuard lock(tlGetDirItems);
  std::unique_ptr<TMurelSqlTable> row;
  if (!SLDB(tlGetDirItems).ExecSQL("SELECT DISTINCT " + std::string(M::ParentID) + " FROM " + Table(tlGetDirItems), {},
                                   row) ||
      !row)
    return parents;
  do {
    parents.insert(row->ReadInt64(0));
  } while (row->NextRecord());
  return parents;
}

void TSQLiteDB::AddSiteDirItems(int64_t ADirID, TMyList<TMyItem>* AItems) {
  (void)ADirID;  // each item carries its own parent
  // The result is dropped, so a caller does not learn of a failure from here.
  AddMyItems(tlGetDirItems, AItems);
}

void TSQLiteDB::ClearSiteDirItems() { ClearTable(tlGetDirItems, 0); }

// Resets the stored flag of the highlighted items in `AItems` and leaves the objects themselves
// unchanged. A list without any gives true without opening a transaction, which spares plain
// listings a write.
bool TSQLiteDB::ClearMyItemsHighlighting(TTableList ATable, TMyList<TMyItem>* AItems) {
  if (!AItems) return false;
  std::vector<TMyItem*> lit;
  for (TMyItem* item : AItems->Snapshot())
    if (item && item->Highlighted) lit.push_back(item);
  if (lit.empty()) return true;
  bool ok = true;
  const std::string sql =
      "UPDATE " + Table(ATable) + " SET " + M::Highlighted + " = ? WHERE " + M::ID + " = ? AND " + M::IsFile + " = ?";
  return CommittedTransaction(*this, "ClearMyItemsHighlighting", [&] {
           // The first failed update ends the loop, but the rows done before it stay committed;
           // their flags are off although the result is false.
           for (TMyItem* item : lit)
             if (!(ok = SLDB(ATable).ExecSQL(sql, Params(false, item->id, item->isFile)))) break;
           return ok;
         }) &&
         ok;
}

// ---- Changes ----------------------------------------------------------------------

bool TSQLiteDB::AddMyItems(TTableList ATable, TMyList<TMyItem>* AItems) {
  if (!AItems || ATable == tlSearched || !IsItemCache(ATable)) return false;
  // The snapshot holds plain pointers, so the list must keep its items alive until the transaction
  // is over.
  const std::vector<TMyItem*> items = AItems->Snapshot();
  // AddItem's result is not looked at: true means that the loop ran through without an exception.
  // One that is raised ends the loop, and the items added before it remain.
  return CommittedTransaction(*this, "AddMyItems", [&] {
    for (TMyItem* item : items)
      if (item) AddItem(ATable, *item);
    return true;
  });
}

bool TSQLiteDB::UpdateMyItemInfo(const TMyItem& AItem) {
  return CommittedTransaction(*this, "UpdateMyItemInfo", [&] {
    // GetDirItems is left out here, in contrast to StoredTables, so its rows keep their old data
    // after this call.
    for (TTableList kind : {tlFiles, tlFavourites, tlRecycled}) UpdateItem(kind, AItem);
    return true;
  });
}

bool TSQLiteDB::AddMyItemStrField(const TMyItem* AItem, TMyItemStrField AField, const std::string& AValue) {
  const char* column = StrFieldColumn(AField);
  if (!AItem || !column) return false;
  return SetColumnEverywhere(*this, *AItem, column, AValue, "AddMyItemStrField");
}

bool TSQLiteDB::AddMyItemDirectLink(const TMyItem* AItem, const std::string& ADirectLink) {
  return AddMyItemStrField(AItem, misDirectLink, ADirectLink);
}

bool TSQLiteDB::AddMyItemPreviewLink(const TMyItem* AItem, const std::string& APreviewLink) {
  return AddMyItemStrField(AItem, misPreviewLink, APreviewLink);
}

bool TSQLiteDB::AddMyItemDownloadLink(const TMyItem* AItem, const std::string& ADownloadLink) {
  return AddMyItemStrField(AItem, misDownloadLink, ADownloadLink);
}

bool TSQLiteDB::RenameMyItem(const TMyItem* AItem, const std::string& ANewName) {
  if (!AItem) return false;
  // The name is changed in place in the four stored tables. Searched is not among them, so stored
  // search pages go on showing the old name.
  return SetColumnEverywhere(*this, *AItem, M::Name, ANewName, "RenameMyItem");
}

bool TSQLiteDB::SetFileShared(const TMyItem* AItem, bool AShared) {
  if (!AItem) return false;
  // The flag is written to Files alone; copies of the item in the other caches keep theirs.
  return dbq::Exec(*this, tlFiles,
                   "UPDATE " + Table(tlFiles) + " SET " + M::Shared + " = ? WHERE " + M::ID + " = ? AND " +
                       M::IsFile + " = ?",
                   Params(AShared, AItem->id, AItem->isFile), "SetFileShared");
}

// Takes no query lock and opens no transaction, so the batch versions can call it inside theirs.
// It also turns exceptions into false, which lets their loops go on to the next row.
bool TSQLiteDB::DeleteMyItemFinal(TTableList ATable, int64_t AID, bool AIsFile) {
  try {
    if (!IsItemCache(ATable)) return false;
    return SLDB(ATable).ExecSQL(
        "DELETE FROM " + Table(ATable) + " WHERE " + M::ID + " = ? AND " + M::IsFile + " = ?", Params(AID, AIsFile));
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DeleteMyItemFinal", &e, "", true);
    return false;
  }
}

bool TSQLiteDB::DeleteMyItemFinal(int64_t AID, bool AIsFile) {
  return CommittedTransaction(*this, "DeleteMyItemFinal2", [&] {
    bool ok = true;
    // The delete stands left of `&& ok` so that it runs even after an earlier failure. If
    // Favourites fails, Recycled and GetDirItems are still worked, and the result is false.
    for (TTableList kind : StoredTables) ok = DeleteMyItemFinal(kind, AID, AIsFile) && ok;
    return ok;
  });
}

bool TSQLiteDB::DeleteMyItemsFinal(TTableList ATable, TMyList<TMyItem>* AItems) {
  if (!AItems) return false;
  const std::vector<TMyItem*> items = AItems->Snapshot();
  return CommittedTransaction(*this, "DeleteMyItemsFinal", [&] {
    bool ok = true;
    for (TMyItem* item : items)
      if (item) ok = DeleteMyItemFinal(ATable, item->id, item->isFile) && ok;
    return ok;
  });
}

bool TSQLiteDB::DeleteMyItemsFinal(TTableList ATable, int64_t AFolderID) {
  if (!IsItemCache(ATable)) return false;
  // Matches on the parent id, so the folder's direct children go, while its own row and those of
  // deeper levels stay.
  return dbq::Exec(*this, ATable, "DELETE FROM " + Table(ATable) + " WHERE " + M::ParentID + " = ?",
                   Params(AFolderID), "DeleteMyItemsFinal2");
}

bool TSQLiteDB::DeleteMyItemToRecycled(TTableList ATable, TMyItem* AItem) {
  if (!AItem || ATable != tlFiles) return false;
  try {
    // The result is ignored: the item is added to Recycled even if its row in Files could not be
    // deleted.
    DeleteMyItemFinal(tlFiles, AItem->id, AItem->isFile);
    // The flag must be set before AddItem, because the listing of Recycled takes only rows marked
    // as removed. The caller's own object is changed by this and stays marked even if the insert
    // fails.
    AItem->SetRemoved(true);
    return AddItem(tlRecycled, *AItem);
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DeleteMyItemToRecycled", &e, "", true);
    return false;
  }
}

bool TSQLiteDB::DeleteMyItemsToRecycled(TTableList ATable, TMyList<TMyItem>* AItems) {
  if (!AItems) return false;
  const std::vector<TMyItem*> items = AItems->Snapshot();
  return CommittedTransaction(*this, "DeleteMyItemsToRecycled", [&] {
    bool ok = true;
    // A null item counts as a failure here, where DeleteMyItemsFinal skips it. With a table other
    // than tlFiles each item is refused, so a list that is not empty gives false.
    for (TMyItem* item : items) ok = DeleteMyItemToRecycled(ATable, item) && ok;
    return ok;
  });
}

// ---- Preview data ----------------------------------------------------------------

bool TSQLiteDB::FileDataExists(const TMyItem& AItem, TTableList& ATable) {
  try {
    // The check loads the data in full and throws it away. One stream serves all tables, since
    // GetFileData clears it before writing.
    std::unique_ptr<platform::TMemoryStream> scratch = std::make_unique<platform::TMemoryStream>();
    uint8_t kind = 0;
    // The first table with valid data wins and is reported in `ATable`, which is otherwise left
    // alone. GetDirItems is refused by GetFileData, and Searched is not tried.
    for (TTableList t : StoredTables)
      if (GetFileData(t, AItem, scratch, kind)) {
        ATable = t;
        return true;
      }
    return false;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.FileDataExists", &e, "", true);
    return false;
  }
}

bool TSQLiteDB::GetFileData(TTableList ATable, const TMyItem& AItem,
                            std::unique_ptr<platform::TMemoryStream>& AFileData, uint8_t& AFileType) {
  try {
    std::string cond;
    TSqlParams params;
    if (ATable == tlFiles || ATable == tlFavourites || ATable == tlRecycled) {
      cond = std::string(M::ID) + " = ? AND " + M::IsFile + " = ?";
      params = Params(AItem.id, AItem.isFile);
    } else if (ATable == tlSearched) {
      // Rows in Searched are found by preview link rather than by id, the same key that
      // SetFileData uses for that table.
      cond = std::string(M::PreviewLink) + " = ?";
      params = Params(AItem.previewLink);
    } else {
      return false;
    }
    std::unique_ptr<TMurelSqlTable> row;
    if (!SLDB(ATable).ExecSQL("SELECT * FROM " + Table(ATable) + " WHERE " + cond, params, row) || !row)
      return false;
    // A stream passed in is reused and its contents replaced; one is made only when the caller has
    // none.
    if (!AFileData) AFileData = std::make_unique<platform::TMemoryStream>();
    std::vector<uint8_t> bytes;
    row->ReadBlob(M::FileData, &bytes);
    AFileData->Clear();
    AFileData->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Rewound so that the caller reads from the first byte. The stream is filled before the size
    // check, so after a false result its contents must not be used.
    AFileData->SetPosition(0);
    // A row without data stores -1; an interrupted write leaves a size that
    // does not match.
    if (static_cast<int64_t>(bytes.size()) != row->ReadInt64(M::FileDataSize)) return false;
    // Reached only when the sizes agree: 5000 bytes with a stored size of 5000 pass, while an
    // empty column with -1 fails as 0 is not -1. The type is left untouched on failure.
    AFileType = static_cast<uint8_t>(row->ReadInt(M::FileType));
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetFileData", &e, "", true);
    return false;
  }
}

bool TSQLiteDB::SetFileData(TTableList ATable, const TMyItem* AItem, const platform::TMemoryStream* AFileData,
                            uint8_t AFileType) {
  if (!AItem || !AFileData) return false;
  try {
    // The single "?" is the place of the data, which ExecInsertBlob receives apart from the named
    // values. Keep it the only unnamed marker when adding columns.
    const std::string set = "UPDATE " + Table(ATable) + " SET " + M::FileData + " = ?, " + M::FileDataSize +
                            " = :size, " + M::FileType + " = :type WHERE ";
    // The size is taken from the same stream as the data, which is what GetFileData later compares
    // to accept the row.
    TSqlParams params = {{":size", TSqlValue(static_cast<int64_t>(AFileData->Data().size()))},
                         {":type", TSqlValue(static_cast<int>(AFileType))}};
    std::string sql;
    if (ATable == tlFiles || ATable == tlFavourites || ATable == tlRecycled) {
      sql = set + M::ID + " = :key";
      params.push_back({":key", TSqlValue(AItem->id)});
    } else if (ATable == tlSearched) {
      sql = set + M::PreviewLink + " = :key";
      // All rows that share the preview link are updated, so the same file on several search pages
      // gets its data at once.
      params.push_back({":key", TSqlValue(AItem->previewLink)});
    } else {
      // GetDirItems ends up here, so no preview data is written to it, in line with GetFileData,
      // which refuses it too.
      return false;
    }
    return SLDB(ATable).ExecInsertBlob(sql, AFileData->Data(), params);
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SetFileData", &e, "", true);
    return false;
  }
}
