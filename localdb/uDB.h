// The application database object TSQLiteDB, the table kinds and the table
// classes.
//
// Two files live in the account's data folder: "sync_queue.db" holds only the
// queued local events (SyncQueue); "sync.db" holds every other table. The
// object keeps no connection: each statement asks the binding for the default
// connection of the file that belongs to its table kind (SLDB), so a reset of
// the files (DBResetAll) keeps the object and its table objects.
//
// Table and column names of every statement come from the table objects;
// values from outside are bound as parameters.
//
// Threading: one global object (DB()) is shared by every thread. Statement
// methods that read or write rows hold the query lock (QueryLock()) around
// their statement; the schema operations (creation, checks, AddField,
// upgrades) take no lock of the object and run while no other thread uses
// the tables (database reset, start-up, sign-in). Lock order (see also
// foundation/uLockOrder.h): the queue file's query lock, then the main
// file's, then a table object's FLock, then the connection's lock. A
// transaction takes its file's query lock at its begin.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/uLockOrder.h"
#include "foundation/uMyObjects.h"
#include "foundation/uRWLock.h"
#include "foundation/uTypes.h"
#include "localdb/Murel_SQLite3.h"
#include "records/uSyncTask.h"

class TSQLiteDB;
class TSyncFolder;
class TSyncTask;
class TDownloadTask;
class TSegment;
class TLocalItem;
class TSiteHistoryTask;
enum TSiteHistoryTaskOperation : uint8_t;
class TFileID;
class TSyncQueueTask;
class TSyncHistoryTask;
class TMyItem;
class TFileUploadInfo;
class TFileUploadInfoEx;
class TFolderProperties;
struct RCancelQueueItem;
namespace platform {
class TMemoryStream;
}
enum TSyncTaskAction : uint8_t;


// The table kinds. Stored nowhere, but the ordinals order the table checks.
enum TTableList : int {
  tlUnknown = 0,
  tlConfig = 1,
  tlSFolder,
  tlSTask,
  tlDTask,
  tlSegmentOk,
  tlSHistory,
  tlLocalItem,
  tlSyncQueue,
  tlSiteTask,
  tlHistoryItem,
  tlFileUploadInfo,
  tlFolderPermission,
  tlDeleteQueue,
  tlMoveQueue,
  tlCancelQueue = 15,
  tlFiles = 16,
  tlFavourites,
  tlRecycled,
  tlSearched,
  tlGetDirItems = 20,
};
inline constexpr int TableKindCount = 21;

// A set of table kinds.
class TTableSet {
 public:
  constexpr TTableSet() = default;
  constexpr TTableSet(std::initializer_list<TTableList> kinds) {
    for (TTableList k : kinds) Include(k);
  }
  constexpr void Include(TTableList k) { FBits |= 1u << k; }
  constexpr bool Contains(TTableList k) const { return (FBits >> k) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }

 private:
  uint32_t FBits = 0;
};

inline constexpr const char* SyncDBName = "sync.db";
inline constexpr const char* SyncQueueDBName = "sync_queue.db";

// The table name of a kind ("" for tlUnknown and out-of-range values).
const char* TableName(TTableList kind);
// The file of a kind: "sync_queue.db" for tlSyncQueue, else "sync.db".
const char* TableFileName(TTableList kind);

// One column of a CREATE TABLE statement: its name and declared type.
struct TColumnDef {
  const char* Name;
  const char* Type;
};

// ---------------------------------------------------------------------------
// Table classes. Each names the columns of its table in public constants
// (used by every statement) and lists them in Fields, the order that
// GetTableFields and the table check use. Tables made by CREATE statements
// of their own also list Columns: name and declared type in table order, the
// order the row readers rely on. Owned by TSQLiteDB.

class TSQLTable {
 public:
  virtual ~TSQLTable() = default;
  TSQLTable(const TSQLTable&) = delete;
  TSQLTable& operator=(const TSQLTable&) = delete;

  // True when the table exists and has every column the object names.
  virtual bool CheckTable();
  // Does nothing in every table class; nothing calls it.
  virtual void CreateTable() {}

  void GetTableFields(std::vector<std::string>& list) const;
  // The column names joined by ",".
  std::string GetTableFields() const;
  // The connection of the object's kind (see TSQLiteDB::SLDB).
  TMurelSqlBase& GetSQLDB() const;
  std::string GetTableName() const { return TableName(FTableType); }
  TTableList TableType() const { return FTableType; }

  // Taken for reading by the transfer-task users around their statements,
  // for writing by the local-item table while it makes its lookup view.
  TMyCriticalSection FLock;

 protected:
  TSQLTable(TSQLiteDB* ADB, TTableList kind, std::span<const char* const> fields)
      : FDB(ADB), FTableType(kind), FFields(fields) {}

  TSQLiteDB* const FDB;  // the owner, not owned
  const TTableList FTableType;

 private:
  const std::span<const char* const> FFields;
};

class TConfigTable : public TSQLTable {
 public:
  static constexpr const char* Key = "Key";
  static constexpr const char* Value = "Value";
  static constexpr const char* const Fields[] = {Key, Value};
  static constexpr TColumnDef Columns[] = {{Key, "TEXT"}, {Value, "TEXT"}};

  explicit TConfigTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlConfig, Fields) {}
  // The inherited check, and at least one stored key.
  bool CheckTable() override;
};

class TSFolderTable : public TSQLTable {
 public:
  static constexpr const char* Id = "SF_id";
  static constexpr const char* Name = "SF_Name";
  static constexpr const char* PCFolder = "PCFolder";
  static constexpr const char* AccountFolder = "AccountFolder";
  static constexpr const char* SiteSHid = "SiteSHid";
  static constexpr const char* Status = "SF_Status";
  static constexpr const char* ParentId = "SF_ParentId";
  static constexpr const char* UpdateHash = "SF_UpdateHash";
  static constexpr const char* const Fields[] = {Id,       Name,   PCFolder, AccountFolder,
                                                 SiteSHid, Status, ParentId, UpdateHash};
  static constexpr TColumnDef Columns[] = {
      {Id, "BIGINT PRIMARY KEY"}, {Name, "TEXT COLLATE UNICODE"}, {PCFolder, "TEXT COLLATE UNICODE"},
      {AccountFolder, "TEXT"},    {Status, "SMALLINT(255)"},      {SiteSHid, "BIGINT"},
      {ParentId, "BIGINT"},       {UpdateHash, "TEXT"}};

  explicit TSFolderTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSFolder, Fields) {}
};

class TDTaskTable : public TSQLTable {
 public:
  static constexpr const char* Id = "DT_id";
  static constexpr const char* Name = "DT_Name";
  static constexpr const char* IsFile = "IsFile";
  static constexpr const char* URL = "URL";
  static constexpr const char* FileSize = "FileSize";
  static constexpr const char* LoadSize = "LoadSize";
  static constexpr const char* Directory = "DT_Directory";
  static constexpr const char* Status = "DT_Status";
  static constexpr const char* SegmentsCount = "SegmentsCount";
  static constexpr const char* SubLevel = "SubLevel";
  static constexpr const char* Elapsed = "Elapsed";
  static constexpr const char* TempFile = "TempFile";
  static constexpr const char* Action = "DT_Action";
  static constexpr const char* ParentId = "DT_ParentId";
  static constexpr const char* FileDataCenter = "FileDataCenter";
  static constexpr const char* UploadUrl = "UploadUrl";
  static constexpr const char* UpdateFileId = "UpdateFileId";
  static constexpr const char* UpdateFileName = "UpdateFileName";
  static constexpr const char* ErrorText = "DT_ErrorText";
  static constexpr const char* Modified = "DT_Modified";
  static constexpr const char* Md5 = "DT_md5";
  static constexpr const char* UploadId = "DT_UploadId";
  static constexpr const char* ListPos = "DT_ListPos";
  static constexpr const char* URLType = "DT_URLType";
  static constexpr const char* FromTolvane = "DT_FromTolvane";
  static constexpr const char* User = "DT_User";
  static constexpr const char* LocalSize = "DT_LocalSize";
  static constexpr const char* LocalTime = "DT_LocalTime";
  static constexpr const char* const Fields[] = {
      Id,        Name,      IsFile,         URL,       FileSize,     LoadSize,       Directory,
      Status,    SegmentsCount, SubLevel,   Elapsed,   TempFile,     Action,         ParentId,
      FileDataCenter, UploadUrl, UpdateFileId, UpdateFileName, ErrorText, Modified, Md5,
      UploadId,  ListPos,   URLType,        FromTolvane, User,      LocalSize, LocalTime};
  static constexpr TColumnDef Columns[] = {
      {Id, "BIGINT"},
      {Name, "TEXT COLLATE UNICODE"},
      {IsFile, "SMALLINT(1)"},
      {URL, "TEXT"},
      {FileSize, "BIGINT"},
      {LoadSize, "BIGINT"},
      {Directory, "TEXT COLLATE UNICODE"},
      {Status, "SMALLINT(255)"},
      {SegmentsCount, "INTEGER"},
      {SubLevel, "INTEGER"},
      {Elapsed, "BIGINT"},
      {TempFile, "TEXT COLLATE UNICODE"},
      {Action, "SMALLINT(255)"},
      {ParentId, "BIGINT"},
      {FileDataCenter, "INTEGER"},
      {UploadUrl, "TEXT"},
      {UpdateFileId, "BIGINT"},
      {UpdateFileName, "TEXT COLLATE UNICODE"},
      {ErrorText, "TEXT"},
      {Modified, "SMALLINT(1)"},
      {Md5, "TEXT"},
      {UploadId, "BIGINT"},
      {ListPos, "BIGINT"},
      {URLType, "SMALLINT(255)"},
      {FromTolvane, "SMALLINT(1)"},
      {User, "TEXT COLLATE UNICODE"},
      {LocalSize, "BIGINT DEFAULT -2"},
      {LocalTime, "BIGINT DEFAULT 0"}};

