// The listing comparison: the stored sync tasks below an analysed folder
// task against a fresh service listing and against the local-item table,
// every difference handed to the change appliers.
//
// Threading: runs on an analysis thread, holding the synchronised folder's
// task lock; the service listing's comparison inside the analysis's database
// transaction, the local one in its own, which it commits as soon as it
// has made a folder on the service and leaves while it waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"

class TLocalItem;

// The steps of a folder analysis.
enum TAnalyzeFolderStatus : uint8_t {
  afsNone = 0,
  afsGetSiteItems = 1,
  afsGetLocalItems = 2,
  afsIndexSiteItems = 3,
  afsIndexLocalItems = 4,
  afsProcessLocalQueue = 5,
  afsProcessSiteQueue = 6
};

// What the analysis hands a comparison: the analysed task, its folder, the
// analysis type and where the step and the progress (percent) go.
struct TCompareScope {
  TSyncFolder* Folder = nullptr;
  TSyncTask* Task = nullptr;
  TSyncAnalysisType AnalysisType = satBoth;
  // Only the direct children instead of the whole subtree.
  bool TopLevelOnly = false;
  std::function<void(TAnalyzeFolderStatus)> SetStatus;
  std::function<void(int32_t)> SetDone;
  // Whether a local event not applied yet concerns the item of that kind at
  // the path (the local comparison leaves such items to the event-queue
  // worker); none: no event.
  std::function<bool(const std::string& path, bool isFile)> LocalEventPending;
  // Whether the local events not applied yet that concern the item of that
  // kind at the path all tell of its arrival or its change there; none: no.
  std::function<bool(const std::string& path, bool isFile)> LocalEventsOnlyArrivals;
  // Whether a local rename not applied yet goes to the path in another
  // letter case only; none: no.
  std::function<bool(const std::string& path, bool isFile)> LocalRenamedToInOtherCase;
  // Items whose name on the disk differs from the task's only in letter
  // case (renamed while nothing watched the folder): renamed on the service
  // once the comparison's transaction has ended.
  struct TCaseRename {
    int64_t Id = 0;
    bool IsFile = true;
    std::string Name;
  };
  std::vector<TCaseRename> CaseRenames;
  // Stored items missing here below a folder that stands on the disk
  // renamed in letter case: compared once CaseRenames are applied.
  struct TStoredItem {
    int64_t Id = 0;
    bool IsFile = true;
  };
  std::vector<TStoredItem> MissingBelowCaseRenames;
};

// The index in `siteList` of the service item of the stored task (same id
// and kind, not deleted), or -1.
int FindSiteSTask(const TSyncTask& stored, const TMyList<TSyncTask>& siteList);
// Stored tasks against the service listing, which it consumes: what is left
// of it is new on the service and brought down. A mass deletion is asked
// about first (TSiteDeleteBatch). Raises what the second phase raises.
void CompareSiteSTasks(TCompareScope& scope, TMyList<TSyncTask>& siteList);
// Only the service items that no stored task has are brought down, from
// the listing, which it consumes; nothing stored is changed for being
// absent from it (a listing taken while uploads into the folder ran).
void AddSiteOnlySTasks(TCompareScope& scope, TMyList<TSyncTask>& siteList);
// The local-item row of the stored task, or none.
std::unique_ptr<TLocalItem> FindLocalItemInBase(const TCompareScope& scope, const TSyncTask& stored);
// Stored tasks against the local-item table, which it consumes: what is left
// is new locally and registered, unless still being written.
void CompareLocalSTasks(TCompareScope& scope);
// The scope's MissingBelowCaseRenames, each task read again, after the case
// renames (outside the comparison's transaction).
void CompareMissingBelowCaseRenames(TCompareScope& scope);
