// The operations on the items of the stand-in's account: listings, new
// folders, renames, deletions, the recycle bin, copies and moves, file
// versions and the change history.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

std::string HistoryXml(const TFakeAccount::THistoryRecord& r) {
  std::string x = XmlElement("compId", r.CompId) + XmlElement("date", "2026-12-14T10:00:00.000Z");
  if (r.DirId) x += XmlElement("dirId", std::to_string(r.DirId));
  if (r.FileId) x += XmlElement("fileId", std::to_string(r.FileId));
  x += XmlElement("id", std::to_string(r.Id)) + XmlElement("operation", std::to_string(r.Operation)) +
       XmlElement("parentDirId", std::to_string(r.ParentDirId));
  if (r.SourceDirId) x += XmlElement("sourceDirId", std::to_string(r.SourceDirId));
  if (r.SourceFileId) x += XmlElement("sourceFileId", std::to_string(r.SourceFileId));
  return x;
}

std::string VersionXml(const TFakeAccount::TVersion& v, const std::string& name) {
  return XmlElement("fileSize", std::to_string(v.Size)) + XmlElement("id", std::to_string(v.Id)) +
         XmlElement("name", name) + XmlElement("originalFileId", std::to_string(v.FileId)) +
         XmlElement("uploadTime", "2026-12-14T10:00:00.000Z") + XmlElement("version", std::to_string(v.Version)) +
         XmlElement("versionFileId", std::to_string(v.Id));
}

}  // namespace