  explicit TDTaskTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlDTask, Fields) {}
};

// The sync tasks. Its columns SF_id and DT_id are named by the folder and
// transfer-task table objects.
class TSTaskTable : public TSQLTable {
 public:
  static constexpr const char* Id = "ST_id";
  static constexpr const char* DateLocal = "DateLocal";
  static constexpr const char* Status = "ST_Status";
  static constexpr const char* Action = "ST_Action";
  static constexpr const char* DoNotSync = "DoNotSync";
  static constexpr const char* InProccess = "InProccess";
  static constexpr const char* Retry = "Retry";
  static constexpr const char* ErrorText = "ST_ErrorText";
  static constexpr const char* Directory = "ST_Directory";
  static constexpr const char* Name = "ST_Name";
  static constexpr const char* IsFile = "ST_isFile";
  static constexpr const char* DownloadLink = "ST_DownloadLink";
  static constexpr const char* DirectLink = "ST_DirectLink";
  static constexpr const char* PreviewLink = "PreviewLink";
  static constexpr const char* Size = "ST_Size";
  static constexpr const char* ParentId = "ST_ParentId";
  static constexpr const char* Date = "Date";
  static constexpr const char* md5 = "md5";
  static constexpr const char* shared = "shared";
  static constexpr const char* stopType = "StopType";
  static constexpr const char* shortcutTarget = "ShortcutTarget";
  static constexpr const char* ErrorType = "ErrorType";
  static constexpr const char* SyncedMD5 = "ST_SyncedMD5";
  static constexpr const char* const Fields[] = {
      Id,           DateLocal,  Status,      Action, DoNotSync, InProccess, Retry,    ErrorText,
      Directory,    Name,       IsFile,      DownloadLink, DirectLink, PreviewLink, Size,
      ParentId,     Date,       md5,         shared, stopType,  shortcutTarget, ErrorType,
      SyncedMD5};
  static constexpr TColumnDef Columns[] = {
      {Id, "BIGINT"},
      {TSFolderTable::Id, "BIGINT"},
      {TDTaskTable::Id, "BIGINT"},
      {DateLocal, "DATETIME"},
      {Status, "SMALLINT(255)"},
      {Action, "SMALLINT(255)"},
      {DoNotSync, "SMALLINT(1)"},
      {InProccess, "SMALLINT(1)"},
      {Retry, "INTEGER"},
      {ErrorText, "TEXT"},
      {Directory, "TEXT COLLATE UNICODE"},
      {IsFile, "SMALLINT(1)"},
      {Name, "TEXT COLLATE UNICODE"},
      {DownloadLink, "TEXT"},
      {DirectLink, "TEXT"},
      {PreviewLink, "TEXT"},
      {Size, "BIGINT"},
      {ParentId, "BIGINT"},
      {Date, "DATETIME"},
      {md5, "TEXT"},
      {shared, "SMALLINT(1)"},
      {stopType, "SMALLINT(255)"},
      {shortcutTarget, "TEXT COLLATE UNICODE"},
      {ErrorType, "SMALLINT(255)"},
      {SyncedMD5, "TEXT DEFAULT ''"}};

  explicit TSTaskTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSTask, Fields) {}
};

class TSegmentOkTable : public TSQLTable {
 public:
  static constexpr const char* Id = "DT_id";
  static constexpr const char* Start = "SStart";
  static constexpr const char* Finish = "SFinish";
  static constexpr const char* FileName = "SFileName";
  static constexpr const char* const Fields[] = {Id, Start, Finish, FileName};
  static constexpr TColumnDef Columns[] = {
      {Id, "BIGINT"}, {Start, "BIGINT"}, {Finish, "BIGINT"}, {FileName, "TEXT COLLATE UNICODE"}};

  explicit TSegmentOkTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSegmentOk, Fields) {}
};

// The user-visible sync history; its first column ST_id is named by the
// sync-task table object.
class TSHistoryTable : public TSQLTable {
 public:
  static constexpr const char* Name = "HT_Name";
  static constexpr const char* IsFile = "HT_IsFile";
  static constexpr const char* DownloadLink = "HT_DownloadLink";
  static constexpr const char* DirectLink = "HT_DirectLink";
  static constexpr const char* Directory = "HT_Directory";
  static constexpr const char* Action = "HT_Action";
  static constexpr const char* Size = "HT_Size";
  static constexpr const char* Elapsed = "HT_Elapsed";
  static constexpr const char* TimeFinish = "TimeFinish";
  static constexpr const char* OptionalStr = "OptionalStr";
  static constexpr const char* ComputerName = "ComputerName";
  static constexpr const char* const Fields[] = {Name,    IsFile,     DownloadLink, DirectLink,
                                                 Directory, Action,   Size,         Elapsed,
                                                 TimeFinish, OptionalStr, ComputerName};
  static constexpr TColumnDef Columns[] = {{TSTaskTable::Id, "BIGINT"},
                                           {Name, "TEXT COLLATE UNICODE"},
                                           {IsFile, "SMALLINT(1)"},
                                           {DownloadLink, "TEXT"},
                                           {DirectLink, "TEXT COLLATE UNICODE"},
                                           {Directory, "TEXT COLLATE UNICODE"},
                                           {Action, "SMALLINT(255)"},
                                           {Size, "BIGINT"},
                                           {Elapsed, "BIGINT"},
                                           {TimeFinish, "DATETIME"},
                                           {OptionalStr, "TEXT COLLATE UNICODE"},
                                           {ComputerName, "TEXT COLLATE UNICODE"}};

  explicit TSHistoryTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSHistory, Fields) {}
};

class TLocalItemTable : public TSQLTable {
 public:
  static constexpr const char* id = "LI_Id";
  static constexpr const char* name = "LI_Name";
  static constexpr const char* directory = "LI_Directory";
  static constexpr const char* isFile = "LI_IsFile";
  static constexpr const char* size = "LI_Size";
  static constexpr const char* date = "LI_Date";
  static constexpr const char* md5 = "LI_Md5";
  static constexpr const char* const Fields[] = {id, name, directory, isFile, size, date, md5};
  static constexpr TColumnDef Columns[] = {
      {id, "INTEGER PRIMARY KEY"}, {name, "TEXT COLLATE UNICODE"}, {directory, "TEXT COLLATE UNICODE"},
      {isFile, "SMALLINT(1)"},     {size, "BIGINT"},               {date, "DATETIME"},
      {md5, "TEXT"}};

  explicit TLocalItemTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlLocalItem, Fields) {}
  ~TLocalItemTable() override;

  // The row of the item (name and directory compared without regard to
  // case), or none. Runs a statement prepared on first use and kept; a new
  // one is prepared when the connection it belonged to has been closed.
  // REQUIRES: the caller holds the query lock.
  std::unique_ptr<TLocalItem> GetLocalItem(const std::string& Name, const std::string& Directory, bool IsFile);

 private:
  std::unique_ptr<TMurelSqlView> FGetLocalItemView;
};

