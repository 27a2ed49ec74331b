// A real account behind the stand-in: a folder tree with files kept in a
// data folder, item ids, MD5s, the recycle bin, and the change history.
// Every change appends history records with rising ids and the computer
// name of whoever made it, so a client can skip its own changes.
//
// Users sign in with their login and password; every operation that carries
// credentials is refused with the service's texts when they do not match,
// when the account was removed or its e-mail address is not verified. Each
// user has a root folder of its own; the default account owns RootId().
// A user reaches items by id under that root, and under folders and files
// shared with the user by an invitation the user accepted, with its rights;
// a folder shared by its link is read with its password and subdomain.
//
// Attach it to a TFakeService before Start; canned replies and faults set on
// the service still win, so tests inject faults as before. Tests seed and
// change the account directly ("from another computer") through this class.
//
// Changes made on the web: AddFolder, AddFile, Update (a new content), Rename,
// Move, Copy and Delete change the default account at once and record history
// as the service does for any change, with the computer compId (by default
// "other-pc", which stands for the web site). A client's own changes through
// the operations carry its computer identifier: the part of its identity
// after the login ("<computer name>||<device id>"), which is how the client
// recognises and skips its own records.
//
// The change history (History()): one record per change, ids rising from 1.
// Operations: 0 delete, 1 rename, 2 new content, 3 new, 4 moved in (its
// parent is the new folder, its source the old one), 5 moved out (its parent
// is the old folder; it follows the move-in), 6 copy (of sourceFileId or
// sourceDirId; the content of a copied folder has no records of its own),
// 8 restore, 9 invitation (also in the history of the invited member's
// root), 10 accepted invitation. A folder's history
// (getHistory, getHistoryFromId, getHistoryLastId and
// "/rest/history/<id>/lastId") holds the records made while the item lay in
// that folder's tree, so a move out of the folder shows there as a move-out.
//
// The SOAP operations are answered from a table of handlers, one per
// operation, which each family adds from its own file: items, the recycle
// bin, versions and history (FakeItems.cpp), users (FakeUsers.cpp), sharing
// and invitations (FakeSharing.cpp), properties and settings
// (FakeProperties.cpp), uploads (FakeUploads.cpp), links and what hangs on
// them (FakeLinks.cpp). An operation without a handler answers its sample.
//
// Threading: every public method is safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "tests/fakeservice/FakeService.h"
#include "tests/fakeservice/FakeUsers.h"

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
    std::string Title, Tags, Description;  // a folder has a description only
    bool ForPublisherOnly = false;
    int32_t DownloadCount = 0;
    bool Incomplete = false;  // a new file whose upload has not ended; not listed
    std::string LastDownload;  // xs:dateTime; empty: never downloaded
    bool Shared = false;       // a folder that everyone with its link may reach
    std::string ListedMd5;     // not empty: the MD5 listings report (a fault)
    std::string Modified;      // xs:dateTime of the last new content; empty: the default date
  };
  struct THistoryRecord {
    int64_t Id = 0;
    int32_t Operation = 0;  // 0 delete, 1 rename, 3 new, 4 move in, 8 restore
    int64_t FileId = 0;     // 0 for a folder
    int64_t DirId = 0;      // 0 for a file
    int64_t ParentDirId = 0;
    std::string CompId;     // the computer that made the change
    int64_t SourceDirId = 0;   // moves: the folder left; folder copies: the folder copied
    int64_t SourceFileId = 0;  // file copies: the file copied
    std::vector<int64_t> Folders;  // the item and the folders that held it, when recorded
  };

  struct TInvite {
    int64_t Id = 0;
    int64_t FolderId = 0;
    std::string Email;
    std::string Status = "WAITING";  // ACCEPTED, UNINVITED
    bool File = false;               // FolderId is then a file's id
    std::string Rights = "read";     // or "write"
  };
  struct TVersion {
    int64_t Id = 0;
    int64_t FileId = 0;
    int32_t Version = 0;
    std::string Md5;
    int64_t Size = 0;
  };

  // The arguments of a request: arg0…argN as texts, list arguments as their
  // items, and the fields of each item that is a record.
  struct TArgs {
    std::vector<std::string> text;
    std::vector<std::vector<std::string>> items;
    std::vector<std::vector<std::map<std::string, std::string>>> records;
    std::vector<std::map<std::string, std::string>> fields;  // of each argument that is a record
  };

  // How a folder is shared by its link, as its owner set it.
  struct TFolderSharing {
    std::map<std::string, std::string> Properties;  // sharedFolderProperties as last sent
    bool Write = false;    // visitors may upload and edit
    std::string Password;  // a secret: never logged
    std::string SubDomain;
  };

  // What a caller wants of an item it names by id.
  enum class TAccess {
    Read,   // see, list, download
    Write,  // add into a folder, change a file's content or properties
    Move,   // rename, delete, restore or move the item itself
    Own     // share it, read or set how it is shared
  };

  // An announced upload that has not ended. Its bytes go straight into a
  // sparse file of the announced size; the MD5 of the received prefix is
  // kept as the bytes arrive. Lock, and not the account's lock, guards the
  // fields below it, and is held only for bookkeeping, never while bytes
  // are written or hashed.
  struct TUploadSession {
    TUploadSession();
    ~TUploadSession();
    int64_t FileId = 0;
    bool NewFile = true;  // else a new version of FileId
    int64_t FullSize = 0;
    std::string CompId;
    std::string DataPath;  // FullSize bytes, holes where nothing arrived yet

    std::mutex Lock;
    std::map<int64_t, int64_t> Received;  // disjoint ranges: first byte -> end (exclusive)
    void* Md5 = nullptr;                  // EVP_MD_CTX of bytes [0, Hashed)
    int64_t Hashed = 0;
    bool Hashing = false;   // a thread is extending Hashed
    std::condition_variable HashingEnded;
    bool Rehash = false;    // bytes below the hashed end were written again
    bool Closed = false;    // completed or cancelled: late segments are dropped
    int Writers = 0;        // segments writing into DataPath now
    // Steady-clock ms of the start or the last segment: a new version's
    // session holds its file against other computers until it ends or idles.
    std::atomic<int64_t> LastUseMs{0};
  };
  // Faults of the Nth segment post (counted from 1 over the account).
  struct TSegmentFault {
    enum TKind { None, Status, Drop, Stall, Refuse };
    TKind Kind = None;
    int Code = 500;        // Status: the HTTP status
    int64_t DropAfter = 0; // Drop: bytes read before the connection closes
    int StallMs = 0;       // Stall: wait before answering
    std::string Reply;     // Refuse: the reply body (e.g. savedFilesOrChunks="0")
    std::function<void()> Before;  // run when the post arrives, before anything else
    std::function<void()> WhileHashing;  // run by the post's catch-up of the MD5 while it hashes
  };

  // Seeds the default account with the given login and password.
  explicit TFakeAccount(const std::string& dataDir, const std::string& login = kDefaultLogin,
                        const std::string& password = kDefaultPassword);
  // Answers the account's operations, "/rest/history/<id>/lastId" and
  // "/downloadhelper/flink" (credentials in the form body only).
  void Attach(TFakeService& service);

  int64_t RootId() const { return 1; }
  int64_t AddFolder(int64_t parentId, const std::string& name, const std::string& compId = "other-pc");
  int64_t AddFile(int64_t parentId, const std::string& name, const std::string& content,
                  const std::string& compId = "other-pc");
  bool Rename(int64_t id, const std::string& name, const std::string& compId = "other-pc");
  bool Delete(int64_t id, const std::string& compId = "other-pc");
  // Out of the recycle bin, back where it was (a folder with what it held),
  // as the web's recycle bin does it: one restore record of the item.
  bool Restore(int64_t id, const std::string& compId = "other-pc");
  // A new content of a file; the old one is kept as a version.
  bool Update(int64_t id, const std::string& content, const std::string& compId = "other-pc");
  // Into another folder (not into itself or below); false when refused.
  bool Move(int64_t id, int64_t newParentId, const std::string& compId = "other-pc");
  // A copy (a folder with its content) into a folder; the copy's id, or
  // below 0 when refused (a name taken, no such folder).
  int64_t Copy(int64_t id, int64_t parentId, const std::string& compId = "other-pc");
  std::vector<TInvite> Invites() const;
  // Sharing as the owner of a folder (another user) does it on the web:
  // invites an address with "read" or "write" rights (the invitation waits;
  // its id, or -1 for no such folder), changes the rights, withdraws the
  // invitation. The member accepts as it would on the web. Invite, withdraw
  // and rights each leave their history record (9, 11, 14) on the folder.
  int64_t InviteMember(int64_t folderId, const std::string& email, const std::string& rights = "read");
  bool SetMemberRights(int64_t folderId, const std::string& email, const std::string& rights);
  bool UnInviteMember(int64_t folderId, const std::string& email);
  bool AcceptMemberInvite(int64_t inviteId);
  std::vector<TVersion> Versions(int64_t fileId) const;
  // How a folder is shared by its link (defaults when it never was).
  TFolderSharing Sharing(int64_t folderId) const;
  std::optional<TItem> Item(int64_t id) const;
  std::vector<TItem> Children(int64_t folderId) const;
  std::vector<THistoryRecord> History() const;
  // The last history id of a folder's subtree (0 when none).
  int64_t LastHistoryId(int64_t folderId) const;
  std::string DataDir() const { return FDataDir; }
  // Keeps the items, the change history and the versions in the data
  // folder ("account.state"); Load takes them back (false when none were
  // kept). Users, sharing and uploads in progress are not kept.
  void Save() const;
  bool Load();
  // Listings report md5 as the file's MD5 (empty: its real one again).
  bool SetListedMd5(int64_t id, const std::string& md5);
  // Changes made on the web that leave no record by themselves: a file shown
  // to its publisher only, a folder shared (or no longer) by its link. The
  // service records such changes, and its requests to re-analyse an account,
  // on its own terms: a test adds the record with AddHistoryRecord.
  bool SetForPublisherOnly(int64_t fileId, bool only);
  // A description (and, for a file, tags) written on the web.
  bool SetDescription(int64_t id, const std::string& description, const std::string& tags = "");
  bool SetSharedByLink(int64_t folderId, bool shared);
  // A history record of the item made by compId, in the history of the
  // folders that hold it and, when alsoIn is not 0, of alsoIn (a member's
  // root, for a folder shared with the member). Its id; 0 for no such item.
  int64_t AddHistoryRecord(int32_t operation, int64_t itemId, int64_t alsoIn = 0,
                           const std::string& compId = "other-pc");

  // Users. A new user gets a root folder of its own, whose id is returned;
  // -1 when the login (or e-mail) is taken.
  int64_t AddUser(TFakeUser user);
  std::optional<TFakeUser> User(const std::string& login) const;
  // Changes a user's flags, quotas, password or name; false when unknown.
  bool ModifyUser(const std::string& login, const std::function<void(TFakeUser&)>& change);
  // The salt of the client's password digest (the client's setting).
  void SetPasswordSalt(const std::string& salt);

  // Uploads. An announced upload keeps the bytes that its segments bring
  // ("<upload address>&resumableFileId=<id>&resumableFirstByte=<n>", the
  // bytes as the body); the file is complete, with the MD5 of its content,
  // once every announced byte has arrived. An upload finished without any
  // byte sent takes the announced size and the MD5 given at the finish.
  // Tests that send no segments supply the whole content here instead;
  // false when no such upload waits or the size is not the announced one.
  bool SupplyUploadContent(int64_t uploadId, const std::string& content);
  // Another computer begins a new version of a file (as uploadStartFileUpdate
  // does); its upload id (the file's), or 0 for no such file.
  int64_t StartUpdate(int64_t id, int64_t size, const std::string& compId = "other-pc");
  // Another computer begins a new file in a folder (as its slot request
  // does); its upload id (the new file's), or 0 when refused. As for the
  // slot request, only a finished file holds the name: two uploads of one
  // name that overlap both make a file.
  int64_t StartNewFile(int64_t dirId, const std::string& name, int64_t size, const std::string& compId = "other-pc");
  // Another computer ends its new file's upload unfinished (as
  // uploadCancelFile does): the unfinished file is no longer there.
  bool CancelNewUpload(int64_t uploadId);
  // The bytes received so far of a waiting upload; -1 when none waits.
  int64_t UploadReceived(int64_t uploadId) const;
  // Segments of the upload being written now (0 when there is no such upload).
  int UploadWriters(int64_t uploadId) const;
  // Finishes waiting now for a segment that still hashes what it wrote.
  int FinishesWaitingForHash() const { return FFinishesWaitingForHash.load(); }
  // The fault of the nth segment post from now on (1: the next one).
  void SetSegmentFault(int n, TSegmentFault fault);
  // Runs after each operation is answered, before the reply goes out and
  // outside the account's lock (a test may hold a reply there); empty: none.
  void SetAfterAnswer(std::function<void(const std::string& op)> hook);
  // Runs before each operation is answered, with the request's body, outside
  // the account's lock (a change made there lands right before the
  // operation); empty: none.
  void SetBeforeAnswer(std::function<void(const std::string& op, const std::string& body)> hook);
  // Refuses operations by what they name: `refusal` sees each operation
  // that carries the caller's credentials, with the values of its arguments
  // after them (texts, list items, record fields), and answers a fault text
  // to refuse it or "" to let it through. It runs with the account's lock
  // held and must not call the account. Empty: none.
  using TRefusal = std::function<std::string(const std::string& op, const std::vector<std::string>& values)>;
  void SetRefusal(TRefusal refusal);
  // Segment posts received so far, and those whose bytes were stored.
  int64_t SegmentPosts() const;
  int64_t SegmentsSaved() const;

  // Links, previews, media information, tools and reports (FakeLinks.cpp).
  // The service's link of an item: "<base>/file/<code>/<name>" for a file,
  // "/folder/" for a folder, the name percent-encoded; the code is opaque
  // and decodeId turns it back into "<id>/<name>". Empty for no such item.
  std::string LinkOf(int64_t id) const;
  struct TExif {
    std::string DateTime, Make, Model, Height, Width;
  };
  struct TMp3 {
    std::string Album, Artist, Genre, Title;
    int32_t Bitrate = 0, Length = 0, SampleRate = 0, Track = 0, Year = 0;
    float PreciseLength = 0;
  };
  // The media information of a file; a file without it answers as empty.
  void SetExifInfo(int64_t fileId, TExif info);
  void SetMp3Info(int64_t fileId, TMp3 info);
  struct TAbuseReport {
    std::string Login;  // who reported
    bool IsAbuse = false;
    std::string Link, Description, Name, Email, Address, Phone, LinkCode;
  };
  std::vector<TAbuseReport> AbuseReports() const;
  // A program the service offers: getToolVersion and getToolUrl answer for
  // (agent, key); the link serves the archive, which is a file of the
  // service (no user's) whose id, size and MD5 the item operations report.
  // Returns that file's id. Unknown tools answer with empty texts.
  int64_t SetTool(const std::string& agent, const std::string& key, const std::string& version,
                  const std::string& archive, const std::string& name = "Brelvo_Update.zip");
  void SetUploaderVersion(int64_t version);
  void SetOperationDescriptions(std::vector<std::string> descriptions);

 private:
  // How an operation's first two arguments are checked before its handler
  // runs. Where the wire gives an operation no two texts first, it carries
  // no credentials and nothing is checked.
  enum class TCredentials {
    Checked,     // the caller's identity and secret: refused unless the user may go on
    StateQuery,  // as Checked, but a removed or unverified user is answered too
    None         // the two texts are no credentials, or the handler reads them itself
  };
  // One request as its handler sees it; the handler fills reply.
  struct TCall {
    const std::string& op;
    const TArgs& a;
    TFakeUser* user;          // the caller; null when the operation carries no credentials
    int64_t root;             // the caller's root folder; without a caller, the default account's
    const std::string& comp;  // the caller's computer, from its identity
    TCannedReply& reply;

    // Argument i as text, its items, its records, its fields as one record;
    // empty when it was not sent.
    std::string Arg(size_t i) const;
    std::vector<std::string> Items(size_t i) const;
    std::vector<std::map<std::string, std::string>> Records(size_t i) const;
    std::map<std::string, std::string> Fields(size_t i) const;
    void Return(const std::string& xml) { reply = TCannedReply::Returning(xml); }
    void Fault(const std::string& text) { reply = TCannedReply::Faulting(text); }
    void ReturnNothing() { reply.Kind = TCannedReply::NoReturn; }
  };
  // Runs with FLock held.
  using THandler = std::function<void(TCall& call)>;
  struct TOperation {
    TCredentials Credentials;
    THandler Answer;
  };
  // Adds the handler of an operation of the wire; a second handler for one
  // operation, or a name the wire does not know, is a fault of the stand-in.
  void On(const char* op, THandler answer) { On(op, TCredentials::Checked, std::move(answer)); }
  void On(const char* op, TCredentials credentials, THandler answer);
  // The families' handlers.
  void AddItemOperations();
  void AddUserOperations();
  void AddSharingOperations();
  void AddPropertyOperations();
  void AddUploadOperations();
  void AddLinkOperations();

  bool Answer(const std::string& op, const std::string& body, TCannedReply& reply);
  // The item as the caller reaches it (ReachLocked); else null and the
  // call's reply is the refusal, or hidden when there is no caller.
  TItem* ReachOrRefuseLocked(TCall& call, int64_t id, bool dir, TAccess access, const char* hidden);
  // An item as listings answer it; a file carries its download page link.
  std::string ItemXmlLocked(const TItem& item) const;
  // The item with this id as the caller reaches it: under the caller's own
  // root, among the service's own files (read only), or under a folder or a
  // file shared with the caller by an accepted invitation ("read" rights
  // read; "write" rights also write, and move what lies below the shared
  // item, never the shared item itself). Null when the caller cannot:
  // refusal is then `hidden` when the item is not there for the caller (or
  // is not of the kind dir asks), else the text with which op refuses that
  // access.
  TItem* ReachLocked(const TFakeUser& caller, const std::string& op, int64_t id, std::optional<bool> dir,
                     TAccess access, const std::string& hidden, std::string& refusal);
  // An invitation as the service reports it: the item's name and its
  // owner's address with it.
  std::string InviteXmlLocked(const TInvite& invite) const;
  // Why a subdomain name cannot be the folder's; empty when it can.
  std::string SubdomainRefusalLocked(int64_t folderId, const std::string& name) const;
  // The access code of a caller to a shared folder given its password and
  // subdomain: 0 read, 1 write, 2 denied.
  int SharedDirAccessLocked(const TFakeUser& caller, int64_t folderId, const std::string& password,
                            const std::string& subDomain);

  // Announced uploads and their segments (FakeUploads.cpp).
  TFakeService::TStreamReply PostSegment(const std::map<std::string, std::string>& query, int64_t length,
                                         const TFakeService::TBodyReader& read);
  // Extends the hashed prefix of an upload over what has arrived; without
  // the account's lock.
  static void CatchUpHash(TUploadSession& u, const std::function<void()>& whileHashing = {});
  // The MD5 of the whole upload once every byte arrived, else empty.
  std::string FinalMd5(TUploadSession& u);
  // A new file's upload starts: the message that refuses it, or empty.
  std::string StartNewUploadLocked(const TFakeUser& user, const std::string& op, int64_t dirId,
                                   const std::string& name, int64_t size, const std::string& comp, int64_t& id);
  std::shared_ptr<TUploadSession> NewSessionLocked(int64_t fileId, bool newFile, int64_t size,
                                                   const std::string& comp);
  // Puts the upload's file in place as the item's content (MD5 known).
  void CompleteLocked(int64_t id, const std::string& md5);
  std::string UploadUrlLocked();
  // Indexes: children by folder and lower-case name (kept by TouchLocked at
  // every place that adds, names or moves an item; stale entries are
  // checked and skipped), and the used bytes of each root folder (dropped
  // when sizes change other than through AddUsedLocked).
  void TouchLocked(const TItem& item);
  // Items named like name (without regard to case) in the folder, as stored.
  std::vector<TItem*> ChildrenNamedLocked(int64_t parentId, const std::string& name);
  void AddUsedLocked(int64_t id, int64_t delta);

  struct TTool {
    std::string Agent, Key, Version;
    int64_t FileId = 0;
  };
  std::string LinkOfLocked(int64_t id) const;
  // The item a link of the service names: the first file marker found, else
  // the first folder marker, and the code after it; 0 when none decodes.
  int64_t LinkedIdLocked(const std::string& link) const;
  // The bytes a file link or a preview link serves: 404 for no such file.
  std::pair<int, std::string> ServeLinked(const std::string& path, bool preview);
  // The optional media records of a file's properties, empty when not seeded.
  std::string MediaXmlLocked(int64_t fileId, bool mp3, bool always) const;
  bool UpdateLocked(int64_t id, const std::string& content, const std::string& compId);
  // Ends a waiting upload; a new file's unfinished item goes with it.
  void CancelLocked(int64_t uploadId);
  // The unfinished file of a new upload, and its session; 0 when a finished
  // file holds the name.
  int64_t NewFileLocked(int64_t dirId, const std::string& name, int64_t size, const std::string& comp);
  int64_t AddLocked(int64_t parentId, bool dir, const std::string& name, const std::string& content,
                    const std::string& compId);
  void Record(int32_t operation, const TItem& item, const std::string& compId);
  void Record(int32_t operation, const TItem& item, const std::string& compId, int64_t sourceDirId,
              int64_t sourceFileId);
  // The last record also shows in the history of the root of every user
  // the address names (an invitation reaches the invited member).
  void AlsoInHistoryOfLocked(const std::string& email);
  // Moves the item and records the move-in and the move-out.
  void MoveLocked(TItem& item, int64_t newParentId, const std::string& compId);
  // Whether the record belongs to the history of the folder.
  bool InHistoryOf(const THistoryRecord& r, int64_t folderId) const;
  // A copy of the item (a folder with its content) in parentId; its id, or
  // below 0 as AddLocked.
  int64_t CopyLocked(int64_t id, int64_t parentId, const std::string& compId);
  bool Within(int64_t id, int64_t folderId) const;
  // The item or a folder above it is in the recycle bin.
  bool InBinLocked(int64_t id) const;
  TFakeUser* FindUserLocked(const std::string& login);
  int64_t AddUserLocked(TFakeUser user);
  // The caller of a request, or the fault text that refuses it.
  TFakeUser* CallerLocked(const std::string& identity, const std::string& secret, bool stateQuery,
                          std::string& refusal);
  int64_t FreeSpaceLocked(const TFakeUser& user) const;

  const std::string FDataDir;
  // By operation name; filled by the constructor, only read afterwards.
  std::map<std::string, TOperation> FOperations;
  mutable std::mutex FLock;
  std::map<int64_t, TItem> FItems;           // guarded by FLock
  std::vector<THistoryRecord> FHistory;      // guarded by FLock
  std::vector<TInvite> FInvites;             // guarded by FLock
  std::vector<TVersion> FVersions;           // guarded by FLock
  std::map<int64_t, TFolderSharing> FSharing;  // guarded by FLock; by folder id
  std::vector<TFakeUser> FUsers;             // guarded by FLock; the first is the default
  std::string FSalt = kDefaultPasswordSalt;  // guarded by FLock
  int64_t FNextId = 2;                       // guarded by FLock
  int64_t FStamps = 0;                       // guarded by FLock; new contents so far
  int FCopyDepth = 0;                        // guarded by FLock; copies being made below the first
  std::map<int64_t, std::shared_ptr<TUploadSession>> FUploads;  // guarded by FLock; by upload id (= file id)
  std::unordered_set<std::string> FUploadKeys;  // guarded by FLock
  int64_t FKeyCount = 0;                        // guarded by FLock
  std::map<std::pair<int64_t, std::string>, std::set<int64_t>> FNameIndex;  // guarded by FLock
  mutable std::map<int64_t, int64_t> FUsed;     // guarded by FLock; by root id, filled on demand
  std::map<int64_t, TSegmentFault> FSegmentFaults;  // guarded by FLock; by post number
  int64_t FSegmentPosts = 0;                    // guarded by FLock
  int64_t FSegmentsSaved = 0;                   // guarded by FLock
  std::atomic<int> FFinishesWaitingForHash{0};
  TFakeService* FService = nullptr;            // set by Attach
  std::function<void(const std::string&)> FAfterAnswer;  // guarded by FLock
  std::function<void(const std::string&, const std::string&)> FBeforeAnswer;  // guarded by FLock
  TRefusal FRefusal;  // guarded by FLock
  std::map<int64_t, TExif> FExif;              // guarded by FLock; by file id
  std::map<int64_t, TMp3> FMp3;                // guarded by FLock; by file id
  std::vector<TAbuseReport> FAbuseReports;     // guarded by FLock
  std::vector<TTool> FTools;                   // guarded by FLock
  int64_t FToolsFolder = 0;                    // guarded by FLock; the service's own folder, made on first use
  int64_t FUploaderVersion = 0;                // guarded by FLock
  std::vector<std::string> FDescriptions;      // guarded by FLock
};

}  // namespace fakeservice
