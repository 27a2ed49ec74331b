/*
 * Moves XML state files into database rows and then deletes them, driven by ConvertOldStateFiles
 * at the end. The small readers at the top turn one element into one object and raise on a bad
 * value; the loops that call them catch this, log it and go on with the next element. A load
 * function that fails as a whole answers null or false instead of raising. Folders are stored
 * first, then each folder's transfer tasks together with its sync tasks, then the history. The
 * run's folder list and history serve as working space and are emptied afterwards.
 */
#include "sync/uOldStateFiles.h"

#include <pugixml.hpp>

#include <filesystem>
#include <stdexcept>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uRunState.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

std::string Text(const pugi::xml_node& parent, const char* name) { return parent.child(name).text().get(); }

// Makes the field mandatory: a missing element reads as an empty text, on which stoll raises. A
// number too large for 64 bits raises as well.
int64_t Int(const pugi::xml_node& parent, const char* name) {
  const std::string text = Text(parent, name);
  size_t used = 0;
  const long long v = std::stoll(text, &used);  // raises on an empty or foreign text
  // stoll stops at the first character that is no digit, so "12.5" gives 12 with used = 2 of 4
  // characters; the comparison refuses it instead of keeping the 12.
  if (used != text.size()) throw std::invalid_argument(std::string("not a number: ") + name);
  return v;
}

bool Bool(const pugi::xml_node& parent, const char* name) { return StrToBoolEx(Text(parent, name), false); }

// Unlike a number, a date may be missing: an empty text gives the zero value, and only a text that
// cannot be parsed raises.
TDateTime Date(const pugi::xml_node& parent, const char* name) {
  const std::string text = Text(parent, name);
  TDateTime v{};
  if (text.empty()) return v;
  const TRunState* state = RunStateOrNull();
  if (!TryStrToDateTime(text, v, state ? state->FormatSettings : DefaultFormatSettings()))
    throw std::invalid_argument(std::string("not a date: ") + name);
  return v;
}

// An ordinal read into an enumeration of `count` values.
template <class E>
E Ordinal(const pugi::xml_node& parent, const char* name, int count) {
  // Callers pass the last enumerator plus one as `count`, so an enumerator added after that one is
  // refused until the call is changed too.
  const int64_t v = Int(parent, name);
  if (v < 0 || v >= count) throw std::out_of_range(std::string("value out of range: ") + name);
  return static_cast<E>(v);
}

// A name that will become a local file name: one safe name or nothing.
std::string ItemName(const pugi::xml_node& parent, const char* name) {
  std::string text = Text(parent, name);
  if (!TMyProc::IsSafeItemName(text)) throw std::invalid_argument(std::string("unsafe name: ") + name);
  return text;
}

// Loads the file into `doc`; false when it does not exist. A damaged file
// raises with its name and the place of the damage. pugixml never reads a
// document type or an external entity.
bool LoadDocument(const std::string& file, pugi::xml_document& doc) {
  std::error_code ec;
  // With the error code given nothing is raised: a directory, or a path that cannot be examined,
  // counts as a missing file too.
  if (!fs::is_regular_file(file, ec)) return false;
  const pugi::xml_parse_result res = doc.load_file(file.c_str(), pugi::parse_default & ~pugi::parse_doctype);
  if (!res)
    throw TLocalException("The old state file " + file + " is damaged (" + res.description() + " at offset " +
                          std::to_string(res.offset) + ")");
  return true;
}

// The name depends on the ID alone, so the loaders and the deletion at the end of the conversion
// arrive at the same file.
std::string STasksName(const TSyncFolder& f) { return "sync.stasks." + std::to_string(f.ID) + ".xml"; }
std::string DTasksName(const TSyncFolder& f) { return "sync.dtasks." + std::to_string(f.ID) + ".xml"; }

std::unique_ptr<TSyncFolder> ReadFolder(const pugi::xml_node& e) {
  auto f = std::make_unique<TSyncFolder>();
  f->Name = Text(e, "Name");
  f->PCFolder = Text(e, "PCFolder");
  f->AccountFolder = Text(e, "AccountFolder");
  f->ID = Int(e, "Id");
  TSyncFolderStatus status = Ordinal<TSyncFolderStatus>(e, "Status", sfsNewReanalize + 1);
  // An analysis does not survive in a file: a folder saved in the middle of one starts over as
  // new.
  if (status == sfsAnalyzing) status = sfsNew;
  f->SetStatus(status);
  f->siteSHId = Int(e, "siteSHId");
  f->mappedDrive = Text(e, "mappedDrive");
  // InsideFolder measures every task path against PCFolder, so a folder without an absolute one is
  // refused here, before any of its tasks is read.
  if (f->PCFolder.empty() || f->PCFolder[0] != '/') throw std::invalid_argument("PCFolder is not absolute");
  return f;
}