class TSyncQueueTable : public TSQLTable {
 public:
  static constexpr const char* id = "SQ_Id";
  static constexpr const char* Name = "SQ_Name";
  static constexpr const char* Directory = "SQ_Directory";
  static constexpr const char* isFile = "SQ_isFile";
  static constexpr const char* Action = "SQ_Action";
  static constexpr const char* Time = "SQ_Time";
  static constexpr const char* NewValue = "SQ_NewValue";
  static constexpr const char* Source = "SQ_Source";
  static constexpr const char* STask_Id = "SQ_STask_Id";
  static constexpr const char* isTempFile = "SQ_isTempFile";
  static constexpr const char* Unknown = "SQ_Unknown";
  static constexpr const char* SFolderID = "SQ_SFolderID";
  static constexpr const char* isHidden = "SQ_isHidden";
  static constexpr const char* FirstAction = "SQ_FirstAction";
  static constexpr const char* const Fields[] = {id,       Name,       Directory, isFile,    Action,
                                                 Time,     NewValue,   Source,    STask_Id,  isTempFile,
                                                 Unknown,  SFolderID,  isHidden,  FirstAction};
  static constexpr TColumnDef Columns[] = {{id, "INTEGER PRIMARY KEY"},
                                           {Name, "TEXT COLLATE UNICODE"},
                                           {Directory, "TEXT COLLATE UNICODE"},
                                           {isFile, "SMALLINT(1)"},
                                           {Action, "SMALLINT(255)"},
                                           {Time, "BIGINT"},
                                           {NewValue, "TEXT COLLATE UNICODE"},
                                           {Source, "SMALLINT(255)"},
                                           {STask_Id, "BIGINT"},
                                           {isTempFile, "SMALLINT(1)"},
                                           {Unknown, "SMALLINT(1)"},
                                           {SFolderID, "BIGINT"},
                                           {isHidden, "SMALLINT(1)"},
                                           {FirstAction, "SMALLINT(255)"}};

  explicit TSyncQueueTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSyncQueue, Fields) {}
};

class TSiteTaskTable : public TSQLTable {
 public:
  static constexpr const char* Date = "SiteTask_Date";
  static constexpr const char* FileId = "SiteTask_FileId";
  static constexpr const char* IsFile = "SiteTask_IsFile";
  static constexpr const char* ID = "SiteTask_ID";
  static constexpr const char* Operation = "SiteTask_Operation";
  static constexpr const char* ParentDirId = "SiteTask_ParentDirId";
  static constexpr const char* SourceDirId = "SiteTask_SourceDirId";
  static constexpr const char* SourceFileId = "SiteTask_SourceFileId";
  static constexpr const char* ComputerName = "SiteTask_ComputerName";
  static constexpr const char* Checked = "SiteTask_Checked";
  static constexpr const char* const Fields[] = {Date,        FileId,      IsFile,       ID,
                                                 Operation,   ParentDirId, SourceDirId,  SourceFileId,
                                                 ComputerName, Checked};
  // SiteTask_Operation holds ordinals 0 to 16 in spite of its declared width.
  static constexpr TColumnDef Columns[] = {
      {Date, "DATETIME"},       {FileId, "BIGINT"},      {IsFile, "SMALLINT(1)"},
      {ID, "BIGINT"},           {Operation, "SMALLINT(1)"}, {ParentDirId, "BIGINT"},
      {SourceDirId, "BIGINT"},  {SourceFileId, "BIGINT"}, {ComputerName, "TEXT"},
      {Checked, "SMALLINT(1)"}};

  explicit TSiteTaskTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlSiteTask, Fields) {}
};

class THistoryItemTable : public TSQLTable {
 public:
  static constexpr const char* ID = "HI_ID";
  static constexpr const char* IsFile = "HI_IsFile";
  static constexpr const char* Name = "HI_Name";
  static constexpr const char* DownloadLink = "HI_DownloadLink";
  static constexpr const char* DirectLink = "HI_DirectLink";
  static constexpr const char* PreviewLink = "HI_PreviewLink";
  static constexpr const char* Size = "HI_Size";
  static constexpr const char* ParentId = "HI_ParentId";
  static constexpr const char* Date = "HI_Date";
  static constexpr const char* Shared = "HI_Shared";
  static constexpr const char* MD5 = "HI_MD5";
  static constexpr const char* DownloadCount = "HI_DownloadCount";
  static constexpr const char* Removed = "HI_Removed";
  static constexpr const char* NeedUpdate = "HI_NeedUpdate";
  static constexpr const char* FileType = "HI_FileType";
  static constexpr const char* const Fields[] = {ID,   IsFile, Name,   DownloadLink,  DirectLink,
                                                 PreviewLink, Size, ParentId, Date, Shared,
                                                 MD5,  DownloadCount, Removed, NeedUpdate, FileType};
  static constexpr TColumnDef Columns[] = {{ID, "INTEGER PRIMARY KEY"},
                                           {IsFile, "SMALLINT(1)"},
                                           {Name, "TEXT COLLATE UNICODE"},
                                           {DownloadLink, "TEXT COLLATE UNICODE"},
                                           {DirectLink, "TEXT COLLATE UNICODE"},
                                           {PreviewLink, "TEXT COLLATE UNICODE"},
                                           {Size, "BIGINT"},
                                           {ParentId, "BIGINT"},
                                           {Date, "DATETIME"},
                                           {Shared, "SMALLINT(1)"},
                                           {MD5, "TEXT"},
                                           {DownloadCount, "BIGINT"},
                                           {Removed, "SMALLINT(1)"},
                                           {NeedUpdate, "SMALLINT(1)"},
                                           {FileType, "SMALLINT(1)"}};

  explicit THistoryItemTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlHistoryItem, Fields) {}
};

class TFileUploadInfoTable : public TSQLTable {
 public:
  static constexpr const char* ParentID = "FUI_ParentID";
  static constexpr const char* UpdateFileName = "FUI_UpdateFileName";
  static constexpr const char* FullSize = "FUI_FullSize";
  static constexpr const char* FileId = "FUI_FileId";
  static constexpr const char* FreeSpace = "FUI_FreeSpace";
  static constexpr const char* MaxFileSize = "FUI_MaxFileSize";
  static constexpr const char* Mess = "FUI_Mess";
  static constexpr const char* UploadUrl = "FUI_UploadUrl";
  static constexpr const char* DTaskID = "FUI_DTaskID";
  static constexpr const char* const Fields[] = {ParentID,    UpdateFileName, FullSize,
                                                 FileId,      FreeSpace,      MaxFileSize,
                                                 Mess,        UploadUrl,      DTaskID};
  static constexpr TColumnDef Columns[] = {
      {ParentID, "BIGINT"},      {UpdateFileName, "TEXT COLLATE UNICODE"}, {FullSize, "BIGINT"},
      {FileId, "BIGINT"},        {FreeSpace, "BIGINT"},                    {MaxFileSize, "BIGINT"},
      {Mess, "TEXT COLLATE UNICODE"}, {UploadUrl, "TEXT COLLATE UNICODE"}, {DTaskID, "BIGINT"}};

  explicit TFileUploadInfoTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlFileUploadInfo, Fields) {}
};

class TFolderPermissionTable : public TSQLTable {
 public:
  static constexpr const char* FolderID = "FP_FolderID";
  static constexpr const char* ShareMode = "FP_ShareMode";
  static constexpr const char* Access = "FP_Access";
  static constexpr const char* Password = "FP_Password";
  static constexpr const char* Subdomain = "FP_Subdomain";
  static constexpr const char* SharedWithMe = "FP_SharedWithMe";
  static constexpr const char* HasInvites = "FP_HasInvites";
  static constexpr const char* const Fields[] = {FolderID,  ShareMode,    Access,    Password,
                                                 Subdomain, SharedWithMe, HasInvites};
  static constexpr TColumnDef Columns[] = {
      {FolderID, "BIGINT PRIMARY KEY"}, {ShareMode, "SMALLINT(1)"}, {Access, "SMALLINT(1)"},
      {Password, "TEXT"},               {Subdomain, "TEXT"},        {SharedWithMe, "SMALLINT(1)"},
      {HasInvites, "SMALLINT(1)"}};

  explicit TFolderPermissionTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlFolderPermission, Fields) {}
};

// The columns shared by the delete and move queues; never a table object of
// the database itself (its kind stays tlUnknown).
class TQueueTable : public TSQLTable {
 public:
  static constexpr const char* FileID = "Q_FileID";
  static constexpr const char* IsFile = "Q_IsFile";
  static constexpr const char* ParentDirID = "Q_ParentDirID";
  static constexpr const char* const Fields[] = {FileID, IsFile, ParentDirID};
  static constexpr TColumnDef Columns[] = {
      {FileID, "BIGINT"}, {IsFile, "SMALLINT(1)"}, {ParentDirID, "BIGINT"}};

  explicit TQueueTable(TSQLiteDB* ADB, TTableList kind = tlUnknown) : TSQLTable(ADB, kind, Fields) {}
};

class TDeleteQueueTable : public TQueueTable {
 public:
  explicit TDeleteQueueTable(TSQLiteDB* ADB) : TQueueTable(ADB, tlDeleteQueue) {}
};

class TMoveQueueTable : public TQueueTable {
 public:
  explicit TMoveQueueTable(TSQLiteDB* ADB) : TQueueTable(ADB, tlMoveQueue) {}
};

