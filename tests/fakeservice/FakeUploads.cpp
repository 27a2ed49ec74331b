// Uploads of the stand-in's account: announced uploads, the segments that
// bring their bytes, and the finish that checks the MD5.
//
// A segment's bytes are written to the upload's sparse file as they arrive,
// outside every lock; segments of one upload may come in any order and at
// the same time. The account's lock is held only to find the upload, the
// session's lock only to book the received range and the hashed prefix.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// The first byte not yet received and how many bytes are missing in all;
// -1 when nothing is missing. REQUIRES: u.Lock held.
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

// Adds [from, to) to the disjoint ranges, merging what it touches.
void AddRange(std::map<int64_t, int64_t>& ranges, int64_t from, int64_t to) {
  for (auto it = ranges.begin(); it != ranges.end();) {
    if (it->first <= to && it->second >= from) {
      from = std::min(from, it->first);
      to = std::max(to, it->second);
      it = ranges.erase(it);
    } else {
      ++it;
    }
  }
  if (to > from) ranges[from] = to;
}

// The end of the received range that holds byte at; at itself when none.
int64_t ReceivedEnd(const std::map<int64_t, int64_t>& ranges, int64_t at) {
  auto it = ranges.upper_bound(at);
  if (it == ranges.begin()) return at;
  --it;
  return it->second > at ? it->second : at;
}

// A decimal number of the query: digits only and within int64; else -1.
int64_t QueryNumber(const std::string& text) {
  if (text.empty() || text.size() > 19) return -1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    const int d = c - '0';
    if (n > (INT64_MAX - d) / 10) return -1;
    n = n * 10 + d;
  }
  return n;
}

std::string Hex(const unsigned char* md, unsigned int len) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Feeds bytes [from, to) of the file into ctx; false on a read failure.
bool HashFile(const std::string& path, int64_t from, int64_t to, EVP_MD_CTX* ctx) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string buf(1 << 20, '\0');
  bool ok = true;
  while (from < to) {
    const ssize_t n = ::pread(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(to - from, buf.size())), from);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = false;
      break;
    }
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
    from += n;
  }
  ::close(fd);
  return ok;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A session of a new version that nobody used this long no longer holds its
// file (its computer went away).
constexpr int64_t kIdleSessionMs = 60000;

std::string UploadReply(bool saved, const std::string& why = {}) {
  if (saved) return "<upload-result savedFilesOrChunks=\"1\"/>";
  return "<upload-result savedFilesOrChunks=\"0\"><!-- cause=" + XmlText(why) + " --></upload-result>";
}

}  // namespace

TFakeAccount::TUploadSession::TUploadSession() : Md5(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(Ctx(Md5), EVP_md5(), nullptr);
}

TFakeAccount::TUploadSession::~TUploadSession() {
  EVP_MD_CTX_free(Ctx(Md5));
  if (!DataPath.empty()) {
    std::error_code ec;
    std::filesystem::remove(DataPath, ec);
  }
}

void TFakeAccount::TouchLocked(const TItem& item) {
  FNameIndex[{item.ParentId, Lower(item.Name)}].insert(item.Id);
  FUsed.clear();
}

std::vector<TFakeAccount::TItem*> TFakeAccount::ChildrenNamedLocked(int64_t parentId, const std::string& name) {
  std::vector<TItem*> out;
  const std::string key = Lower(name);
  auto slot = FNameIndex.find({parentId, key});
  if (slot == FNameIndex.end()) return out;
  for (auto id = slot->second.begin(); id != slot->second.end();) {
    auto it = FItems.find(*id);
    // Entries of items since moved, renamed or purged are dropped here.
    if (it == FItems.end() || it->second.ParentId != parentId || Lower(it->second.Name) != key) {
      id = slot->second.erase(id);
      continue;
    }
    out.push_back(&it->second);
    ++id;
  }
  return out;
}

void TFakeAccount::AddUsedLocked(int64_t id, int64_t delta) {
  for (auto& [root, used] : FUsed)
    if (Within(id, root)) used += delta;
}

std::string TFakeAccount::UploadUrlLocked() {
  const std::string key = "k" + std::to_string(++FKeyCount);
  FUploadKeys.insert(key);
  return (FService ? FService->BaseURL() : std::string("http://127.0.0.1")) + "/upload/form?key=" + key;
}