// The path lies in the synchronised folder (or is it), lexically: a
// crafted state file names nothing outside it.
bool InsideFolder(const std::string& path, const TSyncFolder& folder, bool orFolder) {
  if (path.empty() || path[0] != '/' || folder.PCFolder.empty()) return false;
  // Checked on the raw path, since normalising would remove the "..": "/home/u/Sync/a/../b" is
  // refused although it normalises to a place inside.
  for (const auto& part : fs::path(path))
    if (part == "..") return false;
  const std::string normal = fs::path(path).lexically_normal().string();
  // lexically_normal keeps a trailing slash. It has to go, because the last test expects the
  // separator right after the base.
  std::string base = fs::path(folder.PCFolder).lexically_normal().string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (normal == base) return orFolder;
  // The separator test keeps out siblings that share the prefix: with base "/home/u/Sync" (12
  // characters), "/home/u/Sync2/a" matches the first 12, but the next character is '2' and not
  // '/'.
  return normal.size() > base.size() && normal.compare(0, base.size(), base) == 0 && normal[base.size()] == '/';
}

// Null for a task in stsDeleted.
std::unique_ptr<TSyncTask> ReadSTask(const pugi::xml_node& e, const TSyncFolder& folder) {
  auto t = std::make_unique<TSyncTask>();
  t->name = ItemName(e, "name");
  t->isFile = Bool(e, "isFile");
  t->id = Int(e, "id");
  t->downloadLink = Text(e, "downloadLink");
  t->directLink = Text(e, "directLink");
  t->size = Int(e, "size");
  t->parentId = Int(e, "parentId");
  t->directory = Text(e, "directory");
  // The root task stands beside the folder, every other one in it.
  const bool root = t->id == folder.ID && !t->isFile &&
                    t->directory == fs::path(folder.PCFolder).lexically_normal().parent_path().string();
  if (!root && !InsideFolder(t->directory, folder, true))
    throw std::invalid_argument("directory outside the folder: " + t->directory);
  t->date = Date(e, "date");
  t->dateLocal = Date(e, "dateLocal");
  t->Status = Ordinal<TSyncTaskStatus>(e, "Status", stsAnalyzing + 1);
  // The fields above are already checked here, so a deleted task with a bad one among them raises
  // and is logged instead of being skipped silently.
  if (t->Status == stsDeleted) return nullptr;
  t->Action = Ordinal<TSyncTaskAction>(e, "Action", staDownload + 1);
  t->md5 = Text(e, "md5");
  t->retry = static_cast<int32_t>(Int(e, "retry"));
  t->SetErrorText(Text(e, "errorText"));
  // Taken from the folder being loaded, not from the file, so a task cannot claim another folder.
  t->SFolder_id = folder.ID;
  t->doNotSync = Bool(e, "doNotSync");
  if (t->doNotSync) {
    t->stopType = sstError;
    AddActiveStatus(*t, true, shtaNone, false);
  }
  return t;
}