class TCancelQueueTable : public TSQLTable {
 public:
  static constexpr const char* FileID = "CQ_FileID";
  static constexpr const char* Name = "CQ_Name";
  static constexpr const char* const Fields[] = {FileID, Name};
  static constexpr TColumnDef Columns[] = {{FileID, "BIGINT"}, {Name, "TEXT COLLATE UNICODE"}};

  explicit TCancelQueueTable(TSQLiteDB* ADB) : TSQLTable(ADB, tlCancelQueue, Fields) {}
};

// The columns of the five item caches; never a table object of the database
// itself (its kind stays tlUnknown).
class TMyItemsTable : public TSQLTable {
 public:
  static constexpr const char* IsFile = "IsFile";
  static constexpr const char* ID = "ID";
  static constexpr const char* Name = "Name";
  static constexpr const char* DownloadLink = "DownloadLink";
  static constexpr const char* DirectLink = "DirectLink";
  static constexpr const char* PreviewLink = "PreviewLink";
  static constexpr const char* Size = "Size";
  static constexpr const char* ParentID = "ParentID";
  static constexpr const char* Date = "Date";
  static constexpr const char* Shared = "Shared";
  static constexpr const char* MD5 = "MD5";
  static constexpr const char* DownloadCount = "DownloadCount";
  static constexpr const char* Removed = "Removed";
  static constexpr const char* NeedUpdate = "NeedUpdate";
  static constexpr const char* FileData = "FileData";
  static constexpr const char* FileDataSize = "FileDataSize";
  static constexpr const char* FileType = "FileType";
  static constexpr const char* Highlighted = "Highlighted";
  static constexpr const char* Description_SRCH = "SRCH_Description";
  static constexpr const char* DownloadsCount_SRCH = "SRCH_DownloadsCount";
  static constexpr const char* UploadDateFormat_SRCH = "SRCH_UploadDateFormat";
  static constexpr const char* UploadDate_SRCH = "SRCH_UploadDate";
  static constexpr const char* FlashPreviewUrl_SRCH = "SRCH_FlashPreviewUrl";
  static constexpr const char* User_SRCH = "SRCH_User";
  static constexpr const char* SizeStr_SRCH = "SRCH_SizeStr";
  static constexpr const char* PageNum_SRCH = "SRCH_PageNum";
  static constexpr const char* ProfileURL_SRCH = "SRCH_ProfileURL";
  static constexpr const char* const Fields[] = {
      IsFile,           ID,                  Name,                  DownloadLink,
      DirectLink,       PreviewLink,         Size,                  ParentID,
      Date,             Shared,              MD5,                   DownloadCount,
      Removed,          NeedUpdate,          FileData,              FileDataSize,
      FileType,         Highlighted,         Description_SRCH,      DownloadsCount_SRCH,
      UploadDateFormat_SRCH, UploadDate_SRCH, FlashPreviewUrl_SRCH, User_SRCH,
      SizeStr_SRCH,     PageNum_SRCH,        ProfileURL_SRCH};
  static constexpr TColumnDef Columns[] = {{ID, "BIGINT PRIMARY KEY"},
                                           {IsFile, "SMALLINT(1)"},
                                           {Name, "TEXT COLLATE UNICODE"},
                                           {DownloadLink, "TEXT COLLATE UNICODE"},
                                           {DirectLink, "TEXT COLLATE UNICODE"},
                                           {PreviewLink, "TEXT COLLATE UNICODE"},
                                           {Size, "BIGINT"},
                                           {ParentID, "BIGINT"},
                                           {Date, "DATETIME"},
                                           {Shared, "SMALLINT(1)"},
                                           {MD5, "TEXT COLLATE UNICODE"},
                                           {DownloadCount, "BIGINT"},
                                           {Removed, "SMALLINT(1)"},
                                           {NeedUpdate, "SMALLINT(1)"},
                                           {FileData, "BLOB"},
                                           {FileDataSize, "BIGINT"},
                                           {FileType, "INTEGER"},
                                           {Highlighted, "SMALLINT(1)"},
                                           {Description_SRCH, "TEXT COLLATE UNICODE"},
                                           {DownloadsCount_SRCH, "TEXT COLLATE UNICODE"},
                                           {UploadDateFormat_SRCH, "TEXT COLLATE UNICODE"},
                                           {UploadDate_SRCH, "TEXT COLLATE UNICODE"},
                                           {FlashPreviewUrl_SRCH, "TEXT COLLATE UNICODE"},
                                           {User_SRCH, "TEXT COLLATE UNICODE"},
                                           {SizeStr_SRCH, "TEXT COLLATE UNICODE"},
                                           {PageNum_SRCH, "TEXT COLLATE UNICODE"},
                                           {ProfileURL_SRCH, "TEXT COLLATE UNICODE"}};

  explicit TMyItemsTable(TSQLiteDB* ADB, TTableList kind = tlUnknown) : TSQLTable(ADB, kind, Fields) {}
};

class TFilesTable : public TMyItemsTable {
 public:
  explicit TFilesTable(TSQLiteDB* ADB) : TMyItemsTable(ADB, tlFiles) {}
};
class TFavouritesTable : public TMyItemsTable {
 public:
  explicit TFavouritesTable(TSQLiteDB* ADB) : TMyItemsTable(ADB, tlFavourites) {}
};
class TRecycledTable : public TMyItemsTable {
 public:
  explicit TRecycledTable(TSQLiteDB* ADB) : TMyItemsTable(ADB, tlRecycled) {}
};
class TSearchedTable : public TMyItemsTable {
 public:
  explicit TSearchedTable(TSQLiteDB* ADB) : TMyItemsTable(ADB, tlSearched) {}
};
class TGetDirItemsTable : public TMyItemsTable {
 public:
  explicit TGetDirItemsTable(TSQLiteDB* ADB) : TMyItemsTable(ADB, tlGetDirItems) {}
};

// ---------------------------------------------------------------------------
// Account item caches.

// The text columns of a cached item that AddMyItemStrField may set.
enum TMyItemStrField { misDirectLink, misPreviewLink, misDownloadLink };

// ---------------------------------------------------------------------------
// The database object.
class TSQLiteDB {
 public:
  // Makes the table objects; opens no file. `AName` (the path of "sync.db")
  // is not kept: every statement goes to the account data folder current at
  // its time.
  explicit TSQLiteDB(const std::string& AName);
  // Forgets the global reference when this is the global object.
  ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  // The default connection of the kind's file in the account data folder,
  // opened on first use. Raises TExitException once the application state is
  // gone, TDBException when the file cannot be opened.
  TMurelSqlBase& SLDB(TTableList kind);
  // The table object of a kind; null for tlUnknown.
  TSQLTable* GetTable(TTableList ATable);

  // Transactions of the calling thread on the kind's file: end or cancel with
  // a kind of the same file. An open transaction holds the query lock, so
  // other threads' statements wait until it ends; every begin is paired with
  // an end or a cancel on the same thread.
  void BeginTransaction(TTableList Table);
  void EndTransaction(TTableList Table);
  void CancelTransaction(TTableList Table);
  // True while the calling thread has a transaction of "sync.db" open: a
  // wait there for another thread's statement on it never ends.
  static bool InMainTransaction();
  // Runs `action` on the calling thread once its outermost transaction of
  // "sync.db" has committed and let go of the file; dropped when that
  // transaction is cancelled. Only inside such a transaction. What the
  // action raises is logged.
  static void AfterMainTransaction(std::function<void()> action);

  // Deletes the rows that are rebuilt or orphaned (see the .cpp); with
  // tlSyncQueue only the event AddOnID when it is above 0. True unless an
  // exception, which is logged.
  bool ClearTable(TTableList ATable, int64_t AddOnID);

  // The configuration key parsed as a version; 0.0.0 when missing or not a
  // version.
  TProgramVersion GetConfigValue(const std::string& AKey);
  // Inserts or updates one key; false when the statement failed.
  bool SetConfigValue(const std::string& AKey, const std::string& AValue);

  // Installs the error callback on the connections of both files (opening
  // them), or removes it when empty. While the callback runs on a thread, the
  // errors of its own statements (a table check, an integrity check) are not
  // reported to it again.
  void SetDBErrorHandler(TOnErrorEvent OnErrorProc);
  // For the error callback: true only for SQLite's own corruption codes (11
  // malformed, 26 not a database) confirmed by an integrity check (of the
  // reporting file inside the callback, else of both files). Busy and locked
  // databases, and every other code, give false.
  bool IsConfirmedCorruption(int ErrorCode);

  // ALTER TABLE … ADD; a column that the table has already counts as added
  // (no statement). FieldDefault is written as given (quote texts yourself);
  // it must be a literal of ours, never a value from outside.
  bool AddField(TTableList ATable, const std::string& FieldName, const std::string& FieldType,
                const std::string& FieldDefault);
  // Whether the kind's table has the column (names compared without regard
  // to ASCII case, as SQLite does).
  bool HasField(TTableList ATable, const std::string& FieldName);

