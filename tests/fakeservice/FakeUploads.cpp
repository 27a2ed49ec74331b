// Uploads of the stand-in's account: announced uploads, the segments that
// bring their bytes, and the finish that checks the MD5.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

// The first byte not yet received and how many bytes are missing in all;
// -1 when nothing is missing.
int64_t FirstMissing(const TFakeAccount::TUploadSession& u, int64_t& missing) {
  int64_t first = -1, at = 0;
  missing = 0;
  for (const auto& [start, end] : u.Received) {
    if (start > at) {
      if (first < 0) first = at;
      missing += start - at;
    }
    at = std::max(at, end);
  }
  if (at < u.FullSize) {
    if (first < 0) first = at;
    missing += u.FullSize - at;
  }
  return first;
}

}  // namespace

std::string TFakeAccount::UploadUrlLocked() {
  FUploadKeys.push_back("k" + std::to_string(FUploadKeys.size() + 1));
  return (FService ? FService->BaseURL() : std::string("http://127.0.0.1")) + "/upload/form?key=" +
         FUploadKeys.back();
}

std::string TFakeAccount::StartNewUploadLocked(const TFakeUser& user, const std::string& op, int64_t dirId,
                                               const std::string& name, int64_t size, const std::string& comp,
                                               int64_t& id) {
  id = 0;
  std::string refusal;
  TItem* dir = ReachLocked(user, op, dirId, true, TAccess::Write, "NoSuchDirException", refusal);
  if (!dir) return refusal;
  if (dir->Removed) return "NoSuchDirException";
  if (size < 0) return "File must have definite size";
  if (size > user.MaxFileSize) return "Maximum file size exceeded";
  if (size > FreeSpaceLocked(user)) return "Specified folder doesn't have enough free space";
  for (const auto& [other, i] : FItems)
    if (i.ParentId == dirId && !i.Removed && !i.Incomplete && Lower(i.Name) == Lower(name))
      return "Such file already exists";
  TItem item;
  item.Id = FNextId++;
  item.ParentId = dirId;
  item.Name = name;
  item.Size = size;
  item.Incomplete = true;
  FItems[item.Id] = item;
  TUploadSession u;
  u.FileId = item.Id;
  u.FullSize = size;
  u.Data.assign(static_cast<size_t>(size), '\0');
  u.CompId = comp;
  FUploads[item.Id] = std::move(u);
  id = item.Id;
  return {};
}

void TFakeAccount::ReceiveLocked(int64_t id, int64_t start, const std::string& bytes) {
  TUploadSession& u = FUploads.at(id);
  u.Data.replace(static_cast<size_t>(start), bytes.size(), bytes);
  int64_t from = start, to = start + static_cast<int64_t>(bytes.size());
  // Merge with the ranges it touches.
  for (auto it = u.Received.begin(); it != u.Received.end();) {
    if (it->first <= to && it->second >= from) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = u.Received.erase(it);
    } else {
      ++it;
    }
  }
  if (to > from) u.Received[from] = to;
  int64_t missing = 0;
  if (FirstMissing(u, missing) < 0) CompleteLocked(id, "");
}

void TFakeAccount::CompleteLocked(int64_t id, const std::string& md5) {
  TUploadSession u = std::move(FUploads.at(id));
  FUploads.erase(id);
  // Without any byte received the content is unknown: the file takes the
  // announced size and the MD5 given at the finish.
  const bool known = !u.Received.empty() || u.FullSize == 0;
  if (!u.NewFile) {
    UpdateLocked(u.FileId, known ? u.Data : std::string(), u.CompId);
    if (!known) {
      FItems[u.FileId].Md5 = Lower(md5);
      FItems[u.FileId].Size = u.FullSize;
    }
    return;
  }
  TItem& i = FItems[u.FileId];
  i.Incomplete = false;
  i.Md5 = known ? Md5Hex(u.Data) : Lower(md5);
  i.Size = u.FullSize;
  std::ofstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(i.Id), std::ios::binary);
  if (known) f << u.Data;
  Record(3, i, u.CompId);
}

bool TFakeAccount::SupplyUploadContent(int64_t uploadId, const std::string& content) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FUploads.find(uploadId);
  if (it == FUploads.end() || static_cast<int64_t>(content.size()) != it->second.FullSize) return false;
  if (content.empty()) CompleteLocked(uploadId, Md5Hex(""));
  else ReceiveLocked(uploadId, 0, content);
  return true;
}

int64_t TFakeAccount::UploadReceived(int64_t uploadId) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FUploads.find(uploadId);
  if (it == FUploads.end()) return -1;
  int64_t n = 0;
  for (const auto& [start, end] : it->second.Received) n += end - start;
  return n;
}

