// What guards the disk against the service's changes: names from the service
// made usable or refused, paths kept inside their synchronised folder, the
// question before a mass deletion, and the wait for a file another program
// writes. Used by the site appliers and the comparisons.
//
// Threading: any thread; the questions run on the main thread and the caller
// waits for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/uSyncFolder.h"

class TSyncTask;

// The longest name, in bytes, that a local folder entry may have.
inline constexpr size_t kMaxLocalNameBytes = 255;

// A service name as it may stand on the disk: NUL and each byte of an invalid
// UTF-8 sequence become "_", the forbidden characters too ("/" among them).
// Raises TSyncException for a name that cannot be mended: "", ".", "..", or
// longer than kMaxLocalNameBytes.
std::string MendSiteName(const std::string& name);
// Why a service name cannot be mended (MendSiteName's reason); "" when it can.
std::string UnusableSiteName(const std::string& name);
// The name for a log line: control characters, quotes and backslashes as
// "\xNN".
std::string PrintableName(const std::string& name);
// One log line about a service item's name: the item, the name, what was done.
void LogSiteName(int64_t id, const std::string& name, const std::string& what);

// Raises TLocalException unless `path` lies inside the folder, lexically and
// with every symbolic link on the way resolved. With `target` (a place an
// item is to be created at or moved to) a link at the place itself is
// refused too. Called right before each local create, copy, move and delete.
void CheckSitePlace(const TSyncFolder* folder, const std::string& path, bool target);

// How long an applier waits for a file that another program holds open for
// writing before it fails the change (retried later). Settable for tests.
int64_t SiteOpenFileWaitMs();
int64_t& SiteOpenFileWaitMsRef();

// True when deleting `deleted` of `total` items is a mass deletion: more than
// the sync option MassDeletePercent of them, and at least MassDeleteMinItems.
bool IsMassDeletion(size_t deleted, size_t total);

// The delete question for a batch of service deletions. When the batch is a
// mass deletion, the user is asked once (with the first task), whatever the
// option DeleteOnLocal says, and the answer holds for every OnDeleteSiteSTask
// on this thread while the object lives. Otherwise it changes nothing.
class TSiteDeleteBatch {
 public:
  TSiteDeleteBatch(TSyncTask& first, size_t deleted, size_t total);
  ~TSiteDeleteBatch();
  TSiteDeleteBatch(const TSiteDeleteBatch&) = delete;
  TSiteDeleteBatch& operator=(const TSiteDeleteBatch&) = delete;
  bool Asked() const { return FAsked; }
  TSyncDeleteLocal Answer() const { return FAnswer; }

 private:
  const TSyncDeleteLocal* FPrev;
  TSyncDeleteLocal FAnswer = sdlYes;
  bool FAsked = false;
};

// GetActionForDeleteOnServer; with `force` the question is asked whatever
// the option says. Main thread.
TSyncDeleteLocal AskDeleteOnServer(TSyncTask& task, bool force);
