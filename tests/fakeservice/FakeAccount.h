// A real account behind the stand-in: a folder tree with files kept in a
// data folder, item ids, MD5s, the recycle bin, and the change history.
// Every change appends history records with rising ids and the computer
// name of whoever made it, so a client can skip its own changes.
//
// Attach it to a TFakeService before Start; canned replies and faults set on
// the service still win, so tests inject faults as before. Tests seed and
// change the account directly ("from another computer") through this class.
//
// Threading: every public method is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakeservice/FakeService.h"

namespace fakeservice {

class TFakeAccount {
 public:
  struct TItem {
    int64_t Id = 0;
    int64_t ParentId = 0;
    bool Directory = false;
    std::string Name;
    std::string Md5;
    int64_t Size = 0;
    bool Removed = false;  // in the recycle bin
  };
  struct THistoryRecord {
    int64_t Id = 0;
    int32_t Operation = 0;  // 0 delete, 1 rename, 3 new, 4 move in, 8 restore
    int64_t FileId = 0;     // 0 for a folder
    int64_t DirId = 0;      // 0 for a file
    int64_t ParentDirId = 0;
    std::string CompId;     // the computer that made the change
  };

  struct TInvite {
    int64_t Id = 0;
    int64_t FolderId = 0;
    std::string Email;
    std::string Status = "WAITING";  // ACCEPTED, UNINVITED
  };
  struct TVersion {
    int64_t Id = 0;
    int64_t FileId = 0;
    int32_t Version = 0;
    std::string Md5;
    int64_t Size = 0;
  };

  explicit TFakeAccount(const std::string& dataDir);
  // Answers the account's operations, "/rest/history/<id>/lastId" and
  // "/downloadhelper/flink" (credentials in the form body only).
  void Attach(TFakeService& service);

  int64_t RootId() const { return 1; }
  int64_t AddFolder(int64_t parentId, const std::string& name, const std::string& compId = "other-pc");
  int64_t AddFile(int64_t parentId, const std::string& name, const std::string& content,
                  const std::string& compId = "other-pc");
  bool Rename(int64_t id, const std::string& name, const std::string& compId = "other-pc");
  bool Delete(int64_t id, const std::string& compId = "other-pc");
  // A new content of a file; the old one is kept as a version.
  bool Update(int64_t id, const std::string& content, const std::string& compId = "other-pc");
  std::vector<TInvite> Invites() const;
  std::vector<TVersion> Versions(int64_t fileId) const;
  std::optional<TItem> Item(int64_t id) const;
  std::vector<TItem> Children(int64_t folderId) const;
  std::vector<THistoryRecord> History() const;
  // The last history id of a folder's subtree (0 when none).
  int64_t LastHistoryId(int64_t folderId) const;
  std::string DataDir() const { return FDataDir; }

 private:
  bool Answer(const std::string& op, const std::string& body, TCannedReply& reply);
  int64_t AddLocked(int64_t parentId, bool dir, const std::string& name, const std::string& content,
                    const std::string& compId);
  void Record(int32_t operation, const TItem& item, const std::string& compId);
  bool Within(int64_t id, int64_t folderId) const;

  const std::string FDataDir;
  mutable std::mutex FLock;
  std::map<int64_t, TItem> FItems;           // guarded by FLock
  std::vector<THistoryRecord> FHistory;      // guarded by FLock
  std::vector<TInvite> FInvites;             // guarded by FLock
  std::vector<TVersion> FVersions;           // guarded by FLock
  int64_t FNextId = 2;                       // guarded by FLock
};

}  // namespace fakeservice