// Checks the values only. Whether the directory and the temporary file lie in the folder is tested
// by LoadDTasksXML, which knows the folder.
std::unique_ptr<TDownloadTask> ReadDTask(const pugi::xml_node& e) {
  auto d = std::make_unique<TDownloadTask>();
  d->isFile = Bool(e, "isFile");
  d->name = ItemName(e, "Name");
  d->URL = Text(e, "URL");
  d->FileSize = Int(e, "FileSize");
  d->LoadSize = Int(e, "LoadSize");
  d->directory = Text(e, "Directory");
  d->Status = Ordinal<TDownloadTaskStatus>(e, "Status", dtsChanging + 1);
  d->subLevel = static_cast<int32_t>(Int(e, "SubLevel"));
  d->Elapsed = Int(e, "Elapsed");
  d->TempFile = Text(e, "TempFile");
  d->ErrorText = Text(e, "ErrorText");
  d->id = Int(e, "Id");
  d->Action = Ordinal<TSyncTaskAction>(e, "Action", staDownload + 1);
  d->parentID = Int(e, "parentID");
  d->fileDataCenter = Int(e, "fileDataCenter");
  d->uploadUrl = Text(e, "uploadUrl");
  d->updateFileId = Int(e, "updateFileId");
  d->updateFileName = Text(e, "updateFileName");
  if (d->isFile) {
    d->SegmentsOK = std::make_unique<TMyList<TSegment>>();
    const pugi::xml_node segments = e.child("SegmentsOK");
    // Segments are numbered from Segment0 without gaps: the first missing number ends the list, so
    // with 0, 1 and 3 present only two are read.
    for (int i = 0;; ++i) {
      const pugi::xml_node s = segments.child(("Segment" + std::to_string(i)).c_str());
      if (!s) break;
      const std::string range = s.text().get();
      // "0-1023" is split at the first dash into Start 0 and Finish 1023. A negative start such as
      // "-5-10" leaves an empty text before the dash, on which stoll raises. A bad segment drops
      // the whole transfer task, not just the segment.
      const size_t dash = range.find('-');
      if (dash == std::string::npos) throw std::invalid_argument("segment without '-'");
      auto seg = std::make_unique<TSegment>();
      seg->Start = std::stoll(range.substr(0, dash));
      seg->Finish = std::stoll(range.substr(dash + 1));
      seg->DTask_Id = d->id;
      if (seg->Start < 0 || seg->Finish < seg->Start) throw std::invalid_argument("segment out of order");
      d->SegmentsOK->Add(std::move(seg));
    }
  }
  return d;
}

// A file that does not exist is no error for fs::remove, so a folder without task files logs
// nothing. A real failure is logged and does not stop the conversion.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) TLog::AddText("Can't delete " + path + ": " + ec.message(), "ConvertOldStateFiles");
}

}  // namespace

bool TSyncList::LoadXML() {
  try {
    const TRunState* state = RunStateOrNull();
    if (!state) return false;
    // The path comes from the run state and not from the caller: ConvertOldStateFiles looks for
    // sync.xml in its own dataDir, so both must name the same folder.
    const std::string file = TMyProc::ToPath(state->Path.myUserDir, "sync.xml");
    pugi::xml_document doc;
    if (!LoadDocument(file, doc)) return true;
    const pugi::xml_node root = doc.document_element();
    // Without this element the document is not taken for a folder list; the throw ends in the
    // outer handler, which empties the list and answers false.
    if (!root.child("curLocalID")) throw TMyException(Translation()->Errors.cantLoad);
    curLocalID = Int(root, "curLocalID");
    const pugi::xml_node folders = root.child("Folders");
    std::vector<pugi::xml_node> elements(folders.begin(), folders.end());
    // Folders are added from last to first: elements A, B, C reach Add as C, B, A.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
      try {
        Add(ReadFolder(*it));
      } catch (const std::exception& e) {
        TLog::AddException("TSyncList.LoadXML", &e, "folder dropped");
      }
    }
    return true;
  } catch (...) {
    // Leaves no half-read list behind. ConvertOldStateFiles ignores the result and looks only at
    // whether there are folders.
    Clear();
    TLog::AddCurrentException("TSyncList.LoadXML");
    return false;
  }
}

// A non-null result holds at least one task. The folder's path and file name fields are set before
// reading, so they stand even when null is returned.
std::unique_ptr<TSyncTaskList> LoadSTasksXML(TSyncFolder& folder, const std::string& dataDir) {
  try {
    folder.STasksPath = dataDir;
    folder.STasksFileName = STasksName(folder);
    auto list = std::make_unique<TSyncTaskList>();
    pugi::xml_document doc;
    if (LoadDocument(TMyProc::ToPath(dataDir, folder.STasksFileName), doc)) {
      for (const pugi::xml_node& e : doc.document_element().child("STasks").children()) {
        try {
          if (auto t = ReadSTask(e, folder)) list->push_back(std::move(t));
        } catch (const std::exception& ex) {
          TLog::AddException("TSyncFolder.LoadSTasksXML", &ex, "task dropped");
        }
      }
    }
    // True for a missing file, and also when each task in it was deleted or dropped.
    if (list->empty()) {
      auto root = std::make_unique<TSyncTask>();
      root->name = folder.Name;
      root->isFile = false;
      root->id = folder.ID;
      root->SFolder_id = folder.ID;
      // Name, id and directory follow the form by which ReadSTask recognises a root task: the
      // folder's ID, and the parent directory without a trailing slash. The loop leaves a lone "/"
      // for a folder directly under the root.
      std::string dir = TMyProc::MyExtractFileDir(folder.PCFolder);
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      root->directory = dir;
      root->Status = stsSynced;
      list->push_back(std::move(root));
      folder.SetStatus(sfsNew);
    }
    return list;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.LoadSTasksXML");
    return nullptr;
  }
}