std::pair<int, std::string> TFakeAccount::PostSegment(const std::map<std::string, std::string>& query,
                                                      const std::string& body) {
  auto field = [&](const char* name) {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  auto refuse = [](const std::string& why) {
    return std::make_pair(200, "<upload-result savedFilesOrChunks=\"0\" error=\"" + XmlText(why) + "\"/>");
  };
  std::lock_guard<std::mutex> g(FLock);
  if (std::find(FUploadKeys.begin(), FUploadKeys.end(), field("key")) == FUploadKeys.end())
    return refuse("Unknown upload session key");
  const int64_t id = Num(field("resumableFileId"));
  const int64_t start = Num(field("resumableFirstByte"));
  auto it = FUploads.find(id);
  if (it == FUploads.end()) return refuse("No file for ID " + std::to_string(id));
  if (start < 0 || start + static_cast<int64_t>(body.size()) > it->second.FullSize)
    return refuse("File must have definite size: bytes beyond the announced size");
  ReceiveLocked(id, start, body);
  return {200, "<upload-result savedFilesOrChunks=\"1\"/>"};
}

void TFakeAccount::AddUploadOperations() {
  // What the start of a new file's upload answers: the refusal or the
  // address where its segments go.
  auto uploadInfo = [this](const TCall& c, const std::string& message, int64_t id) {
    const std::string url = message.empty() ? UploadUrlLocked() : std::string();
    std::string x = XmlElement("fileId", std::to_string(id)) +
                    XmlElement("freeSpace", std::to_string(FreeSpaceLocked(*c.user))) +
                    XmlElement("maxFileSize", std::to_string(c.user->MaxFileSize));
    if (!message.empty()) x += XmlElement("message", message);
    if (!url.empty()) x += XmlElement("uploadUrl", url);
    return x;
  };
  // Whether the caller may reach the file of the upload that arg2 names.
  auto reaches = [this](const TCall& c, TAccess access) {
    std::string refusal;
    return c.user && ReachLocked(*c.user, c.op, Num(c.Arg(2)), false, access, "", refusal);
  };
  On("simpleUploadStart", [this, uploadInfo](TCall& c) {
    int64_t newId = 0;
    const std::string message =
        StartNewUploadLocked(*c.user, c.op, Num(c.Arg(2)), c.Arg(3), Num(c.Arg(4)), c.comp, newId);
    c.Return(uploadInfo(c, message, newId));
  });
  On("simpleUploadStarts", [this, uploadInfo](TCall& c) {
    std::string x;
    for (const auto& p : c.Records(2)) {
      auto get = [&](const char* f) { return p.count(f) ? p.at(f) : std::string(); };
      int64_t newId = 0;
      const std::string message =
          StartNewUploadLocked(*c.user, c.op, Num(get("dirId")), get("fileName"), Num(get("fullSize")), c.comp, newId);
      x += "<ns2:item>" + uploadInfo(c, message, newId) + "</ns2:item>";
    }
    c.Return(x);
  });
  On("uploadStartFile", [this](TCall& c) {
    int64_t newId = 0;
    const std::string message =
        StartNewUploadLocked(*c.user, c.op, Num(c.Arg(2)), c.Arg(3), Num(c.Arg(4)), c.comp, newId);
    if (!message.empty()) c.Fault(message);
    else c.Return(std::to_string(newId));
  });
  On("uploadStartFileUpdate", [this](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    TItem* file = ReachOrRefuseLocked(c, id, false, TAccess::Write, "File not found");
    if (!file) return;
    if (file->Removed || file->Incomplete) return c.Fault("File not found");
    const int64_t size = Num(c.Arg(4));
    if (size > c.user->MaxFileSize) return c.Fault("Maximum file size exceeded");
    TUploadSession u;
    u.FileId = id;
    u.NewFile = false;
    u.FullSize = size;
    u.Data.assign(static_cast<size_t>(std::max<int64_t>(0, size)), '\0');
    u.CompId = c.comp;
    FUploads[id] = std::move(u);
    c.Return(std::to_string(id));
  });
  On("uploadStartedFileExists", [this, reaches](TCall& c) {
    c.Return(FUploads.count(Num(c.Arg(2))) && reaches(c, TAccess::Read) ? "true" : "false");
  });
  On("getResumableInfo", [this, reaches](TCall& c) {
    std::string x;
    if (auto it = FUploads.find(Num(c.Arg(2))); it != FUploads.end() && reaches(c, TAccess::Read))
      for (const auto& [start, end] : it->second.Received)
        x += "<ns2:item>" + XmlElement("length", std::to_string(end - start)) +
             XmlElement("start", std::to_string(start)) + "</ns2:item>";
    c.Return(x);
  });
  On("uploadCancelFile", [this, reaches](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    auto it = FUploads.find(id);
    if (it == FUploads.end()) return c.Fault("uploadCancelFile no file");
    if (!reaches(c, TAccess::Write)) return c.Fault("uploadCancelFile notUserFileOwner");
    if (it->second.NewFile) FItems.erase(id);
    FUploads.erase(it);
    c.ReturnNothing();
  });
  On("uploadFinishFile", [this, reaches](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    const std::string md5 = Lower(c.Arg(3));
    if (!reaches(c, TAccess::Write)) return c.Return(XmlText("No file for ID " + std::to_string(id)));
    if (auto it = FUploads.find(id); it != FUploads.end()) {
      int64_t missing = 0;
      const int64_t first = FirstMissing(it->second, missing);
      if (first >= 0 && !it->second.Received.empty())
        return c.Return(XmlText("File part not transfered at byte " + std::to_string(first) +
                                " totalMissingBytes=" + std::to_string(missing) + " "));
      CompleteLocked(id, md5);
    }
    auto item = FItems.find(id);
    if (item == FItems.end() || item->second.Directory) return c.Return(XmlText("No file for ID " + std::to_string(id)));
    c.Return(Lower(item->second.Md5) == md5 ? "" : "md5 check failed");
  });
  On("createUploadSessionKey", [this](TCall& c) {
    UploadUrlLocked();
    c.Return(XmlText(FUploadKeys.back()));
  });
  On("getUploadFormUrl", [this](TCall& c) {  // no credentials: the key is the right to upload
    if (std::find(FUploadKeys.begin(), FUploadKeys.end(), c.Arg(1)) == FUploadKeys.end())
      return c.Fault("Unknown upload session key");
    c.Return(XmlText((FService ? FService->BaseURL() : std::string("http://127.0.0.1")) + "/upload/form?key=" + c.Arg(1)));
  });
  On("getNewFileDataCenter", [](TCall& c) { c.Return("1"); });
  On("checkCreateFile", [](TCall& c) { c.Return("0"); });  // never made from content the service already holds
}

}  // namespace fakeservice