  // ---- Schema --------------------------------------------------------------
  // Makes every table and index of both files (existing ones stay), stores
  // "db_version" and checks the tables; logs and swallows any failure.
  void CreateDB();
  bool CreateQueueTables();
  bool CreateSyncQueueTable();
  // Drops and remakes the table: the stored upload information is lost.
  bool CreateFileUploadInfoTable();
  bool CreateMyItemTables();
  // Raise TDBException on failure.
  void CreateFolderPermissionTable();
  void CreateCancelQueue();
  void CreateDeletionCheckTable();

  bool CheckTable(TTableList ATable);
  bool CheckTables(TTableSet ATables);
  bool CheckAllTables();
  // Whether the delete or move queue holds a matching row (0 matches any).
  bool CheckQItems(TTableList ATable, int64_t ParentID, int64_t ID, bool IsFile);

  // ---- Upgrades ------------------------------------------------------------
  // Brings a "sync.db" stored by an older release to the current schema:
  // the legacy steps (one transaction), "version", then the schema updater.
  // False when any of it failed; the caller then replaces the database.
  bool UpdateDB(const TProgramVersion& AVersion);
  // The work of the schema updater's steps 1 to 4.
  bool Update_DTaskTable();
  bool Update_GetDirItems();
  bool Update_STaskTable_IdxParentID();
  bool Update_STaskTable_ErrorType();
  // The synced MD5 of sync tasks and the planned local state of transfer
  // tasks; synced tasks take their MD5 as the synced one.
  bool Update_SyncedMD5AndPlannedLocal();
  // The table of the checks of queued deletions.
  bool Update_DeletionChecks();

  // ---- Rows ----------------------------------------------------------------
  // Factories: the current row of a cursor as a new object; none when the
  // row cannot be read.
  static std::unique_ptr<TSyncFolder> CreateSFolder(TMurelSqlTable& row);
  static std::unique_ptr<TSyncTask> CreateSTask(TMurelSqlTable& row);
  static std::unique_ptr<TDownloadTask> CreateDTask(TMurelSqlTable& row);
  static std::unique_ptr<TLocalItem> CreateLocalItem(TMurelSqlTable& row);
  static std::unique_ptr<TSiteHistoryTask> CreateSiteHistoryTask(TMurelSqlTable& row);
  // An operation-queue row (tlDeleteQueue, tlMoveQueue).
  static std::unique_ptr<TFileID> CreateQueueItem(TMurelSqlTable& row);

  // Inserts the object as a new row of its table. False when SQLite rejected
  // the statement; a TDBException (constraint, file) is logged and raised.
  bool AddItem(const TSyncFolder& AObj);
  bool AddItem(const TSyncTask& AObj);
  bool AddItem(const TDownloadTask& AObj);
  bool AddItem(const TSegment& AObj);
  bool AddItem(const TLocalItem& AObj);
  bool AddItem(const TSiteHistoryTask& AObj);
  bool AddItem(const TSyncHistoryTask& AObj);
  // Writes the object back to the row of OldId (its own id when OldId is 0),
  // so a changed id moves the row. Failures as AddItem.
  bool UpdateItem(const TSyncFolder& AObj);
  bool UpdateItem(const TSyncTask& AObj, int64_t OldId);
  bool UpdateItem(const TDownloadTask& AObj, int64_t OldId);
  bool UpdateItem(const TLocalItem& AObj, int64_t OldId);
  // Writes the chosen columns of a sync task; false for a set that names
  // no column.
  bool UpdateSTaskEx(const TSyncTask& STask, TSTPSet STaskParams, int64_t OldId);

  static std::unique_ptr<TSyncQueueTask> CreateSyncQueueTask(TMurelSqlTable& row);
  // A search hit (TSearchResultItem) when ASearch is set, else a plain item;
  // reads item-cache and HistoryItem rows.
  static std::unique_ptr<TMyItem> CreateMyItem(TMurelSqlTable& row, bool ASearch);
  static std::unique_ptr<TFileUploadInfo> CreateFileUploadInfo(TMurelSqlTable& row);
  // An account item into tlHistoryItem or an item cache (tlFiles,
  // tlFavourites, tlRecycled, tlGetDirItems; tlSearched takes search hits
  // only). False for any other kind.
  bool AddItem(TTableList ATable, const TMyItem& AObj);
  // ATable is tlDeleteQueue or tlMoveQueue; false for any other kind.
  bool AddItem(TTableList ATable, const TFileID& AObj);
  bool AddItem(const TFileUploadInfoEx& AObj);
  // tlHistoryItem: only the need-update flag; item caches: the item's
  // changing facts. False for any other kind.
  bool UpdateItem(TTableList ATable, const TMyItem& AObj);
  // The event's Id is neither written nor changed: the row gets the next id.
  bool AddItem(const TSyncQueueTask& AObj);
  // Writes the event into the row OldId (also when 0: then no row).
  bool UpdateItem(const TSyncQueueTask& AObj, int64_t OldId);

  // ---- Local event queue (all on "sync_queue.db") ---------------------------------
  // Renames every queued event of the item.
  bool UpdateSQTaskName(const TSyncQueueTask& SQTask, const std::string& newName);
  // Moves the events of the folder oldDir and of everything below it to
  // newDir (of folder SFolder_Id when above 0; only rows before beforeId
  // when above 0). Paths compare exactly.
  bool UpdateSQTaskDirectory(const std::string& oldDir, const std::string& newDir, int64_t SFolder_Id,
                             int64_t beforeId = 0);
  // Swaps the contents of two events (their ids stay), in one transaction.
  bool ExchangeTasksSQTasks(const TSyncQueueTask& ATask1, const TSyncQueueTask& ATask2);

  std::unique_ptr<TSyncQueueTask> GetSQTById(int64_t Id);
  // Row count; -1 when the statement failed, 0 on an exception.
  int SQTCount();
  // The earliest event that is not handled yet.
  std::unique_ptr<TSyncQueueTask> GetSQTFirst();
  // Every local event not handled yet, in queue order; ok false when they
  // could not be read (the failure is logged).
  TMyList<TSyncQueueTask> GetSQTPendingLocal(bool& ok);
  // The event Step places from Id in queue order (0: the event itself).
  std::unique_ptr<TSyncQueueTask> GetSQTNextOfID(int64_t Id, int Step);
  TMyList<TSyncQueueTask> GetSQTNextOfID2(int64_t Id, int ALimit);
  // The earliest later event of the action and source for the item (any
  // item of the directory when AName is empty).
  std::unique_ptr<TSyncQueueTask> GetSQTask(int64_t Id, int AAction, int ASource, const std::string& ADirectory,
                                            const std::string& AName);
  // Later events of the name, action and source queued up to 4 seconds
  // after ATime, in any directory.
  TMyList<TSyncQueueTask> GetSQTNear(int64_t Id, int AAction, TDateTime ATime, int ASource, const std::string& AName);
  std::unique_ptr<TSyncQueueTask> GetSQTPrevUnknown(int64_t Id, const std::string& AName,
                                                    const std::string& ADirectory);
  std::unique_ptr<TSyncQueueTask> GetSQTPrevAdd(int64_t ID, const std::string& Name, const std::string& Directory);
  // Number of later "updated" events of the item set to none; -1 on failure.
  int SetSQTUpdatedToNone(int64_t Id, int ASource, const std::string& AName, const std::string& ADirectory);
  bool SetSQTActionById(int64_t Id, int AAction, int FirstAction);
  bool SetSQTActionFileById(int64_t Id, int AAction, bool AIsFile, int FirstAction);
  bool SetSQTActionNewValueById(int64_t Id, int AAction, const std::string& ANewValue, int FirstAction);
  bool DeleteSQTNone();
  bool DeleteSQTByID(int64_t Id);
  // The events of one synchronised folder (every event for 0 or less).
  bool DeleteSQTBySFolder(int64_t SFolderId);

  // ---- Local items and the operation queues ---------------------------------------
  // The recorded local item. findLNK 1: the exact item only; 2: only its
  // shortcut form (the name with the extension ".lnk", always a file); 0:
  // the exact item, else its shortcut form. None for any other mode.
  std::unique_ptr<TLocalItem> GetLocalItem(const std::string& Name, const std::string& Directory, bool IsFile,
                                           uint8_t findLNK);
  // Every local item. Read through GetItems (tlLocalItem) elsewhere.
  TMyList<TLocalItem> GetLocalItems();
  // The entries of an operation queue (tlDeleteQueue or tlMoveQueue; empty
  // for any other kind): of one kind unless AIgnoreIsFiles, in stored order.
  TMyList<TFileID> GetQItems(TTableList ATable, bool AIsFile, bool AIgnoreIsFiles);
  // Deletes the entries of the ids (of one kind unless AIgnoreIsFiles, with
  // the parent AParentDirID when above 0). Long id lists run as several
  // statements under one hold of the query lock; true only when every one
  // ran. True without a statement for no ids; false for a kind that is not a
  // queue.
  bool DeleteQItems(TTableList ATable, bool AIsFile, bool AIgnoreIsFiles, std::span<const int64_t> AIDs,
                    int64_t AParentDirID);

