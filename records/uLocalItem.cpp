/*
 * Stores and deletes the rows of local disk items, hands them to the sync engine, and turns a walk
 * of a folder tree into such items. Rows go through the installed row store and new sync tasks
 * through the installed engine calls; an empty slot is raised and logged inside the method, so
 * callers see no exception from it. The listing either collects its items in memory or saves each
 * one as a new row.
 */
#include "records/uLocalItem.h"

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"

bool TLocalItem::Save(bool isNew) {
  try {
    IRowStore* rows = ModelServices().Rows;
    if (!rows) throw TDBException("No database for the local items");
    bool added = rows->WriteLocalItem(isNew ? rwAdd : rwUpdate, *this);
    // The store's answer counts only for an insert; an update that raises nothing is reported as
    // true whatever WriteLocalItem returned.
    return isNew ? added : true;
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.Save");
    return false;
  }
}

void TLocalItem::Delete() {
  try {
    IRowStore* rows = ModelServices().Rows;
    if (!rows) throw TDBException("No database for the local items");
    rows->WriteLocalItem(rwDelete, *this);
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.Delete");
  }
}

bool TLocalItem::AddAsSTask(TSyncFolder* folder) {
  try {
    TSyncTask task;
    task.name = name;
    task.directory = directory;
    task.isFile = isFile;
    task.size = size;
    task.md5 = md5;
    task.dateLocal = date;
    IEngineCalls* engine = ModelServices().Engine;
    if (!engine) throw TSyncException("No synchronisation engine for " + name);
    engine->OnAddLocalSTask(folder, task);
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.AddAsSTask");
  }
  return true;
}

// ---- the local file procedures' listing as local items (it builds records, so
// it lives with them)

namespace {
// Logs a failure that carries a message; silent ones pass without a line.
void LogListingFailure(const char* place) {
  // Rethrows the exception being handled to sort it by type, so this may only be called from
  // inside a catch block; elsewhere a bare throw ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException(place, &e);
  } catch (...) {
    TLog::AddCurrentException(place);
  }
}
}  // namespace

std::unique_ptr<TMyList<TLocalItem>> TLocalProc::GetAllFiles(const std::string& tdirName, bool getTempFiles,
                                                             bool saveToDB, int subLevel,
                                                             const std::string& /*AMask: every file is listed*/,
                                                             bool OnlyZeroLevel) {
  auto list = std::make_unique<TMyList<TLocalItem>>();
  try {
    for (const auto& w : WalkTree(tdirName, getTempFiles, subLevel, OnlyZeroLevel)) {
      auto item = std::make_unique<TLocalItem>();
      item->directory = w.directory;
      item->name = w.name;
      item->isFile = w.isFile;
      item->subLevel = w.subLevel;
      if (w.isFile) {
        item->size = w.size;
        item->date = w.date;
      }
      // When saving, the item is freed after its row is written, so a successful run returns an
      // empty list, not nullptr. One failed insert ends the whole listing with nullptr.
      if (!saveToDB) {
        list->Add(std::move(item));
      } else if (!item->Save(true)) {
        throw TLocalException("Unable to store the local item", w.Path());
      }
    }
    return list;
  } catch (...) {
    LogListingFailure("TLocalProc.GetAllFiles");
    return nullptr;
  }
}
