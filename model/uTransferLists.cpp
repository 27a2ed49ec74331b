/*
 * Hands out the negative local ids and writes a history of finished transfers as XML. One Save
 * serves both directions: the derived class gives the root name and decides through IsWritten and
 * IsUpload which tasks and keys go in. Save takes csFile first and the list's read lock inside it,
 * builds the document in memory, and touches the disk only once the list is released.
 */
#include "model/uTransferLists.h"

#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "foundation/uDateTime.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "platform/FileMove.h"
#include "service/uDesktop.h"
#include "records/uDownloadTask.h"

int64_t TCommonInternetList::GetNextLocalID() {
  std::lock_guard<std::mutex> g(csList);
  return --curLocalID;
}

TTransferHistory::TTransferHistory() : Tasks(std::make_unique<TMyList<TDownloadTask>>()) {}

// Defined here because the header only forward-declares TDownloadTask, and freeing the list needs
// the complete type.
TTransferHistory::~TTransferHistory() = default;

bool TDownloadHistory::IsWritten(const TDownloadTask& task) const {
  return task.Status != dtsDeleted && task.Status != dtsFolder;
}

bool TUploadHistory::IsWritten(const TDownloadTask& task) const {
  return task.Status != dtsDeleted && task.isFile;
}

void TTransferHistory::Save() {
  std::lock_guard<std::mutex> g(csFile);
  try {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(RootName());
    if (Tasks) {
      const TFormatSettings fs = DesktopOrNull() ? Desktop().FormatSettings : DefaultFormatSettings();
      pugi::xml_node tasks = root.append_child("Tasks");
      Tasks->RWLock(ltLockForRead);
      try {
        for (int i = 0; i < Tasks->Count(); ++i) {
          const TDownloadTask* t = Tasks->GetItems(i);
          // Tasks 0, 1 and 2 with 1 marked deleted give the elements Task0 and Task2.
          if (!t || !IsWritten(*t)) continue;  // its number stays unused
          pugi::xml_node n = tasks.append_child(("Task" + std::to_string(i)).c_str());
          auto add = [&n](const char* key, const std::string& value) {
            n.append_child(key).text().set(value.c_str());
          };
          add("Name", t->name);
          if (!IsUpload()) add("URL", t->URL);
          add("FileSize", std::to_string(t->FileSize));
          add("Directory", t->directory);
          add("Status", std::to_string(static_cast<int>(t->Status)));
          add("Elapsed", std::to_string(t->Elapsed));
          add("TimeFinish", DateTimeToStr(t->TimeFinish, fs));
          if (IsUpload()) add("parentID", std::to_string(t->parentID));
        }
      } catch (...) {
        // The lock has no guard object, so both ways out release it by hand; otherwise the list
        // would stay locked for reading.
        Tasks->RWUnLock(ltLockForRead);
        throw;
      }
      Tasks->RWUnLock(ltLockForRead);
    }
    std::filesystem::create_directories(Path);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    platform::WriteFileReplacing(Path + "/" + FileName, out.str());
  } catch (...) {
    TLog::AddCurrentException(SavePlace());
  }
}
