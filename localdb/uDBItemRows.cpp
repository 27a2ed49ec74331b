// Row mapping of account items (the item caches and the history items) and
// of the upload slots.
#include "localdb/uDBQuery.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"

using dbq::Insert;
using dbq::IsItemCache;

// Reads the row by column position, so a change in a table's column order must be followed here.
// With ASearch the object is built as a TSearchResultItem and columns 18 and up are read as well;
// PlainItem passes false for history rows. Columns 14 to 16 are passed over. If a read throws, the
// half-filled item is dropped, the error is logged and the caller gets null.
std::unique_ptr<TMyItem> TSQLiteDB::CreateMyItem(TMurelSqlTable& r, bool ASearch) {
  try {
    std::unique_ptr<TMyItem> item = ASearch ? std::make_unique<TSearchResultItem>() : std::make_unique<TMyItem>();
    item->id = r.ReadInt64(0);
    item->isFile = dbq::ReadBool(r, 1);
    item->name = r.ReadStr(2);
    item->downloadLink = r.ReadStr(3);
    item->directLink = r.ReadStr(4);
    item->previewLink = r.ReadStr(5);
    item->size = r.ReadInt64(6);
    item->parentId = r.ReadInt64(7);
    item->date = r.ReadDateTime(8);
    item->shared = dbq::ReadBool(r, 9);
    item->md5 = r.ReadStr(10);
    item->downloadCount = r.ReadInt64(11);
    item->SetRemoved(dbq::ReadBool(r, 12));
    item->NeedUpdate = dbq::ReadBool(r, 13);
    // A HistoryItem row ends before the highlight column.
    if (r.GetColumnCount() > 17) item->Highlighted = dbq::ReadBool(r, 17);
    // The same flag chose the object's type above, so the static cast matches what was built. The
    // row must then have at least 27 columns, as the last index read is 26.
    if (ASearch) {
      auto& s = static_cast<TSearchResultItem&>(*item);
      s.description = r.ReadStr(18);
      s.downloadsCount = r.ReadStr(19);
      s.uploadDateFormat = r.ReadStr(20);
      s.uploadDate = r.ReadStr(21);
      s.flashPreviewUrl = r.ReadStr(22);
      s.user = r.ReadStr(23);
      // This is the hit's own text size, a different member from the numeric size of TMyItem that
      // was filled from column 6.
      s.size = r.ReadStr(24);
      // Column 25 is passed over, and Page is not set from the row.
      s.ProfileURL = r.ReadStr(26);
    }
    return item;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.CreateMyItem", &e, "", true);
    return nullptr;
  }
}