  // ---- Sync folders and sync tasks -------------------------------------------
  TMyList<TSyncFolder> GetSFolders();
  // None for a folder marked deleted.
  std::unique_ptr<TSyncFolder> GetSFolderById(int64_t id);
  TMyList<TSyncTask> GetSTasksEx(int64_t SFolder_id, int Count, TSTPSet STaskParams, int64_t ParentId, TSTSSet Statuses,
                                 bool IsFile, uint8_t stopType, int64_t DTask_id);
  // Not a deleted task; SFolder_id 0 for any folder.
  std::unique_ptr<TSyncTask> GetSTaskById(int64_t SFolder_id, int64_t Id, bool IsFile);
  // By id alone: either kind, any status.
  std::unique_ptr<TSyncTask> GetSTaskByID(int64_t ID);
  std::unique_ptr<TSyncTask> GetSTaskByMD5(const std::string& MD5);
  std::unique_ptr<TSyncTask> GetSTaskByName(const std::string& Name, const std::string& Directory, bool IsFile,
                                            const TSyncFolder* SFolder, TSyncAnalysisType syncType);
  std::unique_ptr<TSyncTask> GetSTaskNextID(int64_t ID);
  // -1 for an empty table or on failure.
  int64_t GetLowestSTaskID();
  bool SetSTSFolderId(int64_t SFolderId, int64_t newSFolderId);

  // ---- Transfer tasks ------------------------------------------------------------
  // Transfer tasks that a sync task points to (of that folder unless 0),
  // ordered for the schedulers: uploads by descending id, others as stored.
  TMyList<TDownloadTask> GetDTasksEx(int64_t SFolder_id, TDTPSet DTaskParams, int64_t ParentId, TDTSSet Statuses,
                                     bool IsFile, uint8_t Action, int ALimit, bool ADoNotOrder);
  // Count and size sum of the matching tasks; -1 (SizeSum untouched) on failure.
  int GetDTasksCountEx(int64_t& SizeSum, TDTPSet DTaskParams, TDTSSet Statuses, bool IsFile, uint8_t Action);
  std::unique_ptr<TDownloadTask> GetDTaskById(int64_t id, bool IsFile);
  std::unique_ptr<TDownloadTask> GetDTaskByUploadId(int64_t FUploadId);
  // New files' upload tasks without an upload place yet (newest first); with
  // ADTaskID the batch holds that task or is empty.
  TMyList<TDownloadTask> GetNewUploadTasks(int ALimit, int64_t ADTaskID);

  // The chosen columns of a transfer task; OldId is the row's previous id (0
  // when unchanged). Raises a TDBException after logging it.
  bool UpdateDTaskEx(const TDownloadTask* DTask, TDTPSet DTaskParams, int64_t OldId);
  // Sets the status of the listed tasks whose status in memory is not in
  // AExceptOf.
  bool UpdateDTasksStatuses(const std::vector<const TDownloadTask*>& AItems, uint8_t ANewStatus,
                            TDTSSet AExceptOf);
  void UpdateDTaskUploadURL(int64_t ID, int64_t ParentID, const std::string& AUploadURL);
  // Stops every task that is not deleted, loaded or stopped.
  bool StopDTasks();
  // Stops the ready and failed tasks.
  void SetStoppedForAllDTask();
  // Finished ranges of a task in ascending start (every row for id 0).
  TMyList<TSegment> GetSegmentsOk(int64_t DTaskId);

  // ---- Folder permissions and the cancel queue ---------------------------------
  // The stored sharing properties of a folder: its own (ACheckAsSharedWithMe
  // false) or those of a folder shared with the user; FolderID is the
  // argument. None when no such row is stored, or when its password cannot
  // be had from the secret store (the caller then asks the service again).
  std::unique_ptr<TFolderProperties> GetFolderProperties(int64_t FolderID, bool ACheckAsSharedWithMe);
  // Updates the folder's row or inserts it (the object's own FolderID is not
  // used). A password goes to the secret store; the row keeps only a
  // reference to it. False when the row was not written; when the password
  // could not be kept, the folder's row is removed instead.
  bool SetFolderProperties(int64_t FolderID, const TFolderProperties& FolderProperties);
  // Stores an upload cancellation (the same id may stand several times).
  // False when SQLite refused it; exceptions pass to the caller.
  bool AddCancelQueueItem(int64_t FileID, const std::string& FileName);
  // Every stored cancellation; none when there is none or the read failed,
  // the entries read so far when it failed half-way.
  std::unique_ptr<std::vector<RCancelQueueItem>> GetCancelQueue();
  // Every stored cancellation of that file id. Exceptions pass on.
  bool DeleteCancelQueueItems(int64_t FileID);
  // The stored notices of finished downloads (transfer task ids), in the
  // order added; one row per id. Exceptions pass on, except from the read,
  // which gives what it read so far.
  bool AddDownloadFinishedItem(int64_t Id);
  bool DeleteDownloadFinishedItem(int64_t Id);
  std::vector<int64_t> GetDownloadFinishedQueue();

  // The check of a queued deletion: what the service held of the item when
  // its deletion was decided, looked at again right before it is sent. Kept
  // here so that a deletion the next start sends still has it.
  struct TDeletionCheckItem {
    int64_t Id = 0;
    bool IsFile = false;
    int64_t ParentId = 0;
    std::string Md5;
    bool Opened = false;  // a folder whose content was listed too
    int64_t HistoryFolder = 0;
    int64_t HistoryFrom = -1;
  };
  // Replaces the check of the item (a check listing nothing is a check
  // too). False when it could not be stored.
  bool SetDeletionCheck(int64_t Id, bool IsFile, const std::vector<TDeletionCheckItem>& Items);
  // False when the item has no check or it could not be read.
  bool GetDeletionCheck(int64_t Id, bool IsFile, std::vector<TDeletionCheckItem>& Items);
  bool DeleteDeletionCheck(int64_t Id, bool IsFile);
  // Every check no longer lists the item.
  bool DropFromDeletionChecks(int64_t ItemId, bool ItemIsFile);
  // The uploads withdrawn by a deletion here, by file id (x.Id), kept with
  // the deletion queue across runs (rows of a kind no check uses).
  bool SetWithdrawnUpload(const TDeletionCheckItem& x);
  // All of them (Id 0) or the one; empty when none or unreadable.
  std::vector<TDeletionCheckItem> GetWithdrawnUploads(int64_t Id = 0);
  bool ForgetWithdrawnUpload(int64_t Id);

  // ---- Account item caches: listings and lookups ------------------------------
  // Files, Favourites, Recycled, Searched and GetDirItems of "sync.db".
  // Failures are logged and give false; a list or item made for the caller
  // is then freed unless the method says otherwise.

  // The cache of a folder id: -4 search hits, -3 favourites, -2 recycle bin,
  // any other id the account's files (by the low 32 bits).
  static TTableList GetDirTable(int64_t ADirID);
  // A synchronised folder (ADirSynced): its direct sub-tasks, false when the
  // engine has no such folder task. Otherwise the cached listing of the
  // folder's table (see GetMyItems) with file kinds set and highlights
  // cleared in the table.
  bool GetDirItems(int64_t ADirID, bool ADirSynced, std::unique_ptr<TMyList<TMyItem>>& AItems);
  // Favourites and the recycle bin whole, other caches by parent folder,
  // without removed items (folders only with ASubDirsOnly), by ascending id.
  // tlSearched gives false and leaves AItems alone.
  bool GetMyItems(TTableList ATable, int64_t AFolderID, std::unique_ptr<TMyList<TMyItem>>& AItems, bool ASubDirsOnly);
  // The search hits of a page (also none: an empty list).
  bool GetSearchItems(int ASearchPage, std::unique_ptr<TMyList<TMyItem>>& AItems);
  bool SearchPageExists(int APage);
  // AFolderID above 0 also requires that parent. AItem becomes none first.
  bool GetMyItemByID(TTableList ATable, int64_t AID, bool AIsFile, std::unique_ptr<TMyItem>& AItem,
                     int64_t AFolderID);
  // Names compared without regard to case; AItem is kept when none is found.
  bool GetMyItemByName(TTableList ATable, const std::string& AName, bool AIsFile, std::unique_ptr<TMyItem>& AItem,
                       int64_t AFolderID);
  // The stored listing of one service folder of the current listing run;
  // false and none when it was not stored. Parallel listing workers read it
  // one at a time (under the query lock).
  bool GetSiteDirItems(int64_t ADirID, std::unique_ptr<TMyList<TMyItem>>& AItems);
  // The folders whose listings are stored, in one read; raises on failure.
  std::unordered_set<int64_t> GetSiteDirItemsParents();
  // Stores a listing (each item with its own parent id; ADirID is not used).
  void AddSiteDirItems(int64_t ADirID, TMyList<TMyItem>* AItems);
  // Empties the GetDirItems cache at the start of a listing run.
  void ClearSiteDirItems();
  // Clears the stored highlight of the list's highlighted items (the items'
  // own flags stay). False when AItems is none or a statement failed; what
  // was cleared before stays cleared.
  bool ClearMyItemsHighlighting(TTableList ATable, TMyList<TMyItem>* AItems);