std::shared_ptr<TFakeAccount::TUploadSession> TFakeAccount::NewSessionLocked(int64_t fileId, bool newFile,
                                                                              int64_t size,
                                                                              const std::string& comp) {
  auto u = std::make_shared<TUploadSession>();
  u->FileId = fileId;
  u->NewFile = newFile;
  u->FullSize = std::max<int64_t>(0, size);
  u->CompId = comp;
  u->LastUseMs = SteadyMs();
  std::filesystem::create_directories(std::filesystem::path(FDataDir) / "uploads");
  u->DataPath = (std::filesystem::path(FDataDir) / "uploads" / (std::to_string(fileId) + "-" + std::to_string(++FKeyCount))).string();
  // Sparse: the size is announced, the blocks come with the bytes.
  const int fd = ::open(u->DataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (::ftruncate(fd, u->FullSize) != 0) u->DataPath.clear();
    ::close(fd);
  }
  FUploads[fileId] = u;
  return u;
}

std::string TFakeAccount::StartNewUploadLocked(const TFakeUser& user, const std::string& op, int64_t dirId,
                                               const std::string& name, int64_t size, const std::string& comp,
                                               int64_t& id) {
  id = 0;
  std::string refusal;
  TItem* dir = ReachLocked(user, op, dirId, true, TAccess::Write, "NoSuchDirException", refusal);
  if (!dir) return refusal;
  if (InBinLocked(dirId)) return "NoSuchDirException";
  if (size < 0) return "File must have definite size";
  if (size > user.MaxFileSize) return "Maximum file size exceeded";
  if (size > FreeSpaceLocked(user)) return "Specified folder doesn't have enough free space";
  id = NewFileLocked(dirId, name, size, comp);
  return id ? std::string() : std::string("Such file already exists");
}

int64_t TFakeAccount::NewFileLocked(int64_t dirId, const std::string& name, int64_t size, const std::string& comp) {
  for (const TItem* i : ChildrenNamedLocked(dirId, name))
    if (!i->Removed && !i->Incomplete) return 0;
  TItem item;
  item.Id = FNextId++;
  item.ParentId = dirId;
  item.Name = name;
  item.Size = size;
  item.Incomplete = true;
  FItems[item.Id] = item;
  FNameIndex[{dirId, Lower(name)}].insert(item.Id);
  AddUsedLocked(item.Id, size);
  NewSessionLocked(item.Id, true, size, comp);
  return item.Id;
}

void TFakeAccount::CatchUpHash(TUploadSession& u, const std::function<void()>& whileHashing) {
  for (;;) {
    int64_t from, to;
    EVP_MD_CTX* work = EVP_MD_CTX_new();
    {
      std::lock_guard<std::mutex> g(u.Lock);
      if (u.Rehash && !u.Hashing) {
        EVP_DigestInit_ex(Ctx(u.Md5), EVP_md5(), nullptr);
        u.Hashed = 0;
        u.Rehash = false;
      }
      from = u.Hashed;
      to = ReceivedEnd(u.Received, from);
      if (u.Hashing || to <= from) {
        EVP_MD_CTX_free(work);
        return;
      }
      u.Hashing = true;
      EVP_MD_CTX_copy_ex(work, Ctx(u.Md5));
    }
    if (whileHashing) whileHashing();
    const bool ok = HashFile(u.DataPath, from, to, work);
    std::lock_guard<std::mutex> g(u.Lock);
    u.Hashing = false;
    u.HashingEnded.notify_all();
    if (ok) {
      EVP_MD_CTX_copy_ex(Ctx(u.Md5), work);
      u.Hashed = to;
    }
    EVP_MD_CTX_free(work);
    if (!ok) return;
  }
}

std::string TFakeAccount::FinalMd5(TUploadSession& u) {
  CatchUpHash(u);
  std::unique_lock<std::mutex> g(u.Lock);
  while (u.Hashing) {
    // A segment that has ended may still be hashing what it wrote: its
    // bytes are there, so the check waits for it rather than failing.
    ++FFinishesWaitingForHash;
    u.HashingEnded.wait(g, [&] { return !u.Hashing; });
    --FFinishesWaitingForHash;
    g.unlock();
    CatchUpHash(u);
    g.lock();
  }
  if (u.Rehash || u.Hashed != u.FullSize) return {};
  EVP_MD_CTX* done = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(done, Ctx(u.Md5));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(done, md, &len);
  EVP_MD_CTX_free(done);
  return Hex(md, len);
}