void TFakeAccount::AddItemOperations() {
  // Into the recycle bin; a folder holds what lies below it.
  auto remove = [this](TCall& c, int64_t id, bool dir) {
    const char* gone = dir ? "no dir" : "File not found";
    TItem* i = ReachOrRefuseLocked(c, id, dir, TAccess::Move, gone);
    if (!i) return;
    if (i->Removed || i->ParentId == 0) return c.Fault(gone);
    i->Removed = true;
    Record(0, *i, c.comp);
    c.ReturnNothing();
  };
  auto rename = [this](TCall& c, bool dir, bool ex) {
    const char* gone = dir ? "NoSuchDirException" : "File not found";
    TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), dir, TAccess::Move, gone);
    if (!i) return;
    // In the recycle bin, or in a folder there: no longer where it was named.
    if (InBinLocked(i->Id)) return c.Fault(gone);
    // One item per name in a folder, without regard to letter case.
    for (const TItem* other : ChildrenNamedLocked(i->ParentId, c.Arg(3)))
      if (other->Id != i->Id && !other->Removed && !other->Incomplete)
        return c.Fault(dir ? "Such folder already exists" : "Such file already exists");
    i->Name = c.Arg(3);
    TouchLocked(*i);
    Record(1, *i, c.comp);
    // The Ex forms answer with the name the item now has.
    c.Return(ex ? XmlText(i->Name) : std::to_string(i->Id));
  };
  // The caller's items that pick chooses, its root left out.
  auto list = [this](TCall& c, const std::function<bool(const TItem&)>& pick) {
    std::string x;
    for (const auto& [id, i] : FItems)
      if (id != c.root && !i.Incomplete && pick(i)) x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    c.Return(x);
  };
  // Items of the caller's recycle bin that an operation names, or all of them.
  auto binned = [this](const TCall& c, const std::vector<std::string>& ids) {
    std::vector<int64_t> out;
    for (const auto& [id, i] : FItems)
      if (i.Removed && Within(id, c.root) &&
          (ids.empty() || std::find(ids.begin(), ids.end(), std::to_string(id)) != ids.end()))
        out.push_back(id);
    return out;
  };
  // Gone for good: the item, what lies below it and their stored contents.
  auto purge = [this](int64_t id) {
    std::vector<int64_t> gone;
    for (const auto& [other, i] : FItems)
      if (Within(other, id)) gone.push_back(other);
    for (int64_t g : gone) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(FDataDir) / "files" / std::to_string(g), ec);
      FItems.erase(g);
      FSharing.erase(g);
    }
    FUsed.clear();
  };

  // Listings.
  On("getRoot", [this](TCall& c) { c.Return(ItemXmlLocked(FItems[c.root])); });
  On("getItems", [this, list](TCall& c) {
    const int64_t dir = Num(c.Arg(2));
    TItem* d = ReachOrRefuseLocked(c, dir, true, TAccess::Read, "NoSuchDirException");
    if (!d) return;
    if (d->Removed) {
      c.Fault("NoSuchDirException");
      return;
    }
    // The children through the name index (every item is in it under its
    // folder), in id order as the whole-account walk gives them: a listing
    // of a big account costs its folder, not the account.
    std::set<int64_t> ids;
    for (auto slot = FNameIndex.lower_bound({dir, std::string()}); slot != FNameIndex.end() && slot->first.first == dir;
         ++slot)
      ids.insert(slot->second.begin(), slot->second.end());
    std::string x;
    for (int64_t id : ids) {
      auto it = FItems.find(id);
      if (it == FItems.end() || id == c.root) continue;
      const TItem& i = it->second;
      if (i.ParentId == dir && !i.Removed && !i.Incomplete) x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    }
    c.Return(x);
  });
  // Every folder of the caller, its root first (the client names it when it
  // comes without a name).
  On("getAllFolders", [this](TCall& c) {
    std::string x = "<ns2:item>" + ItemXmlLocked(FItems[c.root]) + "</ns2:item>";
    for (const auto& [id, i] : FItems)
      if (id != c.root && !i.Incomplete && i.Directory && !i.Removed && Within(id, c.root))
        x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    c.Return(x);
  });
  On("getRecycleBinItems", [this, list](TCall& c) {
    list(c, [&](const TItem& i) { return i.Removed && Within(i.Id, c.root); });
  });
  // What the caller cannot reach is left out, as what is not there.
  auto byIds = [this](TCall& c, bool dirs) {
    std::string x, refusal;
    for (const auto& id : c.Items(2))
      if (TItem* i = ReachLocked(*c.user, c.op, Num(id), dirs, TAccess::Read, "", refusal))
        x += "<ns2:item>" + ItemXmlLocked(*i) + "</ns2:item>";
    c.Return(x);
  };
  On("getFiles", [byIds](TCall& c) { byIds(c, false); });
  On("getDirs", [byIds](TCall& c) { byIds(c, true); });
  auto info = [this](TCall& c, bool dir) {
    if (TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), dir, TAccess::Read, "File not found"))
      c.Return(ItemXmlLocked(*i));
  };
  On("getItemInfo", [info](TCall& c) { info(c, c.Arg(3) == "true"); });
  On("getFileInfo", [info](TCall& c) { info(c, false); });

  // Changes.
  On("createNewFolder", [this](TCall& c) {
    if (!ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Write, "NoSuchDirException")) return;
    // The service holds one item per name without regard to letter case: an
    // item whose name differs only in case refuses the folder as one of the
    // exact name does (a file, unfinished or not, with NoSuchDirException).
    for (const TItem* i : ChildrenNamedLocked(Num(c.Arg(2)), c.Arg(3)))
      if (!i->Removed && i->Name != c.Arg(3))
        return c.Fault(i->Directory ? "Folder already exists" : "NoSuchDirException");
    const int64_t id = AddLocked(Num(c.Arg(2)), true, c.Arg(3), "", c.comp);
    if (id == -1) c.Fault("NoSuchDirException");
    else if (id == -2) c.Fault("Folder already exists");
    else c.Return(std::to_string(id));
  });
  On("renameFile", [rename](TCall& c) { rename(c, false, false); });
  On("renameFileEx", [rename](TCall& c) { rename(c, false, true); });
  On("renameFolder", [rename](TCall& c) { rename(c, true, false); });
  On("renameFolderEx", [rename](TCall& c) { rename(c, true, true); });
  On("deleteFile", [remove](TCall& c) { remove(c, Num(c.Arg(2)), false); });
  On("deleteFolder", [remove](TCall& c) { remove(c, Num(c.Arg(2)), true); });
  auto removeAll = [remove](TCall& c, bool dir) {
    c.ReturnNothing();
    for (const auto& id : c.Items(2)) {
      remove(c, Num(id), dir);
      if (c.reply.Kind == TCannedReply::Fault) break;
    }
  };
  On("deleteFiles", [removeAll](TCall& c) { removeAll(c, false); });
  On("deleteFolders", [removeAll](TCall& c) { removeAll(c, true); });
  On("pasteFilesDirs", [this](TCall& c) {
    const int64_t target = Num(c.Arg(2));
    const bool copy = c.Arg(3) == "true";
    if (!ReachOrRefuseLocked(c, target, true, TAccess::Write, "NoSuchDirException")) return;
    // A folder in the recycle bin takes nothing in, as for a new folder.
    if (InBinLocked(target)) return c.Fault("NoSuchDirException");
    // Every item is checked before anything moves, so a refusal changes nothing.
    std::vector<TItem*> chosen;
    for (int k = 4; k <= 5; ++k)
      for (const auto& id : c.Items(k)) {
        TItem* i = ReachOrRefuseLocked(c, Num(id), k == 5, copy ? TAccess::Read : TAccess::Move, "File not found");
        if (!i) return;
        // A folder never goes into itself or what lies below it.
        if (Within(target, i->Id)) return c.Fault((copy ? "Unable to copy " : "Unable to move ") + i->Name);
        // One item per name in a folder, without regard to letter case: a
        // move refuses a name held there as a rename does.
        if (!copy && i->ParentId != target) {
          bool taken = false;
          for (const TItem* other : ChildrenNamedLocked(target, i->Name))
            taken = taken || (other->Id != i->Id && !other->Removed && !other->Incomplete);
          for (const TItem* other : chosen) taken = taken || Lower(other->Name) == Lower(i->Name);
          if (taken) return c.Fault(i->Directory ? "Such folder already exists" : "Such file already exists");
        }
        chosen.push_back(i);
      }
    for (TItem* i : chosen) {
      if (copy) {
        if (CopyLocked(i->Id, target, c.comp) < 0) return c.Fault("Unable to copy " + i->Name);
        continue;
      }
      MoveLocked(*i, target, c.comp);
    }
    c.Return("");
  });

  // The recycle bin.
  On("emptyRecycleBin", [binned, purge](TCall& c) {
    const std::vector<int64_t> ids = binned(c, {});
    for (int64_t id : ids) purge(id);
    c.Return(std::to_string(ids.size()));
  });
  auto deleteFinal = [this, purge](TCall& c, bool dir) {
    // A stored version of a file goes by its own id, as the files do.
    if (!dir) {
      auto v = std::find_if(FVersions.begin(), FVersions.end(),
                            [&](const TVersion& x) { return x.Id == Num(c.Arg(2)); });
      if (v != FVersions.end()) {
        std::string refusal;
        if (!c.user || !ReachLocked(*c.user, c.op, v->FileId, false, TAccess::Write, "", refusal))
          return c.Fault("File not found");
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(FDataDir) / "files" / std::to_string(v->Id), ec);
        FVersions.erase(v);
        return c.ReturnNothing();
      }
    }
    TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), dir, TAccess::Move, "File not found");
    if (!i) return;
    if (i->ParentId == 0) return c.Fault("File not found");
    if (!i->Removed) Record(0, *i, c.comp);
    purge(i->Id);
    c.ReturnNothing();
  };
  On("deleteFileFinal", [deleteFinal](TCall& c) { deleteFinal(c, false); });
  On("deleteFolderFinal", [deleteFinal](TCall& c) { deleteFinal(c, true); });
  auto restoreAll = [this, binned](TCall& c, bool dirs) {
    for (int64_t id : binned(c, c.Items(2)))
      if (FItems[id].Directory == dirs) {
        FItems[id].Removed = false;
        Record(8, FItems[id], c.comp);
      }
    c.ReturnNothing();
  };
  On("restoreFiles", [restoreAll](TCall& c) { restoreAll(c, false); });
  On("restoreFolders", [restoreAll](TCall& c) { restoreAll(c, true); });
  auto restore = [this](TCall& c, bool dir) {
    TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), dir, TAccess::Move, "File not found");
    if (!i) return;
    if (!i->Removed) return c.Fault("File not found");
    i->Removed = false;
    Record(8, *i, c.comp);
    c.ReturnNothing();
  };
  On("restoreFile", [restore](TCall& c) { restore(c, false); });
  On("restoreFolder", [restore](TCall& c) { restore(c, true); });

  // Versions.
  On("getFileVersions", [this](TCall& c) {
    TItem* f = ReachOrRefuseLocked(c, Num(c.Arg(2)), false, TAccess::Read, "File not found");
    if (!f) return;
    std::string x;
    for (const auto& v : FVersions)
      if (v.FileId == f->Id) x += "<ns2:item>" + VersionXml(v, f->Name) + "</ns2:item>";
    c.Return(x);
  });
  On("restoreFileFromVersion", [this](TCall& c) {
    TItem* f = ReachOrRefuseLocked(c, Num(c.Arg(2)), false, TAccess::Write, "File not found");
    if (!f) return;
    auto v = std::find_if(FVersions.begin(), FVersions.end(),
                          [&](const TVersion& x) { return x.FileId == f->Id && x.Version == Num(c.Arg(3)); });
    if (v == FVersions.end()) return c.Fault("File not found");
    f->Md5 = v->Md5;
    f->Size = v->Size;
    FUsed.clear();
    std::filesystem::copy_file(std::filesystem::path(FDataDir) / "files" / std::to_string(v->Id),
                               std::filesystem::path(FDataDir) / "files" / std::to_string(f->Id),
                               std::filesystem::copy_options::overwrite_existing);
    Record(2, *f, c.comp);
    c.Return(std::to_string(f->Id));
  });

  // The change history; both listings reach into sub-folders, getHistory
  // from the first record on.
  auto history = [this](TCall& c, bool all) {
    const int64_t dir = Num(c.Arg(2)), from = all ? 0 : Num(c.Arg(3));
    TItem* d = ReachOrRefuseLocked(c, dir, true, TAccess::Read, "NoSuchDirException");
    if (!d) return;
    if (all && d->Removed) return c.Fault("NoSuchDirException");
    std::string x;
    for (const auto& r : FHistory)
      if (r.Id > from && InHistoryOf(r, dir)) x += "<ns2:item>" + HistoryXml(r) + "</ns2:item>";
    c.Return(x);
  };
  On("getHistoryFromId", [history](TCall& c) { history(c, false); });
  On("getHistory", [history](TCall& c) { history(c, true); });
  On("getHistoryLastId", [this](TCall& c) {
    const int64_t dir = Num(c.Arg(2));
    if (!ReachOrRefuseLocked(c, dir, true, TAccess::Read, "NoSuchDirException")) return;
    int64_t last = 0;
    for (const auto& r : FHistory)
      if (InHistoryOf(r, dir)) last = r.Id;
    c.Return(std::to_string(last));
  });
}

}  // namespace fakeservice