  // ---- Account item caches: changes and preview data ------------------------
  // The methods that work in one transaction commit it in every case: what
  // was done before a failure stays. "The stored tables" are Files,
  // Favourites, Recycled and GetDirItems.

  // Every item as a new row (not into tlSearched).
  bool AddMyItems(TTableList ATable, TMyList<TMyItem>* AItems);
  // The item's facts in Files, Favourites and Recycled.
  bool UpdateMyItemInfo(const TMyItem& AItem);
  // One text column of the item's rows in every stored table.
  bool AddMyItemStrField(const TMyItem* AItem, TMyItemStrField AField, const std::string& AValue);
  bool AddMyItemDirectLink(const TMyItem* AItem, const std::string& ADirectLink);
  bool AddMyItemPreviewLink(const TMyItem* AItem, const std::string& APreviewLink);
  bool AddMyItemDownloadLink(const TMyItem* AItem, const std::string& ADownloadLink);
  bool RenameMyItem(const TMyItem* AItem, const std::string& ANewName);
  // The shared flag of the item's row in Files.
  bool SetFileShared(const TMyItem* AItem, bool AShared);
  // The rows of the id and kind: in one cache, or in every stored table.
  bool DeleteMyItemFinal(TTableList ATable, int64_t AID, bool AIsFile);
  bool DeleteMyItemFinal(int64_t AID, bool AIsFile);
  bool DeleteMyItemsFinal(TTableList ATable, TMyList<TMyItem>* AItems);
  // Every row of the parent folder, removed or not.
  bool DeleteMyItemsFinal(TTableList ATable, int64_t AFolderID);
  // From Files into Recycled; the item is marked removed. Only for tlFiles.
  bool DeleteMyItemToRecycled(TTableList ATable, TMyItem* AItem);
  bool DeleteMyItemsToRecycled(TTableList ATable, TMyList<TMyItem>* AItems);
  // The first stored table (in the order above; GetDirItems never) that
  // holds the item's complete preview data; ATable is left alone otherwise.
  bool FileDataExists(const TMyItem& AItem, TTableList& ATable);
  // The preview bytes and kind of the item's row (Searched: by preview
  // link). True only when the stored bytes are complete; AFileData is made
  // when none and belongs to the caller either way.
  bool GetFileData(TTableList ATable, const TMyItem& AItem, std::unique_ptr<platform::TMemoryStream>& AFileData,
                   uint8_t& AFileType);
  bool SetFileData(TTableList ATable, const TMyItem* AItem, const platform::TMemoryStream* AFileData,
                   uint8_t AFileType);

  // ---- Transfer task lookups ---------------------------------------------------
  // Found tasks are new objects for the caller; a lookup leaves AItem as it
  // was when nothing is found or on failure.

  // Adds every task of the action to AItems; false when AItems is none.
  bool GetAllTasks(TSyncTaskAction AAction, TMyList<TDownloadTask>* AItems);
  bool DeleteAllTasks(TSyncTaskAction AAction);
  // The lowest id of the action's tasks (of every task for staNone); -1 when
  // none or on failure.
  int64_t GetTaskLowestID(TSyncTaskAction AAction);
  // Name and folder compared without regard to case; ADir with or without
  // its trailing "/". The action is a condition unless staNone.
  bool GetTaskByName(TSyncTaskAction AAction, const std::string& ADir, const std::string& AName, bool AIsFile,
                     std::unique_ptr<TDownloadTask>& AItem);
  bool GetTaskByName(TSyncTaskAction AAction, const std::string& AFullName, bool AIsFile,
                     std::unique_ptr<TDownloadTask>& AItem);
  // A task whose URL begins with AClearURL (letters of either case; every
  // character literal). AAction is not used.
  bool GetTaskByClearURL(TSyncTaskAction AAction, const std::string& AClearURL, bool AIsFile,
                         std::unique_ptr<TDownloadTask>& AItem);
  // A task whose URL equals AURL without regard to case. AAction is not used.
  bool GetTaskByURL(TSyncTaskAction AAction, const std::string& AURL, bool AIsFile,
                    std::unique_ptr<TDownloadTask>& AItem);
  bool GetTaskByID(int64_t AID, bool AIsFile, std::unique_ptr<TDownloadTask>& AItem, bool AIgnoreIsFile);
  bool TasksByParentIDExist(int64_t AParentID, bool AIsFile, bool AIgnoreIsFile);
  bool TaskExistsByID(TSyncTaskAction AAction, int64_t AID, bool AIsFile);
  bool TaskExistsByName(TSyncTaskAction AAction, const std::string& ADir, const std::string& AName, bool AIsFile);
  bool TaskExistsByFullName(TSyncTaskAction AAction, const std::string& AFullName, bool AIsFile);
  bool TaskExistsByClearURL(TSyncTaskAction AAction, const std::string& AClearURL, bool AIsFile);
  bool TaskExistsByURL(TSyncTaskAction AAction, const std::string& AURL, bool AIsFile);
  // Moves the children of a folder task whose id changed.
  bool UpdateChildTasksParentID(int64_t AOldParentID, int64_t ANewParentID);
  // Always 0: list positions are not kept.
  int64_t GetTaskLastListPos() { return 0; }

  // ---- Rows by table kind ----------------------------------------------------
  // The rows of a kind as objects of T: tlSFolder TSyncFolder; tlSTask
  // TSyncTask (of folder Id, any status; all folders for 0); tlDTask
  // TDownloadTask (those a sync task of folder Id points to; all folders for
  // 0); tlSegmentOk TSegment (of transfer task Id); tlSHistory
  // TSyncHistoryTask (paged as GetSHistory); tlLocalItem TLocalItem. Empty
  // for a kind whose objects are not T's, and on failure.
  template <class T>
  TMyList<T> GetItems(TTableList ATable, int64_t Id, int Start = 0, int Stop = 0,
                      const std::string& OrderByColumn = "rowid", bool IsDescSort = true);
  // tlSFolder (by Id), tlSTask (not deleted; in folder SFolder_id unless 0)
  // and tlDTask; none for any other kind.
  template <class T>
  std::unique_ptr<T> GetItemById(TTableList ATable, int64_t SFolder_id, int64_t Id, bool IsFile);
  // Deletes the row of Id. IsFile counts for tlSTask, tlDTask and
  // tlHistoryItem; SFolderId (when above 0) for tlSTask. Kinds without an id
  // of their own (tlSegmentOk, the operation queues, the item caches) are
  // left alone.
  void DeleteItemById(TTableList ATable, int64_t Id, bool IsFile, int64_t SFolderId);
  // The rows of the ids of one is-file kind, for tlSTask, tlDTask,
  // tlLocalItem, tlSyncQueue, tlSiteTask and tlHistoryItem; all or none.
  void DeleteItemsByIds(TTableList ATable, std::span<const int64_t> Ids, bool IsFile);
  // Id 0: every row of the kind. Otherwise the rows of sync folder Id:
  // tlSTask (the folder's root task only with deleteRoot), tlDTask and
  // tlSHistory (by the folder's sync tasks), tlSegmentOk (of transfer task
  // Id). False for any other kind with an Id, which deletes nothing.
  bool DeleteItems(TTableList ATable, int64_t Id, bool deleteRoot);
  // The rows that DeleteItems would delete (the whole table for tlConfig,
  // tlSFolder, tlSTask and tlFileUploadInfo); 0 for any other kind with an
  // Id. -1 when the statement failed, 0 on an exception.
  int GetItemsCount(TTableList ATable, int64_t Id);
  // The start check: rollback journals on both files and a usable
  // configuration table.
  bool InitDB();
  int GetSQLiteVersion();