// Needs the folder's sync tasks already loaded, and changes them: an owner found in `stasks` gets
// its DTask_id here. The caller must therefore store `stasks` after this call.
std::unique_ptr<TDTaskList> LoadDTasksXML(TSyncFolder& folder, const std::string& dataDir, TSyncTaskList& stasks) {
  try {
    folder.DTasksPath = dataDir;
    folder.DTasksFileName = DTasksName(folder);
    auto list = std::make_unique<TDTaskList>();
    pugi::xml_document doc;
    // A missing file gives an empty list, while null is kept for failure.
    if (!LoadDocument(TMyProc::ToPath(dataDir, folder.DTasksFileName), doc)) return list;
    for (const pugi::xml_node& e : doc.document_element().child("DTasks").children()) {
      try {
        auto d = ReadDTask(e);
        if (d->Status == dtsLoaded || d->Status == dtsDeleted) continue;
        if (!InsideFolder(d->directory, folder, true))
          throw std::invalid_argument("directory outside the folder: " + d->directory);
        // The incomplete file a failure deletes: never one outside the folder.
        if (!d->TempFile.empty() && !InsideFolder(d->TempFile, folder, false)) {
          TLog::AddText("Temporary file outside the folder left alone: " + d->TempFile, "TSyncFolder.LoadDTasksXML");
          d->TempFile.clear();
        }
        // An upload that updates a file belongs to that file's sync task: with id 7 and
        // updateFileId 42 the owner is sync task 42, and its DTask_id becomes 7. With updateFileId
        // 0 the owner is sync task 7. isFile is compared as well, so a folder with the same id is
        // not taken for the file.
        const int64_t key = d->updateFileId > 0 ? d->updateFileId : d->id;
        TSyncTask* owner = nullptr;
        for (auto& s : stasks)
          if (s->id == key && s->isFile == d->isFile) {
            owner = s.get();
            break;
          }
        // A synced folder still counts as an owner; only a synced file has nothing left to
        // transfer.
        if (!owner || (owner->Status == stsSynced && owner->isFile)) continue;
        owner->DTask_id = d->id;
        // Set after the test for finished states above, which needs the status from the file.
        // Nothing is transferring yet, so an active state must not be stored.
        d->Status = dtsStoped;
        list->push_back(std::move(d));
      } catch (const std::exception& ex) {
        TLog::AddException("TSyncFolder.LoadDTasksXML", &ex, "task dropped");
      }
    }
    return list;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.LoadDTasksXML");
    return nullptr;
  }
}

// Stops at the first task that fails. Rows written before it are left to the caller, who cancels
// the surrounding transaction.
bool SaveSTasks(const TSyncTaskList& tasks, bool newRows) {
  try {
    for (const auto& t : tasks)
      if (!t->Save(0, newRows)) return false;
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SaveSTasks");
    return false;
  }
}

