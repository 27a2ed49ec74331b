// What the synchronisation tests check of a client, shared by the sync test
// fixture (one client in the test process) and the sync client that the
// two-client tests run as a child process: the trees on both sides, the
// engine's quiet state, and a marker that shows the folder monitor has
// handled every change made before it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TSyncFolder;
namespace fakeservice {
class TFakeAccount;
}

namespace synctest {

struct TEntry {
  bool IsFile = true;
  int64_t Size = 0;
  std::string Md5;  // files only, lower-case hexadecimal
  bool operator==(const TEntry& o) const { return IsFile == o.IsFile && Size == o.Size && Md5 == o.Md5; }
};
using TTree = std::map<std::string, TEntry>;  // relative path ("/"-separated) -> entry

// The local tree under root, without the temporary files of the program's
// filter; the temporary names found are added to temps when given.
TTree LocalTree(const std::string& root, TTree* temps = nullptr);
// The service's tree under a folder, without the recycle bin and unfinished
// uploads.
TTree ServiceTree(const fakeservice::TFakeAccount& account, int64_t folderId);
// Empty when equal; otherwise every difference, one a line.
std::string TreeDiff(const TTree& left, const std::string& leftName, const TTree& right,
                     const std::string& rightName);

// No event-queue worker or transfer runs, no transfer task waits, the delete
// and move queues are empty. Needs the client's engine and database.
bool EngineQuiet();
// Stores the synced root task of a linked folder whose local folder lies in
// `parentDir` (as linking a folder leaves it); false when the row failed.
bool SaveRootTask(const TSyncFolder& folder, const std::string& parentDir);
// No event waits in the folder's event queue.
bool QueueEmpty();
// What keeps the engine from being idle, for a failure message.
std::string DescribeBusy();

// A marker file that the folder expects: it is never queued, and once both
// of its changes are consumed, everything made before it has been handled.
class TMonitorMark {
 public:
  // Creates and removes the marker path (inside the folder).
  TMonitorMark(TSyncFolder& folder, const std::string& path);
  // Both changes of the marker came through the monitor.
  bool Consumed() const;

 private:
  TSyncFolder& FFolder;
  std::string FPath;
};

}  // namespace synctest
