// Expected file-system events: what the program's own file operations are
// about to cause in a synchronised folder, so that the folder monitor's
// handler can tell them from the user's changes.
//
// A registrar adds a TIgnoreEvent before it touches the file system and takes
// it back with DeleteEvent when the operation fails; the handler consumes a
// matching entry with DeleteEvent. Entries are consumed one at a time: an
// operation that causes the same event twice registers it twice.
//
// An entry not consumed within MaxAge (5 minutes) is stale: the event it
// announced never came, and a later report at that path is the user's. Stale
// entries are dropped whenever the list is used (every registration and every
// consumption drops them first), so no cleaning thread is needed.
//
// Thread-safe: TIgnoreEvents is a guarded list; every call takes its lock,
// and a match is found and removed under one hold of it.
#pragma once

#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uMyObjects.h"

// The operations of queued local events and history entries. Stored as the
// ordinal (SQ_Action, SQ_FirstAction): never reorder.
enum TSyncHistoryTaskAction : int {
  shtaNone = 0,
  shtaAdded = 1,
  shtaDeleted = 2,
  shtaUploaded = 3,
  shtaDownloaded = 4,
  shtaRenamedOld = 5,
  shtaRenamedNew = 6,
  shtaMoved = 7,
  shtaUpdated = 8,
  shtaCopied = 9,
  shtaLinked = 10,
  shtaCanceled = 11,
  shtaRestored = 12,
};

class TIgnoreEvent {
 public:
  // Stamped with the current time.
  TIgnoreEvent(std::string path, TSyncHistoryTaskAction action);
  TDateTime FTime;
  std::string Path;  // full local path, as the file operation passes it
  TSyncHistoryTaskAction Action;
};

// Owns its entries, in the order of registration.
class TIgnoreEvents : public TMyList<TIgnoreEvent> {
 public:
  TIgnoreEvents();

  // The age (days) after which an entry is dropped: 5 minutes.
  static constexpr double MaxAge = 5.0 / (24 * 60);
  // For tests: the age used instead of MaxAge (0 restores it). Tests on
  // simulated time see minutes pass in a moment while other threads wait.
  static void TEST_SetMaxAge(double days);

  // Registers an expected event (a new entry).
  void AddEvent(const std::string& path, TSyncHistoryTaskAction action);
  // Consumes the first entry with this action whose path equals `path`
  // without regard to case (exactly with exactCase); false when there is
  // none. Failures are logged.
  bool DeleteEvent(const std::string& path, TSyncHistoryTaskAction action, bool exactCase = false);
  // Removes entries older than maxAge (days); an entry exactly that old,
  // to the millisecond, stays.
  void DeleteOldItems(double maxAge);
};
