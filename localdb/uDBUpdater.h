// TDBUpdater: the schema updater of "sync.db".
//
// Its steps are methods named Update_<major> or Update_<major>_<minor>; the
// name gives the step's version. A step runs when its version is above the
// stored "db_version", in ascending order, each in a transaction of its own,
// and "db_version" records the last step applied. The steps are found
// through an explicit table of (name, method) pairs.
//
// Threading: one instance (DBUpdater()), made on first use; its step list is
// built then and only read afterwards. CheckDBUpdate runs during sign-in
// while no other thread uses the tables.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "foundation/uTypes.h"

class TDBUpdater;

struct TUpdateProcInfo {
  TProgramVersion Version;         // from the step's name
  bool (TDBUpdater::*ProcInfo)();  // the step, true when it succeeded
};

class TDBUpdater {
 public:
  // One named step of the updater.
  struct TStepEntry {
    const char* Name;
    bool (TDBUpdater::*Proc)();
  };

  TDBUpdater();
  TDBUpdater(const TDBUpdater&) = delete;
  TDBUpdater& operator=(const TDBUpdater&) = delete;

  // Runs the steps above the stored "db_version" and then the table check;
  // false (logged) when a step or the check failed. A failed step keeps the
  // steps before it and undoes its own work.
  bool CheckDBUpdate();
  // The stored "db_version"; 0.0.0 when missing or not a version.
  TProgramVersion GetCurrentDBVer();
  // The version of the last step; 0.0.0 when there is none.
  TProgramVersion GetLastDBVer() const;
  // Stores "db_version" as "major.minor"; the outcome is not reported.
  void SaveDBVer(const TProgramVersion& version);

  // The steps.
  bool Update_0_1();
  bool Update_1();
  bool Update_2();
  bool Update_3();
  bool Update_4();
  bool Update_5();
  bool Update_6();

  // The steps of a table, with their versions read from the names and
  // sorted by version. Raises Exception "Bad proc name: <name>" for a name
  // of another shape and a conversion error for a part that is no number.
  static std::vector<std::pair<std::string, TUpdateProcInfo>> CollectSteps(std::span<const TStepEntry> table);
  // The sorted steps of this updater.
  const std::vector<std::pair<std::string, TUpdateProcInfo>>& Steps() const { return FUpdateProcList; }

 private:
  void DoCheckUpdate();

  TProgramVersion FOldVer;
  TProgramVersion FNewVer;
  std::vector<std::pair<std::string, TUpdateProcInfo>> FUpdateProcList;
};

// The one updater.
TDBUpdater& DBUpdater();