void TFakeAccount::CompleteLocked(int64_t id, const std::string& md5) {
  std::shared_ptr<TUploadSession> u = FUploads.at(id);
  FUploads.erase(id);
  {
    std::lock_guard<std::mutex> g(u->Lock);
    u->Closed = true;
  }
  // Without any byte received the content is unknown: the file takes the
  // announced size and the MD5 given at the finish.
  const auto target = std::filesystem::path(FDataDir) / "files" / std::to_string(u->FileId);
  if (!u->NewFile) {
    TItem& i = FItems[u->FileId];
    int32_t version = 1;
    for (const auto& v : FVersions)
      if (v.FileId == id) version = std::max(version, v.Version + 1);
    const int64_t versionId = FNextId++;
    std::error_code ec;
    std::filesystem::rename(target, std::filesystem::path(FDataDir) / "files" / std::to_string(versionId), ec);
    FVersions.push_back(TVersion{versionId, id, version, i.Md5, i.Size});
    i.Md5 = Lower(md5);
    i.Size = u->FullSize;
    FUsed.clear();
  } else {
    TItem& i = FItems[u->FileId];
    i.Incomplete = false;
    i.Md5 = Lower(md5);
    i.Size = u->FullSize;
  }
  std::error_code ec;
  std::filesystem::rename(u->DataPath, target, ec);
  if (!ec) u->DataPath.clear();
  Record(u->NewFile ? 3 : 2, FItems[u->FileId], u->CompId);
}

void TFakeAccount::CancelLocked(int64_t uploadId) {
  auto it = FUploads.find(uploadId);
  if (it == FUploads.end()) return;
  {
    std::lock_guard<std::mutex> g(it->second->Lock);
    it->second->Closed = true;
  }
  if (it->second->NewFile) {
    AddUsedLocked(uploadId, -FItems[uploadId].Size);
    FItems.erase(uploadId);
  }
  FUploads.erase(it);
}

bool TFakeAccount::CancelNewUpload(int64_t uploadId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FUploads.find(uploadId);
  if (it == FUploads.end() || !it->second->NewFile) return false;
  CancelLocked(uploadId);
  return true;
}

bool TFakeAccount::SupplyUploadContent(int64_t uploadId, const std::string& content) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FUploads.find(uploadId);
  if (it == FUploads.end() || static_cast<int64_t>(content.size()) != it->second->FullSize) return false;
  std::ofstream(it->second->DataPath, std::ios::binary | std::ios::trunc) << content;
  CompleteLocked(uploadId, Md5Hex(content));
  return true;
}

int64_t TFakeAccount::StartUpdate(int64_t id, int64_t size, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.Directory || it->second.Removed || it->second.Incomplete) return 0;
  NewSessionLocked(id, false, size, compId);
  return id;
}

int64_t TFakeAccount::StartNewFile(int64_t dirId, const std::string& name, int64_t size, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto dir = FItems.find(dirId);
  if (dir == FItems.end() || !dir->second.Directory || InBinLocked(dirId)) return 0;
  return NewFileLocked(dirId, name, size, compId);
}

int64_t TFakeAccount::UploadReceived(int64_t uploadId) const {
  std::shared_ptr<TUploadSession> u;
  {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FUploads.find(uploadId);
    if (it == FUploads.end()) return -1;
    u = it->second;
  }
  std::lock_guard<std::mutex> g(u->Lock);
  int64_t n = 0;
  for (const auto& [start, end] : u->Received) n += end - start;
  return n;
}

int TFakeAccount::UploadWriters(int64_t uploadId) const {
  std::shared_ptr<TUploadSession> u;
  {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FUploads.find(uploadId);
    if (it == FUploads.end()) return 0;
    u = it->second;
  }
  std::lock_guard<std::mutex> g(u->Lock);
  return u->Writers;
}

void TFakeAccount::SetSegmentFault(int n, TSegmentFault fault) {
  std::lock_guard<std::mutex> g(FLock);
  FSegmentFaults[FSegmentPosts + n] = std::move(fault);
}

int64_t TFakeAccount::SegmentPosts() const {
  std::lock_guard<std::mutex> g(FLock);
  return FSegmentPosts;
}

int64_t TFakeAccount::SegmentsSaved() const {
  std::lock_guard<std::mutex> g(FLock);
  return FSegmentsSaved;
}

