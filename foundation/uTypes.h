// Small value types shared by every subsystem: program versions and the
// status words of what the program is busy with.
//
// Plain values; thread-safe to copy.
#pragma once

#include <cstdint>

// A program, schema or update version. The clean (empty) version is 0.0.0.
struct TProgramVersion {
  int32_t MajorVer = 0;
  int32_t MinorVer = 0;
  int32_t Build = 0;
};

// What the application as a whole is doing. Stored as the ordinal: never
// reorder.
enum TApplicationStatus : int {
  asNormal = 0,
  asNotConnected = 1,
  asPaused = 2,
  asWaitForLogin = 3,
  asDowntime = 4,
};

// The step a progress window shows; carried as the ordinal in posted
// messages: never reorder.
enum TProcessingFormStatus : int {
  pfsNone = 0,
  pfsGetSpaceLimit,
  pfsGetMaxFileSize,
  pfsGetFreeSpace,
  pfsGetAllFolders,
  pfsGetFolderItems,
  pfsLoadUploadData,
  pfsLoadDownloadData,
  pfsLoadSyncData,
  pfsFillDataLists,
  pfsGetFileLink,  // 10
  pfsGetDownloadParam,
  pfsCreateDTask,
  pfsMoveToRecycleBin,
  pfsCreateFolder,
  pfsRenameFile,
  pfsRenameFolder,
  pfsMoveItems,
  pfsCopyItems,
  pfsCheckUpdate,
  pfsShareFolder,  // 20
  pfsRestoreItems,
  pfsDeleteItemsFinal,
  pfsAddItemsToFavorites,
  pfsDeleteItemsFromFavorites,
  pfsUnshareFolder,
  pfsEmptyRecycleBin,
  pfsGetSearchResults,
  pfsAddToMyAccount,
  pfsMarkSynced,
  pfsLogin,  // 30
  pfsActive,
  pfsBanned,
  pfsSignup,
  pfsRightUpload,
  pfsUpdatePremium,
  pfsPremium,
  pfsUnlinkAccount,
  pfsDownloadUpdate,
  pfsGetFolderLink,
  pfsGetFileDownloadLink,  // 40
  pfsLoad,
  pfsMoveSFolder,
  pfsFinishProcess,
  pfsBreakSynchronization,
  pfsFillFolderTree,
  pfsUpdateFolderSyncRules,
  pfsSearchingMedia,
  pfsUpdateSearchTreeItems,
  pfsCreateStructureLinks,
  pfsGetAccountInfo,  // 50
  pfsCheckConnect,
  pfsRemindPass,
  pfsInstallApp,  // 53
};