bool SaveDTasks(TDTaskList& tasks, bool newRows, bool withSegments) {
  try {
    for (auto& d : tasks) {
      if (!d->Save(ptSync, {}, newRows)) return false;
      // Tasks from LoadDTasksXML are already dtsStoped, so their segments pass this test.
      if (withSegments && d->isFile && d->Status != dtsLoaded && d->Status != dtsDeleted && d->SegmentsOK) {
        for (auto& s : *d->SegmentsOK) s->Save(ptSync);
        // The segments are rows now, so the list is released; a second call finds none and does
        // not store them twice.
        d->SegmentsOK.reset();
      }
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SaveDTasks");
    return false;
  }
}

// Parsing comes before any entry is added, so a damaged file leaves the history as it was.
bool LoadSyncHistoryXML(TSyncHistory& history, const std::string& file) {
  try {
    pugi::xml_document doc;
    if (!LoadDocument(file, doc)) return true;
    for (const pugi::xml_node& e : doc.document_element().child("Tasks").children()) {
      try {
        auto h = std::make_unique<TSyncHistoryTask>();
        h->name = Text(e, "name");
        h->isFile = Bool(e, "isFile");
        h->url = Text(e, "url");
        h->directory = Text(e, "directory");
        h->Action = Ordinal<TSyncHistoryTaskAction>(e, "Action", shtaRestored + 1);
        h->size = Int(e, "size");
        h->Elapsed = static_cast<int32_t>(Int(e, "Elapsed"));
        h->TimeFinish = Date(e, "TimeFinish");
        h->optionalStr = Text(e, "optionalStr");
        // The only number that may be missing here: Int would raise on the empty text and the
        // whole entry would be dropped.
        if (!Text(e, "id").empty()) h->id = Int(e, "id");
        h->computerName = Text(e, "computerName");
        history.Tasks.Add(std::move(h));
      } catch (const std::exception& ex) {
        TLog::AddException("TSyncHistory.LoadXML", &ex, "entry dropped");
      }
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncHistory.LoadXML");
    return false;
  }
}

bool SaveSyncHistory(TSyncHistory& history) {
  TSQLiteDB& db = DB();
  // Stands before the try: if the transaction cannot begin, there is none to cancel, and the
  // exception goes to the caller.
  db.BeginTransaction(tlSHistory);
  try {
    for (const auto& h : history.Tasks.Snapshot())
      if (!db.AddItem(*h)) throw TDBException(Translation()->Errors.saveToDB);
    db.EndTransaction(tlSHistory);
    return true;
  } catch (...) {
    db.CancelTransaction(tlSHistory);
    TLog::AddCurrentException("TSyncHistory.Save");
    return false;
  }
}

void ConvertOldStateFiles(const std::string& dataDir) {
  TSync& sync = Sync();
  const std::string syncXml = TMyProc::ToPath(dataDir, "sync.xml");
  std::error_code ec;
  if (fs::exists(syncXml, ec)) {
    // Empties the list on every way out of this block, including the throws below.
    struct TEmptyList {
      TSyncList& list;
      ~TEmptyList() { list.Clear(); }
    } emptyAfter{sync.List};
    // The result is not needed: a failed load has cleared the list, so the test for folders below
    // skips the storing.
    sync.List.LoadXML();
    const TSyncFolders folders = sync.List.Folders();
    if (!folders.empty()) {
      if (!sync.List.Save(true)) throw TMyException(Translation()->Errors.saveToDBs);
      TSQLiteDB& db = DB();
      for (const TSyncFolderPtr& folder : folders) {
        std::unique_ptr<TSyncTaskList> stasks = LoadSTasksXML(*folder, dataDir);
        // Null means a damaged sync task file. The folder keeps its own row but gets no tasks, and
        // its transfer tasks are not read, having no sync tasks to belong to.
        if (!stasks || stasks->empty()) continue;
        // One transaction for each folder, so that its sync tasks and transfer tasks are stored
        // together or not at all. The cancel below covers the folder at hand, not those ended
        // before it.
        db.BeginTransaction(tlSTask);
        try {
          // Transfer tasks go first because loading them sets DTask_id in `stasks`; with the sync
          // tasks saved earlier, their rows would lack that link. A damaged transfer file gives
          // null, and the sync tasks are stored without it.
          if (std::unique_ptr<TDTaskList> dtasks = LoadDTasksXML(*folder, dataDir, *stasks); dtasks && !dtasks->empty())
            if (!SaveDTasks(*dtasks, true, true)) throw TMyException(Translation()->Errors.saveToDBs);
          if (!SaveSTasks(*stasks, true)) throw TMyException(Translation()->Errors.saveToDBs);
          db.EndTransaction(tlSTask);
        } catch (...) {
          db.CancelTransaction(tlSTask);
          throw;
        }
      }
      // A loop of its own, after the storing: a throw for any folder leaves the task files of all
      // of them on disk.
      for (const TSyncFolderPtr& folder : folders) {
        RemoveFile(TMyProc::ToPath(dataDir, STasksName(*folder)));
        RemoveFile(TMyProc::ToPath(dataDir, DTasksName(*folder)));
      }
    }
  }
  // A throw above passes this by, so sync.xml then stays as well.
  RemoveFile(syncXml);
  const std::string historyXml = TMyProc::ToPath(dataDir, "shistory.xml");
  {
    // Empties the history's Tasks once the block ends, whether or not the entries were stored.
    struct TEmptyHistory {
      TSyncHistory& history;
      ~TEmptyHistory() { history.Tasks.Clear(); }
    } emptyAfter{sync.History};
    if (LoadSyncHistoryXML(sync.History, historyXml)) SaveSyncHistory(sync.History);
  }
  RemoveFile(historyXml);
}