TFakeService::TStreamReply TFakeAccount::PostSegment(const std::map<std::string, std::string>& query,
                                                     int64_t length, const TFakeService::TBodyReader& read) {
  auto field = [&](const char* name) {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
  };
  auto refuse = [](const std::string& why) { return TFakeService::TStreamReply{200, UploadReply(false, why)}; };
  std::shared_ptr<TUploadSession> u;
  TSegmentFault fault;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (auto f = FSegmentFaults.find(++FSegmentPosts); f != FSegmentFaults.end()) {
      fault = f->second;
      FSegmentFaults.erase(f);
    }
    if (!FUploadKeys.count(field("key"))) return refuse("Unknown upload session key");
    const int64_t id = QueryNumber(field("resumableFileId"));
    auto it = FUploads.find(id);
    if (it == FUploads.end()) return refuse("No file for ID " + field("resumableFileId"));
    u = it->second;
  }
  if (fault.Before) fault.Before();
  u->LastUseMs = SteadyMs();
  const int64_t start = QueryNumber(field("resumableFirstByte"));
  // Written so that no sum can overflow: start and length are both checked
  // against the announced size first.
  if (start < 0 || start > u->FullSize || (length >= 0 && length > u->FullSize - start))
    return refuse("File must have definite size: bytes beyond the announced size");

  if (fault.Kind == TSegmentFault::Status) return {fault.Code, "Internal error"};
  if (fault.Kind == TSegmentFault::Refuse) return {200, fault.Reply};
  if (fault.Kind == TSegmentFault::Stall) {
    read([](const char*, size_t) { return true; });
    if (FService) FService->Pause(fault.StallMs);
    return {200, UploadReply(false, "stalled")};
  }

  // Claim the hashing when this segment continues the hashed prefix.
  EVP_MD_CTX* inlineMd5 = nullptr;
  {
    std::lock_guard<std::mutex> g(u->Lock);
    if (u->Closed) return refuse("No file for ID " + std::to_string(u->FileId));
    ++u->Writers;
    if (!u->Hashing && start == u->Hashed && !u->Rehash) {
      u->Hashing = true;
      inlineMd5 = EVP_MD_CTX_new();
      EVP_MD_CTX_copy_ex(inlineMd5, Ctx(u->Md5));
    } else if (start < u->Hashed) {
      u->Rehash = true;  // bytes already hashed may change
    }
  }
  const int fd = ::open(u->DataPath.c_str(), O_WRONLY | O_CLOEXEC);
  int64_t at = start;
  bool tooLong = false, writeFailed = fd < 0;
  const bool whole = read([&](const char* data, size_t size) {
    if (static_cast<int64_t>(size) > u->FullSize - at) {
      tooLong = true;
      return false;
    }
    if (fault.Kind == TSegmentFault::Drop && at - start + static_cast<int64_t>(size) > fault.DropAfter) return false;
    size_t done = 0;
    while (done < size && !writeFailed) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) writeFailed = true;
      else done += static_cast<size_t>(n);
    }
    if (inlineMd5) EVP_DigestUpdate(inlineMd5, data, size);
    at += static_cast<int64_t>(size);
    return !writeFailed;
  });
  if (fd >= 0) ::close(fd);
  const bool saved = whole && !tooLong && !writeFailed && fault.Kind != TSegmentFault::Drop &&
                     (length < 0 || at - start == length);
  {
    std::lock_guard<std::mutex> g(u->Lock);
    --u->Writers;
    if (inlineMd5) {
      u->Hashing = false;
      u->HashingEnded.notify_all();
      if (saved) {
        EVP_MD_CTX_copy_ex(Ctx(u->Md5), inlineMd5);
        u->Hashed = at;
      }
    }
    // A range counts only when it arrived whole.
    if (saved) AddRange(u->Received, start, at);
  }
  EVP_MD_CTX_free(inlineMd5);
  if (fault.Kind == TSegmentFault::Drop) return {200, {}, true};
  if (tooLong) return refuse("File must have definite size: bytes beyond the announced size");
  if (!saved) return refuse(writeFailed ? "network, disk or DB error" : "File part not transfered");
  CatchUpHash(*u, fault.WhileHashing);
  {
    std::lock_guard<std::mutex> g(FLock);
    ++FSegmentsSaved;
  }
  return {200, UploadReply(true)};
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
    // A file in the recycle bin, or in a folder there, takes no new version.
    if (InBinLocked(file->Id) || file->Incomplete) return c.Fault("File not found");
    const int64_t size = Num(c.Arg(4));
    if (size > c.user->MaxFileSize) return c.Fault("Maximum file size exceeded");
    // Segments name their upload by the file's id: two computers' versions
    // at once would mix. The second waits until the first has ended.
    if (auto open = FUploads.find(id); open != FUploads.end() && !open->second->NewFile &&
                                       open->second->CompId != c.comp &&
                                       SteadyMs() - open->second->LastUseMs.load() < kIdleSessionMs)
      return c.Fault("File is being updated");
    NewSessionLocked(id, false, size, c.comp);
    c.Return(std::to_string(id));
  });
  On("uploadStartedFileExists", [this, reaches](TCall& c) {
    c.Return(FUploads.count(Num(c.Arg(2))) && reaches(c, TAccess::Read) ? "true" : "false");
  });
  On("getResumableInfo", [this, reaches](TCall& c) {
    std::string x;
    if (auto it = FUploads.find(Num(c.Arg(2))); it != FUploads.end() && reaches(c, TAccess::Read)) {
      std::lock_guard<std::mutex> g(it->second->Lock);
      for (const auto& [start, end] : it->second->Received)
        x += "<ns2:item>" + XmlElement("length", std::to_string(end - start)) +
             XmlElement("start", std::to_string(start)) + "</ns2:item>";
    }
    c.Return(x);
  });
  On("uploadCancelFile", [this, reaches](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    auto it = FUploads.find(id);
    if (it == FUploads.end()) return c.Fault("uploadCancelFile no file");
    if (!reaches(c, TAccess::Write)) return c.Fault("uploadCancelFile notUserFileOwner");
    // Another computer's new version is not this caller's to end.
    if (!it->second->NewFile && it->second->CompId != c.comp) return c.Fault("uploadCancelFile no file");
    CancelLocked(id);
    c.ReturnNothing();
  });
  // The upload ends here: every byte must be there and the content's MD5
  // must be the one given; otherwise the upload stays open and nothing of
  // it becomes visible.
  On("uploadFinishFile", [this, reaches](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    const std::string md5 = Lower(c.Arg(3));
    if (!reaches(c, TAccess::Write)) return c.Return(XmlText("No file for ID " + std::to_string(id)));
    if (auto it = FUploads.find(id); it != FUploads.end()) {
      std::shared_ptr<TUploadSession> u = it->second;
      bool received;
      {
        std::lock_guard<std::mutex> g(u->Lock);
        received = !u->Received.empty();
        // A segment still being written could change the content under the
        // check: the finish is asked again later.
        if (u->Writers > 0) return c.Return("network, disk or DB error");
        u->Closed = true;  // no segment starts while the content is checked
        int64_t missing = 0;
        const int64_t first = FirstMissing(*u, missing);
        if (first >= 0 && received) {
          u->Closed = false;
          return c.Return(XmlText("File part not transfered at byte " + std::to_string(first) +
                                  " totalMissingBytes=" + std::to_string(missing) + " "));
        }
      }
      const std::string content = received || u->FullSize == 0 ? FinalMd5(*u) : md5;
      if (content.empty() || content != md5) {
        std::lock_guard<std::mutex> g(u->Lock);
        u->Closed = false;
        return c.Return(content.empty() ? "network, disk or DB error" : "md5 check failed");
      }
      CompleteLocked(id, content);
    }
    auto item = FItems.find(id);
    if (item == FItems.end() || item->second.Directory) return c.Return(XmlText("No file for ID " + std::to_string(id)));
    c.Return(Lower(item->second.Md5) == md5 ? "" : "md5 check failed");
  });
  On("createUploadSessionKey", [this](TCall& c) {
    const std::string url = UploadUrlLocked();
    c.Return(XmlText(url.substr(url.rfind('=') + 1)));
  });
  On("getUploadFormUrl", [this](TCall& c) {  // no credentials: the key is the right to upload
    if (!FUploadKeys.count(c.Arg(1))) return c.Fault("Unknown upload session key");
    c.Return(XmlText((FService ? FService->BaseURL() : std::string("http://127.0.0.1")) + "/upload/form?key=" + c.Arg(1)));
  });
  On("getNewFileDataCenter", [](TCall& c) { c.Return("1"); });
  On("checkCreateFile", [](TCall& c) { c.Return("0"); });  // never made from content the service already holds
}

}  // namespace fakeservice