  // ---- Service change history (SiteTask) --------------------------------------
  // A set of TSiteHistoryTaskOperation: bit n for the member of ordinal n.
  // An empty set adds no condition where one is taken.
  using TSiteHistoryTaskOperationSet = uint32_t;
  // The computer filter of SHTCount, GetSHTFirst and GetSHTNextOfID leaves
  // out the records whose computer name equals AExceptOfComputerName without
  // regard to case; an empty name filters nothing.
  TMyList<TSiteHistoryTask> GetSHTById(int64_t AFileId);
  // Bounds are exclusive; 0 or below leaves that side open.
  TMyList<TSiteHistoryTask> GetSHTById(int64_t AFileId, TSiteHistoryTaskOperationSet AOperations, int64_t AFromID,
                                       int64_t AToID);
  // The records of the operations, by record id.
  TMyList<TSiteHistoryTask> GetSHTOfOperations(TSiteHistoryTaskOperationSet AOperations);
  // -1 when the statement failed or raised. Takes no query lock.
  int SHTCount(const std::string& AExceptOfComputerName);
  // The record with the highest record id.
  std::unique_ptr<TSiteHistoryTask> GetSHTLast();
  // The unchecked record with the lowest record id (above Id).
  std::unique_ptr<TSiteHistoryTask> GetSHTFirst(const std::string& AExceptOfComputerName,
                                                TSiteHistoryTaskOperationSet AExceptOfOperations);
  std::unique_ptr<TSiteHistoryTask> GetSHTNextOfID(int64_t Id, const std::string& AExceptOfComputerName,
                                                   TSiteHistoryTaskOperationSet AExceptOfOperations);
  bool DeleteSHTDiapOfID(int64_t AFileID, int64_t AFromID, int64_t AToID, TSiteHistoryTaskOperationSet AOperations,
                         bool ANotChekedOnly);
  // AID 0 marks every record of the file.
  bool SetSHTCheckedById(int64_t AFileId, int64_t AID);
  bool SetSHTNONCheckedAll();
  // Change every row of the task's record id; on success the task carries
  // the new value. False at once without a task.
  bool SetSHTNewOperation(TSiteHistoryTask* ATask, TSiteHistoryTaskOperation ANewOperation);
  bool SetSHTNewParentDirID(TSiteHistoryTask* ATask, int64_t ANewParentDirID);
  bool SetSHTNewSourceDirID(TSiteHistoryTask* ATask, int64_t ANewSourceDirID);

  // ---- Sync history and history items ---------------------------------------------
  // Id 0: the history ordered by OrderByColumn (a column of
  // GetSHistoryColumn's table, ST_id or "rowid"; any other text fails),
  // positions Start to Stop - 1 when Start < Stop, else all. Otherwise the
  // entries of ST_id Id. A row that does not convert is left out. Empty on
  // failure.
  TMyList<TSyncHistoryTask> GetSHistory(int Start, int Stop, int64_t Id, const std::string& OrderByColumn,
                                        bool IsDescSort);
  TSHistoryTable* GetSHistoryColumn() { return FSHistoryTable.get(); }
  // IsError is false only when an item was found.
  std::unique_ptr<TMyItem> GetHIInfo(int64_t Id, bool IsFile, bool& IsError);
  // An item of that kind still marked as needing an update.
  std::unique_ptr<TMyItem> GetHistoryItem(bool AIsFile);

  // ---- Upload information (FileUploadInfo) -------------------------------------------
  // The newest row (the last inserted) of the upload, or none.
  std::unique_ptr<TFileUploadInfo> GetFileUploadInfo(int64_t DirId, const std::string& FileName, int64_t FullSize);
  std::unique_ptr<TFileUploadInfo> GetFileUploadInfo(int64_t DTaskId);
  bool DeleteFileUploadInfo(int64_t DirId, const std::string& FileName, int64_t FullSize);
  bool DeleteFileUploadInfo(int64_t DTaskId);
  // The rows of uploads of that name (in any letter case) in the folder
  // that no new file's upload task holds: its transfer is gone, or another
  // kind of transfer (an older batch asked slots for those too).
  TMyList<TFileUploadInfo> GetUnheldFileUploadInfos(int64_t DirId, const std::string& FileName);
  // Empties the table unless an upload task of a sync task is still
  // unfinished (then false). Raises when that cannot be told.
  bool ClearFileInfos();

  // The table objects, owned; never replaced after construction.
  std::unique_ptr<TConfigTable> FConfigTable;
  std::unique_ptr<TSFolderTable> FSFolderTable;
  std::unique_ptr<TSTaskTable> FSTaskTable;
  std::unique_ptr<TSegmentOkTable> FSegmentOkTable;
  std::unique_ptr<TSHistoryTable> FSHistoryTable;
  std::unique_ptr<TLocalItemTable> FLocalItemTable;
  std::unique_ptr<TSyncQueueTable> FSyncQueueTable;
  std::unique_ptr<TSiteTaskTable> FSiteTaskTable;
  std::unique_ptr<THistoryItemTable> FHistoryItemTable;
  std::unique_ptr<TFileUploadInfoTable> FFileUploadInfoTable;
  std::unique_ptr<TFolderPermissionTable> FFolderPermission;
  std::unique_ptr<TDeleteQueueTable> FDeleteQueueTable;
  std::unique_ptr<TMoveQueueTable> FMoveQueueTable;
  std::unique_ptr<TCancelQueueTable> FCancelQueueTable;
  std::unique_ptr<TFilesTable> FFiles;
  std::unique_ptr<TFavouritesTable> FFavourites;
  std::unique_ptr<TRecycledTable> FRecycled;
  std::unique_ptr<TSearchedTable> FSearched;
  std::unique_ptr<TGetDirItemsTable> FGetDirItems;
  std::unique_ptr<TDTaskTable> FDTaskTable;

  // Test hooks: the legacy upgrade against a given application version
  // (UpdateDB uses the application state's).
  bool TEST_UpdateDB(const TProgramVersion& AVersion, const TProgramVersion& AppVersion) {
    return UpdateDBFor(AVersion, AppVersion);
  }

 private:
  bool UpdateDBFor(const TProgramVersion& AVersion, const TProgramVersion& AppVersion);
  // The legacy steps, run by UpdateDBFor.
  bool Update_103();
  bool Update_104();
  bool Update_106();
  bool Update_107();
  bool Update_108();
  bool Update_110();
  bool Update_111();
  bool Update_115();
  bool Update_116();
  bool Update_123();
  bool Update_124();
  bool Update_125();
  bool Update_126();
  bool Update_129();
  bool Update_1212();
  bool Update_1214();
  // Stores a legacy step's number as "version"; raises on failure.
  void SaveStepVersion(const std::string& version);
  // True when every row of "PRAGMA quick_check" on the kind's file says ok.
  bool IntegrityOk(TTableList kind);
};

// ---------------------------------------------------------------------------
// Module functions.

// The global database object; raises TDBException "_GlobalDB = Nil" while
// there is none.
TSQLiteDB& DB();
// The global object or null, without raising.
TSQLiteDB* DBOrNull();

// One transaction of the calling thread on the global database, cancelled
// when the scope is left uncommitted (a failed cancel is logged: destructors
// do not throw).
class TDBTransaction {
 public:
  explicit TDBTransaction(TTableList kind = tlSTask);
  ~TDBTransaction();
  void Commit();
  TDBTransaction(const TDBTransaction&) = delete;
  TDBTransaction& operator=(const TDBTransaction&) = delete;

 private:
  TTableList FKind;
  bool FOpen = true;
};
// Creates the global object when there is none (path of "sync.db").
void InitGlobalDB(const std::string& path);
// Forgets the global object without freeing it (its destructor calls this).
void ResetGlobalDB();
// Module reset at termination: frees the global object while the
// application state exists, else only forgets it.
void FreeGlobalDB();

// The query locks, one per database file: re-entrant for their holder;
// statement methods hold the lock of their file around each statement and
// the reading of its rows, and a transaction holds it from its begin to its
// end, so a thread inside a transaction never waits for a statement of
// another thread that waits for the transaction's connection. DBQueryLock()
// is that of "sync.db".
TMyCriticalSection& DBQueryLock();
TMyCriticalSection& DBQueryLock(TTableList kind);
// The rank of a kind's file in the engine's lock order (lrQueueDatabase for
// "sync_queue.db", lrMainDatabase otherwise).
TLockRank DBLockRank(TTableList kind);

// Holds the query lock of a kind's file, its rank reported.
class TQueryLockGuard {
 public:
  explicit TQueryLockGuard(TTableList kind) : FGuard(DBQueryLock(kind), DBLockRank(kind)) {}

 private:
  TRankedLockGuard FGuard;
};

// Holds the transfer-task table lock after the main database's query lock,
// as the lock order wants (statements under it need that query lock).
class TDTaskTableHold {
 public:
  explicit TDTaskTableHold(TSQLiteDB& db, TLockType type = ltLockForWrite);

 private:
  TQueryLockGuard FQuery;
  TRankedLockGuard FTable;
};

// Installs the database's record writers into the model's services.
void InstallDBModelServices();
