// The expected schema of both files, written out independently of the
// table classes, and readers of what a file holds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/localdb/DBSchemaFixture.h"

namespace schema_golden {

// Column definitions (name and declared type) of every table, in order.
inline const std::map<std::string, std::vector<std::string>> GTables = {
    {"SFolder",
     {"SF_id BIGINT PRIMARY KEY",
      "SF_Name TEXT COLLATE UNICODE",
      "PCFolder TEXT COLLATE UNICODE",
      "AccountFolder TEXT",
      "SF_Status SMALLINT(255)",
      "SiteSHid BIGINT",
      "SF_ParentId BIGINT",
      "SF_UpdateHash TEXT"}},
    {"STask",
     {"ST_id BIGINT",
      "SF_id BIGINT",
      "DT_id BIGINT",
      "DateLocal DATETIME",
      "ST_Status SMALLINT(255)",
      "ST_Action SMALLINT(255)",
      "DoNotSync SMALLINT(1)",
      "InProccess SMALLINT(1)",
      "Retry INTEGER",
      "ST_ErrorText TEXT",
      "ST_Directory TEXT COLLATE UNICODE",
      "ST_isFile SMALLINT(1)",
      "ST_Name TEXT COLLATE UNICODE",
      "ST_DownloadLink TEXT",
      "ST_DirectLink TEXT",
      "PreviewLink TEXT",
      "ST_Size BIGINT",
      "ST_ParentId BIGINT",
      "Date DATETIME",
      "md5 TEXT",
      "shared SMALLINT(1)",
      "StopType SMALLINT(255)",
      "ShortcutTarget TEXT COLLATE UNICODE",
      "ErrorType SMALLINT(255)",
      "ST_SyncedMD5 TEXT DEFAULT ''"}},
    {"DTask",
     {"DT_id BIGINT",
      "DT_Name TEXT COLLATE UNICODE",
      "IsFile SMALLINT(1)",
      "URL TEXT",
      "FileSize BIGINT",
      "LoadSize BIGINT",
      "DT_Directory TEXT COLLATE UNICODE",
      "DT_Status SMALLINT(255)",
      "SegmentsCount INTEGER",
      "SubLevel INTEGER",
      "Elapsed BIGINT",
      "TempFile TEXT COLLATE UNICODE",
      "DT_Action SMALLINT(255)",
      "DT_ParentId BIGINT",
      "FileDataCenter INTEGER",
      "UploadUrl TEXT",
      "UpdateFileId BIGINT",
      "UpdateFileName TEXT COLLATE UNICODE",
      "DT_ErrorText TEXT",
      "DT_Modified SMALLINT(1)",
      "DT_md5 TEXT",
      "DT_UploadId BIGINT",
      "DT_ListPos BIGINT",
      "DT_URLType SMALLINT(255)",
      "DT_FromTolvane SMALLINT(1)",
      "DT_User TEXT COLLATE UNICODE",
      "DT_LocalSize BIGINT DEFAULT -2",
      "DT_LocalTime BIGINT DEFAULT 0"}},
    {"SegmentOk",
     {"DT_id BIGINT",
      "SStart BIGINT",
      "SFinish BIGINT",
      "SFileName TEXT COLLATE UNICODE"}},
    {"SHistoryTask",
     {"ST_id BIGINT",
      "HT_Name TEXT COLLATE UNICODE",
      "HT_IsFile SMALLINT(1)",
      "HT_DownloadLink TEXT",
      "HT_DirectLink TEXT COLLATE UNICODE",
      "HT_Directory TEXT COLLATE UNICODE",
      "HT_Action SMALLINT(255)",
      "HT_Size BIGINT",
      "HT_Elapsed BIGINT",
      "TimeFinish DATETIME",
      "OptionalStr TEXT COLLATE UNICODE",
      "ComputerName TEXT COLLATE UNICODE"}},
    {"LocalItem",
     {"LI_Id INTEGER PRIMARY KEY",
      "LI_Name TEXT COLLATE UNICODE",
      "LI_Directory TEXT COLLATE UNICODE",
      "LI_IsFile SMALLINT(1)",
      "LI_Size BIGINT",
      "LI_Date DATETIME",
      "LI_Md5 TEXT"}},
    {"SiteTask",
     {"SiteTask_Date DATETIME",
      "SiteTask_FileId BIGINT",
      "SiteTask_IsFile SMALLINT(1)",
      "SiteTask_ID BIGINT",
      "SiteTask_Operation SMALLINT(1)",
      "SiteTask_ParentDirId BIGINT",
      "SiteTask_SourceDirId BIGINT",
      "SiteTask_SourceFileId BIGINT",
      "SiteTask_ComputerName TEXT",
      "SiteTask_Checked SMALLINT(1)"}},
    {"HistoryItem",
     {"HI_ID INTEGER PRIMARY KEY",
      "HI_IsFile SMALLINT(1)",
      "HI_Name TEXT COLLATE UNICODE",
      "HI_DownloadLink TEXT COLLATE UNICODE",
      "HI_DirectLink TEXT COLLATE UNICODE",
      "HI_PreviewLink TEXT COLLATE UNICODE",
      "HI_Size BIGINT",
      "HI_ParentId BIGINT",
      "HI_Date DATETIME",
      "HI_Shared SMALLINT(1)",
      "HI_MD5 TEXT",
      "HI_DownloadCount BIGINT",
      "HI_Removed SMALLINT(1)",
      "HI_NeedUpdate SMALLINT(1)",
      "HI_FileType SMALLINT(1)"}},
    {"FileUploadInfo",
     {"FUI_ParentID BIGINT",
      "FUI_UpdateFileName TEXT COLLATE UNICODE",
      "FUI_FullSize BIGINT",
      "FUI_FileId BIGINT",
      "FUI_FreeSpace BIGINT",
      "FUI_MaxFileSize BIGINT",
      "FUI_Mess TEXT COLLATE UNICODE",
      "FUI_UploadUrl TEXT COLLATE UNICODE",
      "FUI_DTaskID BIGINT"}},
    {"Files",
     {"ID BIGINT PRIMARY KEY",
      "IsFile SMALLINT(1)",
      "Name TEXT COLLATE UNICODE",
      "DownloadLink TEXT COLLATE UNICODE",
      "DirectLink TEXT COLLATE UNICODE",
      "PreviewLink TEXT COLLATE UNICODE",
      "Size BIGINT",
      "ParentID BIGINT",
      "Date DATETIME",
      "Shared SMALLINT(1)",
      "MD5 TEXT COLLATE UNICODE",
      "DownloadCount BIGINT",
      "Removed SMALLINT(1)",
      "NeedUpdate SMALLINT(1)",
      "FileData BLOB",
      "FileDataSize BIGINT",
      "FileType INTEGER",
      "Highlighted SMALLINT(1)",
      "SRCH_Description TEXT COLLATE UNICODE",
      "SRCH_DownloadsCount TEXT COLLATE UNICODE",
      "SRCH_UploadDateFormat TEXT COLLATE UNICODE",
      "SRCH_UploadDate TEXT COLLATE UNICODE",
      "SRCH_FlashPreviewUrl TEXT COLLATE UNICODE",
      "SRCH_User TEXT COLLATE UNICODE",
      "SRCH_SizeStr TEXT COLLATE UNICODE",
      "SRCH_PageNum TEXT COLLATE UNICODE",
      "SRCH_ProfileURL TEXT COLLATE UNICODE"}},
    {"SyncQueue",
     {"SQ_Id INTEGER PRIMARY KEY",
      "SQ_Name TEXT COLLATE UNICODE",
      "SQ_Directory TEXT COLLATE UNICODE",
      "SQ_isFile SMALLINT(1)",
      "SQ_Action SMALLINT(255)",
      "SQ_Time BIGINT",
      "SQ_NewValue TEXT COLLATE UNICODE",
      "SQ_Source SMALLINT(255)",
      "SQ_STask_Id BIGINT",
      "SQ_isTempFile SMALLINT(1)",
      "SQ_Unknown SMALLINT(1)",
      "SQ_SFolderID BIGINT",
      "SQ_isHidden SMALLINT(1)",
      "SQ_FirstAction SMALLINT(255)"}},
    {"Config", {"Key TEXT", "Value TEXT"}},
    {"FolderPermission",
     {"FP_FolderID BIGINT PRIMARY KEY", "FP_ShareMode SMALLINT(1)", "FP_Access SMALLINT(1)", "FP_Password TEXT",
      "FP_Subdomain TEXT", "FP_SharedWithMe SMALLINT(1)", "FP_HasInvites SMALLINT(1)"}},
    {"DeleteQueue", {"Q_FileID BIGINT", "Q_IsFile SMALLINT(1)", "Q_ParentDirID BIGINT"}},
    {"MoveQueue", {"Q_FileID BIGINT", "Q_IsFile SMALLINT(1)", "Q_ParentDirID BIGINT"}},
    {"CancelQueue", {"CQ_FileID BIGINT", "CQ_Name TEXT COLLATE UNICODE"}},
    // Ours: finished downloads not yet reported, kept across a restart.
    {"DownloadFinishedQueue", {"DFQ_ID BIGINT PRIMARY KEY"}},
    // Ours: the checks of queued deletions, kept across a restart.
    {"DeletionCheck",
     {"DC_ID BIGINT", "DC_IsFile SMALLINT(1)", "DC_ItemID BIGINT", "DC_ItemIsFile SMALLINT(1)", "DC_ParentID BIGINT",
      "DC_MD5 TEXT", "DC_Opened SMALLINT(1)", "DC_HistoryFolder BIGINT", "DC_HistoryFrom BIGINT"}},
};

// The five item caches share the columns of Files.
inline const std::map<std::string, std::vector<std::string>> GSchema = [] {
  // Works on a copy, so GTables keeps just the tables written out by hand. GTables has to stay
  // defined above this: its initialisation must be finished before the lambda reads it, and for
  // inline variables that follows from their order of definition. The result holds 22 tables, 18
  // written out and 4 copied, and SchemaTest compares that size with the number of tables found in
  // the two database files together.
  auto all = GTables;
  // Files is already in the map, so the loop adds just the other four. A column changed in Files
  // above therefore changes in all five expected tables, and the code that creates them has to
  // follow for each one. Inserting into a std::map leaves references to its other elements valid,
  // so reading Files while adding a new key is fine.
  for (const char* cache : {"Favourites", "Recycled", "Searched", "GetDirItems"}) all[cache] = all.at("Files");
  return all;
}();

// Key clauses after the columns.
inline const std::map<std::string, std::vector<std::string>> GKeys = {
    {"STask",
     {"PRIMARY KEY(ST_id , ST_isFile)", "FOREIGN KEY(DT_id) REFERENCES DTask(DT_id)",
      "FOREIGN KEY(SF_id) REFERENCES SFolder(SF_id)"}},
    {"DTask", {"PRIMARY KEY( DT_id)"}},
    {"SegmentOk", {"FOREIGN KEY(DT_id) REFERENCES DTask(DT_id)"}},
    {"SHistoryTask", {"FOREIGN KEY(ST_id) REFERENCES STask(ST_id)"}},
};

// Index name and its table and columns.
inline const std::set<std::string> GSyncIndexes = {
    "SFolder_SF_Status SFolder(SF_Status)",
    "STask_ST_id STask(ST_id)",
    "STask_DT_id STask(DT_id)",
    "STask_SF_id STask(SF_id)",
    "STask_ST_Status STask(ST_Status)",
    "STask_ST_Name_ST_Directory STask(ST_Name,ST_Directory)",
    "STask_ST_ParentId STask(ST_ParentId)",
    "DTask_DT_Status DTask(DT_Status)",
    "DTask_DT_Name_DT_Directory DTask(DT_Name,DT_Directory)",
    "SegmentOk_DT_id SegmentOk(DT_id)",
    "SHistoryTask_ST_id SHistoryTask(ST_id)",
    "Config_Key Config(Key)",
    "LocalItem_LI_Name_LI_Directory LocalItem(LI_Name,LI_Directory)",
    "SiteTask_SiteTask_ID SiteTask(SiteTask_ID)",
    "SiteTask_SiteTask_Checked SiteTask(SiteTask_Checked)",
    "SiteTask_SiteTask_FileId SiteTask(SiteTask_FileId)",
    "HistoryItem_HI_IsFile HistoryItem(HI_IsFile)",
    "FileUploadInfo_FUI_DTaskID FileUploadInfo(FUI_DTaskID)",
    "FileUploadInfo_FUI_ParentID_FUI_UpdateFileName FileUploadInfo(FUI_ParentID,FUI_UpdateFileName)",
    "fileid_isfile_DeleteQueue DeleteQueue(Q_FileID,Q_IsFile)",
    "fileid_isfile_MoveQueue MoveQueue(Q_FileID,Q_IsFile)",
    "fileid_isfile_CancelQueue CancelQueue(CQ_FileID)",
    "DeletionCheck_DC_ID DeletionCheck(DC_ID,DC_IsFile)",
    "DeletionCheck_DC_ItemID DeletionCheck(DC_ItemID,DC_ItemIsFile)",
    "Files_ID_IsFile Files(ID,IsFile)",
    "Files_ParentID Files(ParentID)",
    "Favourites_ID_IsFile Favourites(ID,IsFile)",
    "Favourites_ParentID Favourites(ParentID)",
    "Recycled_ID_IsFile Recycled(ID,IsFile)",
    "Recycled_ParentID Recycled(ParentID)",
    "Searched_ID_IsFile Searched(ID,IsFile)",
    "Searched_ParentID Searched(ParentID)",
    "GetDirItems_ID_IsFile GetDirItems(ID,IsFile)",
    "GetDirItems_ParentID GetDirItems(ParentID)",
};
// Kept apart from GSyncIndexes because SyncQueue lives in a file of its own and IndexesOf reads
// one file at a time. An entry must be spelled exactly as IndexesOf builds it: index name, one
// blank, table name, then the columns in parentheses, parted by commas with no blanks. The order
// of the entries does not matter in a set, but the order of columns inside the parentheses does.
inline const std::set<std::string> GQueueIndexes = {
    "SyncQueue_SQ_Action SyncQueue(SQ_Action)",
    "SyncQueue_SQ_FirstAction SyncQueue(SQ_FirstAction)",
    "SyncQueue_SQ_Source SyncQueue(SQ_Source)",
    "SyncQueue_SQ_Time SyncQueue(SQ_Time)",
    "SyncQueue_SQ_Name_SQ_Directory SyncQueue(SQ_Name,SQ_Directory)",
};

// Reads the indexes a file really holds, in the text form of the expected sets, so that a test can
// compare whole sets and catch a missing, an extra and a changed index alike. Indexes that SQLite
// makes itself for key constraints, such as the one behind PRIMARY KEY(ST_id , ST_isFile), have
// names starting with sqlite_ and are left out; the keys are compared through the table text
// instead.
inline std::set<std::string> IndexesOf(const std::string& file) {
  std::set<std::string> out;
  for (auto& row : DBSchemaFixture::Raw(
           file, "SELECT i.name, i.tbl_name, group_concat(c.name, ',') FROM sqlite_master i, "
                 "pragma_index_info(i.name) c WHERE i.type='index' AND i.name NOT LIKE 'sqlite_%' "
                 "GROUP BY i.name ORDER BY i.name"))
    out.insert(row[0] + " " + row[1] + "(" + row[2] + ")");
  return out;
}

// Maps each table name to the CREATE TABLE text SQLite keeps for it. That text includes the
// declared types, collations, defaults and key clauses, so comparing it checks more than the
// column names. ALTER TABLE rewrites the stored text, so a changed table shows its present form.
inline std::map<std::string, std::string> TablesOf(const std::string& file) {
  std::map<std::string, std::string> out;
  // SQLite's own tables are not filtered out here, unlike in IndexesOf. A key declared
  // AUTOINCREMENT would bring in sqlite_sequence, and a test that compares the number of tables
  // would then count one more.
  for (auto& row : DBSchemaFixture::Raw(file, "SELECT name, sql FROM sqlite_master WHERE type='table'"))
    out[row[0]] = row[1];
  return out;
}

// Column names of a table in a file, in order.
inline std::vector<std::string> ColumnsOf(const std::string& file, const std::string& table) {
  std::vector<std::string> out;
  for (auto& row : DBSchemaFixture::Raw(file, "SELECT name FROM pragma_table_info('" + table + "')"))
    out.push_back(row[0]);
  return out;
}

// The column names of the expected definitions.
inline std::vector<std::string> GoldenColumns(const std::string& table) {
  // An unknown table name raises std::out_of_range from at(), so a misspelt name stops the test
  // instead of comparing against an empty list.
  std::vector<std::string> out;
  // The name ends at the first blank: "ST_SyncedMD5 TEXT DEFAULT ''" gives "ST_SyncedMD5". A
  // definition without a type would be taken whole, since find then returns npos.
  for (const std::string& def : GSchema.at(table)) out.push_back(def.substr(0, def.find(' ')));
  return out;
}

// CREATE TABLE of an expected table without some of its columns: the table
// as an older release made it.
inline std::string OldTable(const std::string& table, const std::set<std::string>& without = {},
                            const std::string& keys = "") {
  // Builds from GSchema alone and does not look at GKeys, so a table that needs its key clauses
  // gets them just through the keys argument. With CancelQueue and CQ_Name left out the result is
  // "CREATE TABLE CancelQueue (CQ_FileID BIGINT);".
  std::string sql = "CREATE TABLE " + table + " (";
  // A flag rather than the loop position decides about the comma, because the first column may
  // itself be one of those left out.
  bool first = true;
  for (const std::string& def : GSchema.at(table)) {
    // Names are compared exactly, case included, and a name that matches no column is ignored
    // without notice. Leaving out every column would give empty parentheses, which SQLite refuses.
    if (without.count(def.substr(0, def.find(' ')))) continue;
    if (!first) sql += ", ";
    sql += def;
    first = false;
  }
  // The clauses are appended as they are, straight after the last column, so keys has to bring its
  // own leading comma, as in ", PRIMARY KEY( DT_id)".
  return sql + keys + ");";
}

}  // namespace schema_golden
