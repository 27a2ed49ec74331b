// Uploads of the stand-in's account: announced uploads, the segments that
// bring their bytes, and the finish that checks the MD5.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

int64_t ToInt64(const std::string& s) {
  try {
    return std::stoll(s);
  } catch (...) {
    return 0;
  }
}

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
  const int64_t id = ToInt64(field("resumableFileId"));
  const int64_t start = ToInt64(field("resumableFirstByte"));
  auto it = FUploads.find(id);
  if (it == FUploads.end()) return refuse("No file for ID " + std::to_string(id));
  if (start < 0 || start + static_cast<int64_t>(body.size()) > it->second.FullSize)
    return refuse("File must have definite size: bytes beyond the announced size");
  ReceiveLocked(id, start, body);
  return {200, "<upload-result savedFilesOrChunks=\"1\"/>"};
}

bool TFakeAccount::AnswerUploadsLocked(const std::string& op, const TArgs& a, TFakeUser* user,
                                       const std::string& comp, TCannedReply& reply) {
  auto arg = [&](size_t i) { return i < a.text.size() ? a.text[i] : std::string(); };
  auto ok = [&](const std::string& xml) { reply = TCannedReply::Returning(xml); };
  auto refuse = [&](const std::string& text) { reply = TCannedReply::Faulting(text); };
  auto uploadInfo = [&](const std::string& message, int64_t id) {
    const std::string url = message.empty() ? UploadUrlLocked() : std::string();
    std::string x = XmlElement("fileId", std::to_string(id)) +
                    XmlElement("freeSpace", std::to_string(FreeSpaceLocked(*user))) +
                    XmlElement("maxFileSize", std::to_string(user->MaxFileSize));
    if (!message.empty()) x += XmlElement("message", message);
    if (!url.empty()) x += XmlElement("uploadUrl", url);
    return x;
  };
  const int64_t id = ToInt64(arg(2));
  // Whether the caller may reach the file of an upload by its id.
  auto reaches = [&](TAccess access) {
    std::string refusal;
    return user && ReachLocked(*user, op, id, false, access, "", refusal);
  };
  if (op == "simpleUploadStart") {
    int64_t newId = 0;
    const std::string message = StartNewUploadLocked(*user, op, id, arg(3), ToInt64(arg(4)), comp, newId);
    ok(uploadInfo(message, newId));
  } else if (op == "simpleUploadStarts") {
    std::string x;
    for (const auto& p : a.records.size() > 2 ? a.records[2] : std::vector<std::map<std::string, std::string>>()) {
      auto get = [&](const char* f) { return p.count(f) ? p.at(f) : std::string(); };
      int64_t newId = 0;
      const std::string message =
          StartNewUploadLocked(*user, op, ToInt64(get("dirId")), get("fileName"), ToInt64(get("fullSize")), comp, newId);
      x += "<ns2:item>" + uploadInfo(message, newId) + "</ns2:item>";
    }
    ok(x);
  } else if (op == "uploadStartFile") {
    int64_t newId = 0;
    const std::string message = StartNewUploadLocked(*user, op, id, arg(3), ToInt64(arg(4)), comp, newId);
    if (!message.empty()) refuse(message);
    else ok(std::to_string(newId));
  } else if (op == "uploadStartFileUpdate") {
    std::string refusal;
    TItem* file = ReachLocked(*user, op, id, false, TAccess::Write, "File not found", refusal);
    if (!file) return refuse(refusal), true;
    if (file->Removed || file->Incomplete) return refuse("File not found"), true;
    const int64_t size = ToInt64(arg(4));
    if (size > user->MaxFileSize) return refuse("Maximum file size exceeded"), true;
    TUploadSession u;
    u.FileId = id;
    u.NewFile = false;
    u.FullSize = size;
    u.Data.assign(static_cast<size_t>(std::max<int64_t>(0, size)), '\0');
    u.CompId = comp;
    FUploads[id] = std::move(u);
    ok(std::to_string(id));
  } else if (op == "uploadStartedFileExists") {
    ok(FUploads.count(id) && reaches(TAccess::Read) ? "true" : "false");
  } else if (op == "getResumableInfo") {
    std::string x;
    if (auto it = FUploads.find(id); it != FUploads.end() && reaches(TAccess::Read))
      for (const auto& [start, end] : it->second.Received)
        x += "<ns2:item>" + XmlElement("length", std::to_string(end - start)) +
             XmlElement("start", std::to_string(start)) + "</ns2:item>";
    ok(x);
  } else if (op == "uploadCancelFile") {
    auto it = FUploads.find(id);
    if (it == FUploads.end()) return refuse("uploadCancelFile no file"), true;
    if (!reaches(TAccess::Write)) return refuse("uploadCancelFile notUserFileOwner"), true;
    if (it->second.NewFile) FItems.erase(id);
    FUploads.erase(it);
    reply.Kind = TCannedReply::NoReturn;
  } else if (op == "uploadFinishFile") {
    const std::string md5 = Lower(arg(3));
    if (!reaches(TAccess::Write)) return ok(XmlText("No file for ID " + std::to_string(id))), true;
    if (auto it = FUploads.find(id); it != FUploads.end()) {
      int64_t missing = 0;
      const int64_t first = FirstMissing(it->second, missing);
      if (first >= 0 && !it->second.Received.empty())
        return ok(XmlText("File part not transfered at byte " + std::to_string(first) +
                          " totalMissingBytes=" + std::to_string(missing) + " ")),
               true;
      CompleteLocked(id, md5);
    }
    auto item = FItems.find(id);
    if (item == FItems.end() || item->second.Directory) return ok(XmlText("No file for ID " + std::to_string(id))), true;
    ok(Lower(item->second.Md5) == md5 ? "" : "md5 check failed");
  } else if (op == "createUploadSessionKey") {
    UploadUrlLocked();
    ok(XmlText(FUploadKeys.back()));
  } else if (op == "getUploadFormUrl") {  // no credentials: the key is the right to upload
    if (std::find(FUploadKeys.begin(), FUploadKeys.end(), arg(1)) == FUploadKeys.end())
      return refuse("Unknown upload session key"), true;
    ok(XmlText((FService ? FService->BaseURL() : std::string("http://127.0.0.1")) + "/upload/form?key=" + arg(1)));
  } else if (op == "getNewFileDataCenter") {
    ok("1");
  } else if (op == "checkCreateFile") {
    ok("0");  // never made from content the service already holds
  } else {
    return false;
  }
  return true;
}

}  // namespace fakeservice