// Fills the slot from columns 3 to 8 by position. Columns 0 to 2 are not read, so a caller must
// keep the directory, file name and full size it searched by. A failed read gives null without a
// log entry, unlike CreateMyItem.
std::unique_ptr<TFileUploadInfo> TSQLiteDB::CreateFileUploadInfo(TMurelSqlTable& r) {
  try {
    auto f = std::make_unique<TFileUploadInfo>();
    f->fileId = r.ReadInt64(3);
    f->freeSpace = r.ReadInt64(4);
    f->maxFileSize = r.ReadInt64(5);
    f->message_ = r.ReadStr(6);
    f->uploadUrl = r.ReadStr(7);
    f->DTaskId = r.ReadInt64(8);
    return f;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Stores an item in the table of the given kind. The history table has its own column names and
// takes the item before the search-hit test is reached; all other kinds must be item caches, or
// nothing is written and the result is false.
bool TSQLiteDB::AddItem(TTableList kind, const TMyItem& i) {
  if (kind == tlHistoryItem) {
    using H = THistoryItemTable;
    // These 15 columns have no place for the highlight, so Highlighted is not kept for a history
    // item. FileType is written as 0 whatever the item holds.
    return Insert(*this, kind,
                  {{H::ID, i.id}, {H::IsFile, i.isFile}, {H::Name, i.name}, {H::DownloadLink, i.downloadLink},
                   {H::DirectLink, i.directLink}, {H::PreviewLink, i.previewLink}, {H::Size, i.size},
                   {H::ParentId, i.parentId}, {H::Date, dbq::DateValue(i.date)}, {H::Shared, i.shared},
                   {H::MD5, i.md5}, {H::DownloadCount, i.downloadCount}, {H::Removed, i.GetRemoved()},
                   {H::NeedUpdate, i.NeedUpdate}, {H::FileType, 0}});
  }
  if (!IsItemCache(kind)) return false;
  // Search hits belong to the search cache and only there.
  auto* hit = dynamic_cast<const TSearchResultItem*>(&i);
  // Refuses both mismatches: a plain item for tlSearched (true != false) and a hit for another
  // cache (false != true). Past this line a non-null hit means that the kind is tlSearched.
  if ((kind == tlSearched) != (hit != nullptr)) return false;
  using M = TMyItemsTable;
  // FileData, FileDataSize and FileType get the same starting values for every item, and
  // UpdateItem leaves these three columns alone.
  dbq::TColumnValues cols = {{M::ID, i.id},
                             {M::IsFile, i.isFile},
                             {M::Name, i.name},
                             {M::DownloadLink, i.downloadLink},
                             {M::DirectLink, i.directLink},
                             {M::PreviewLink, i.previewLink},
                             {M::Size, i.size},
                             {M::ParentID, i.parentId},
                             {M::Date, dbq::DateValue(i.date)},
                             {M::Shared, i.shared},
                             {M::MD5, i.md5},
                             {M::DownloadCount, i.downloadCount},
                             {M::Removed, i.GetRemoved()},
                             {M::NeedUpdate, i.NeedUpdate},
                             {M::FileData, std::string()},
                             {M::FileDataSize, -1},
                             {M::FileType, 0},
                             {M::Highlighted, i.Highlighted}};
  // The extra columns are joined to the common ones so that a single insert writes the whole hit.
  // SizeStr_SRCH takes the text size, while Size above took the number from the base class.
  if (hit) {
    dbq::TColumnValues more = {{M::Description_SRCH, hit->description}, {M::DownloadsCount_SRCH, hit->downloadsCount},
                               {M::UploadDateFormat_SRCH, hit->uploadDateFormat},
                               {M::UploadDate_SRCH, hit->uploadDate},
                               {M::FlashPreviewUrl_SRCH, hit->flashPreviewUrl},
                               {M::User_SRCH, hit->user},
                               {M::SizeStr_SRCH, hit->size},
                               {M::PageNum_SRCH, hit->Page},
                               {M::ProfileURL_SRCH, hit->ProfileURL}};
    cols.insert(cols.end(), more.begin(), more.end());
  }
  return Insert(*this, kind, cols);
}

// The first three columns are the key by which GetFileUploadInfo and DeleteFileUploadInfo find the
// slot again; DTaskID is the other way to it. No earlier row of the same upload is looked for
// here, since the lookups take the one with the highest _ROWID_.
bool TSQLiteDB::AddItem(const TFileUploadInfoEx& f) {
  using F = TFileUploadInfoTable;
  return Insert(*this, tlFileUploadInfo,
                {{F::ParentID, f.UploadParam.DirId}, {F::UpdateFileName, f.UploadParam.FileName},
                 {F::FullSize, f.UploadParam.FullSize}, {F::FileId, f.fileId}, {F::FreeSpace, f.freeSpace},
                 {F::MaxFileSize, f.maxFileSize}, {F::Mess, f.message_}, {F::UploadUrl, f.uploadUrl},
                 {F::DTaskID, f.DTaskId}});
}

// Rewrites part of a stored row, found by id and is-file flag together. For a history item only
// the NeedUpdate flag changes, the one GetHistoryItem selects by. For a cache the listed columns
// change, while the direct and preview links, NeedUpdate and Highlighted stay as stored. The
// search cache and kinds that are no item cache give false.
bool TSQLiteDB::UpdateItem(TTableList kind, const TMyItem& i) {
  TSqlParams params;
  std::string sql;
  if (kind == tlHistoryItem) {
    sql = "UPDATE HistoryItem SET HI_NeedUpdate = ? WHERE HI_ID = ? AND HI_IsFile = ?";
    params = dbq::Params(i.NeedUpdate, i.id, i.isFile);
  } else if (IsItemCache(kind) && kind != tlSearched) {
    using M = TMyItemsTable;
    // SetList is handed params along with the nine columns, so their values must stand in it
    // before the two of the WHERE clause.
    sql = "UPDATE " + std::string(TableName(kind)) + " SET " +
          dbq::SetList({{M::Name, i.name},
                        {M::DownloadLink, i.downloadLink},
                        {M::Size, i.size},
                        {M::ParentID, i.parentId},
                        {M::Date, dbq::DateValue(i.date)},
                        {M::Shared, i.shared},
                        {M::MD5, i.md5},
                        {M::DownloadCount, i.downloadCount},
                        {M::Removed, i.GetRemoved()}},
                       params) +
          " WHERE ID = ? AND IsFile = ?";
    // Parameters are matched by position: id and is-file come tenth and eleventh, in the order of
    // their question marks.
    params.push_back(TSqlParam{std::string(), TSqlValue(i.id)});
    params.push_back(TSqlParam{std::string(), TSqlValue(i.isFile)});
  } else {
    return false;
  }
  return dbq::Exec(*this, kind, sql, params, "UpdateItem", true);
}
