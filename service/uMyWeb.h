// The facade of the service client and the pool of ready clients.
//
// TMyWeb has one method per service operation; for the working client
// variant (wtJax) each runs the call frame of its TMyWebJax with the
// operation's variations (FrameOptionsFor), for any other variant it makes
// no call and returns the operation's initial value. Two plain HTTP requests
// of the service (direct link, last history id) bypass SOAP.
//
// Worker threads take a client with CommonMyWeb; the lease hands it back to
// the pool when its last reference goes. Clients are cheap here, so the pool
// makes them on demand, but never lets more than its cap be in use at once:
// further callers wait until a client comes back.
//
// Threading: a client serves one thread at a time; the pool is safe from any
// thread.
#pragma once

#include <condition_variable>
#include <map>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uMyObjects.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "service/uMyWebConvert.h"
#include "service/uMyWebJax.h"
#include "records/uMyObjects.h"
#include "service/soap/uDesktopAppJax2Types.h"

class TMyItem;
class TFolderProperties;
struct RFilePropertiesInfo;

class TMyWeb : public IMyItemWeb {
 public:
  explicit TMyWeb(TWSDLType variant);
  ~TMyWeb() override;
  TMyWeb(const TMyWeb&) = delete;
  TMyWeb& operator=(const TMyWeb&) = delete;

  TMyWeb* GetMyWeb() { return this; }
  TWSDLType WsdlType() const { return wsdlType; }
  // Binds the client to addr (wtJax only).
  void GetDesktopApp(const std::string& addr);
  std::shared_ptr<THTTPRIO> HTTPRIO() const { return FHTTPRIO; }

  // ---- files, folders and uploads
  bool deleteFile(int64_t id);
  bool deleteFiles(const std::vector<int64_t>& ids);
  bool deleteFolder(int64_t id);
  bool deleteFolders(const std::vector<int64_t>& ids);
  // The new folder's id, -1 when none; raises TFoldersLimitException.
  int64_t createNewFolder(int64_t parentId, const std::string& name);
  bool renameFile(int64_t id, const std::string& newName);
  bool renameFolder(int64_t id, const std::string& newName);
  std::string renameFileEx(int64_t id, const std::string& newName);
  std::string renameFolderEx(int64_t id, const std::string& newName);
  std::string renameEx(int64_t id, const std::string& newName, bool isFile);
  std::string pasteFilesDirs(int64_t targetId, bool flag, const std::vector<int64_t>& fileIds,
                             const std::vector<int64_t>& folderIds);
  std::unique_ptr<TMyItem> getRoot();
  std::unique_ptr<TMyList<TMyItem>> getAllFolders();
  std::unique_ptr<TMyList<TMyItem>> getItems(int64_t folderId);
  // The same; on failure `faultText` holds the last fault's text.
  std::unique_ptr<TMyList<TMyItem>> getItems(int64_t folderId, std::string& faultText);
  std::unique_ptr<TMyList<TMyItem>> getSharedDirItems(int64_t folderId, const std::string& a,
                                                      const std::string& b);
  int32_t checkSharedDirAccess(int64_t folderId, const std::string& a, const std::string& b);
  std::string getFileDownloadLink(int64_t id) override;
  std::string getDirectLink(const std::string& url) override;
  int64_t getSpaceLimit();
  int64_t getFreeSpace();
  int64_t getMaxFileSize();
  int64_t getNewFileDataCenter();
  std::string getUploadFormUrl(int32_t number, const std::string& text);
  std::string createUploadSessionKey(int64_t fileId);
  int64_t uploadStartFile(int64_t folderId, const std::string& name, int64_t size);
  int64_t uploadStartFileUpdate(int64_t fileId, const std::string& name, int64_t size);
  bool uploadStartedFileExists(int64_t fileId);
  std::string uploadFinishFile(int64_t fileId, const std::string& serverAddr, const std::string& md5);
  bool uploadCancelFile(int64_t fileId);
  bool verifyEmail();
  // The service offers no reminder to this client: empty (no error) without
  // asking it.
  std::string ResetPassword(const std::string& login) {
    (void)login;
    return {};
  }
  // 0 when the call failed. sha1 as the service takes it.
  int64_t checkCreateFile(const std::string& name, int64_t folderId, const std::vector<uint8_t>& sha1, int64_t size);
  // Raises TFilesLimitException or TAccountFreeSpaceException for the
  // service's limit faults.
  std::unique_ptr<TFileUploadInfo> simpleUploadStart(int64_t folderId, const std::string& fileName, int64_t fullSize);
  std::string reportAbuse(const TReportAbuse& report);
  std::unique_ptr<std::vector<std::string>> getOperationDescriptions();
  std::unique_ptr<TMyList<TSegment>> getResumableInfo(int64_t fileId);
  // Fetches the files, then the folders, and stores both in the local item
  // cache; false when a reply could not be had or stored.
  bool GetItemInfos(const std::vector<int64_t>& fileIds, const std::vector<int64_t>& folderIds);
  // Announces the uploads and stores one slot row per answered entry; true
  // when one was stored. Raises TExecuteException after the last attempt.
  bool SimpleUploadStarts(const std::vector<TFileUploadParam>& params);
  void DownloadFile(const std::string&, const std::string&, int64_t, int64_t, bool, bool) {}

  // ---- items, sharing and history (those the items use)
  std::unique_ptr<TMyItem> getItemInfo(int64_t id, bool isFile, bool& failed) override;
  // As above; notFound tells whether none came because the service said the
  // item is not there, rather than because it answered with another fault.
  std::unique_ptr<TMyItem> getItemInfo(int64_t id, bool isFile, bool& failed, bool& notFound);
  std::unique_ptr<TFolderProperties> getFolderSharingProperties(int64_t folderId) override;
  void setFolderSharingProperties(int64_t folderId, const TFolderProperties& props,
                                  std::string& error) override;
  uint8_t getInvitePermission(int64_t folderId) override;
  void getFilePropertiesInfo(int64_t fileId, RFilePropertiesInfo& info) override;
  bool IsVerified(bool& verified);
  // The SOAP last id of a folder's change history (-1 when none).
  int64_t getHistoryLastIdSoap(int64_t folderId);
  // The plain request first; the SOAP operation only when it yields -1.
  int64_t getHistoryLastId(int64_t folderId);

  // ---- items, recycle bin, reports of finished work
  std::unique_ptr<TMyItem> getFileInfo(int64_t fileId, bool& isError);
  std::string getPreviewLink(int64_t fileId);
  std::string decodeId(const std::string& encodedId);
  std::unique_ptr<TMyList<TMyItem>> getRecycleBinItems(bool& isError);
  std::unique_ptr<TMyList<TMyItem>> getFavorites(bool& isError);
  int64_t addToFavorites(int64_t fileId);
  int64_t removeFromFavorites(int64_t fileId);
  int32_t emptyRecycleBin(bool& isError);
  bool restoreFile(int64_t fileId);
  bool restoreFiles(const std::vector<int64_t>& ids);
  bool deleteFileFinal(int64_t fileId);
  bool deleteFolderFinal(int64_t folderId);
  std::string addToMyAccount(int64_t folderId, const std::string& link);
  bool markSynchronized(int64_t folderId);
  bool downloadFinished(int64_t fileId);
  // False when not reported; gone (when given) then tells whether the
  // service no longer holds the file, so there is nothing left to report.
  bool syncFinished(int64_t fileId, bool* gone = nullptr);

  // ---- sign-in and account
  std::string login(bool withoutLoginForm = false);
  std::string signUp(const std::string& login, const std::string& password);
  std::string signUpWithName(const std::string& login, const std::string& password,
                             const std::string& firstName, const std::string& lastName);
  // Raises the service's fault when it is final.
  bool GetAccountInfo(TAccountInfo& info);
  bool GetAccountInfo(const std::string& login, const std::string& password, TAccountInfo& info);
  bool isAccountActive(bool& isError);
  bool isAccountBanned(bool& isError);
  bool isAccountPremium(bool& isError);
  bool isExistsLoginPassword(bool& isError);
  bool hasRightUpload(bool& isError);
  int64_t getOwnedSizeLimit();
  int64_t getNotOwnedSizeLimit();
  bool uploaderLoggedIn(const std::string& version, const std::string& mac, bool& isError);
  int64_t getCurrentUploaderVersion();
  std::string changePassword(const std::string& newPassword);

  // ---- folder permissions
  std::unique_ptr<TFolderProperties> getFolderPermissions(int64_t folderId);
  std::string setFolderPermissions(int64_t folderId, const TFolderProperties& props);
  bool setInvitesPermissions(int64_t folderId, const std::vector<RInvitedMember>* members);
  std::string checkSubdomain(int64_t folderId, const std::string& name);

  // ---- change history
  std::unique_ptr<TMyList<TSiteHistoryTask>> getHistory(int64_t folderId, bool& isError);
  // Stores the records with store; the number stored.
  int32_t getHistoryFromIdSoap(int64_t folderId, int64_t fromId, bool& isError, const TSiteTaskStore& store);
  // Asks the cheap last id first; the SOAP history only when something is new.
  int32_t getHistoryFromId(int64_t folderId, int64_t fromId, bool& isError, const TSiteTaskStore& store);

  // ---- properties, descriptions and tags
  std::unique_ptr<TExifInfo> getExifFileInfo(const std::string& fileLink);
  std::unique_ptr<TMp3Info> getMp3FileInfo(const std::string& fileLink);
  TFileDescription getFileDescription(int64_t fileId);
  std::string getDirDescription(int64_t folderId);
  std::string setDirDescription(int64_t folderId, const std::string& text, bool asDefault, bool toAll);
  std::string setFileDescription(int64_t fileId, const TFileDescription& d, bool asDefault, bool toAll);
  std::string setFileTags(int64_t fileId, const std::string& tags);
  std::string setFileDescriptionOnly(int64_t fileId, const std::string& description);
  std::string setForPublisherOnly(int64_t fileId, bool forPublisherOnly);

  // ---- tools and settings
  std::unique_ptr<std::vector<std::string>> getToolList();
  std::string getToolUrl(const std::string& agent, const std::string& key);
  std::string getToolVersion(const std::string& agent, const std::string& key);
  std::unique_ptr<TMyList<TMyUserSettings>> getAllSettings();
  std::unique_ptr<TMyUserSettings> getSettings(int32_t groupId);
  std::unique_ptr<TMyList<TMySettingsGroup>> getSettingGroups();
  std::unique_ptr<std::vector<std::string>> checkSettings(const TMyUserSettings& settings);
  std::unique_ptr<std::vector<std::string>> applySettings(const TMyUserSettings& settings);

  // ---- invitations and sharing
  std::unique_ptr<std::vector<RSharedInvite>> findActiveInvitesForDirectory(int64_t folderId);
  std::unique_ptr<std::vector<RSharedInvite>> findActiveInvitesForFile(int64_t fileId);
  std::unique_ptr<std::vector<RSharedInvite>> getActiveInvitesForUser();
  std::unique_ptr<std::vector<RSharedInvite>> getSharedDirsByInvitedEmail();
  std::unique_ptr<std::vector<RInvitedMember>> findInvitedMembersForDirectory(int64_t folderId);
  std::string startSharingForDir(const std::vector<std::string>& emails, const std::string& message, int64_t folderId);
  std::string startSharingForDirEx(const std::vector<std::string>& emails, const std::string& message,
                                   int64_t folderId, bool write);
  std::string startSharingForFile(const std::vector<std::string>& emails, const std::string& message, int64_t fileId);
  std::string unInviteDirectory(const std::vector<std::string>& emails, int64_t folderId);
  std::string unInviteDirectoryForAll(int64_t folderId);
  std::string acceptInviteForDirectory(int64_t inviteId);
  std::string acceptInviteForFile(int64_t inviteId);
  // The accepted shared folders as items.
  std::unique_ptr<TMyList<TMyItem>> getSharedWithMeItems(bool& isError);

  // ---- versions, sizes and restore
  std::unique_ptr<fileVersionEntityArray> getFileVersions(int64_t origFileId);
  int64_t restoreFileFromVersion(int64_t fileId, int32_t version, int64_t toFolderId);
  int64_t getSharedDirSize(int64_t folderId);
  bool restoreFolder(int64_t folderId);
  bool restoreFolders(const std::vector<int64_t>& ids);

  // ---- plain HTTP requests
  std::string getDirectLinkEx(const std::string& url) override;
  int64_t getHistoryLastIdEx(int64_t folderId);

 private:
  template <class R, class F>
  R Op(TServiceOperation op, R def, F&& exchange, const TMyWebJax::TSpecific& specific = nullptr);
  // A text result: the fault's message after a final fault (message) or
  // after any failure (each).
  enum TFaultText { ftNone, ftMessage, ftEach };
  std::string Text(TServiceOperation op, std::string def, TFaultText mode,
                   const std::function<std::string(DesktopAppJax2&, const std::string&, const std::string&)>& exchange);
  // isError: set only when the attempts ran out.
  template <class R, class F>
  R Flag(TServiceOperation op, R def, bool& isError, F&& exchange);
  bool Done(TServiceOperation op, const std::function<void(DesktopAppJax2&, const std::string&,
                                                            const std::string&)>& exchange,
            const TMyWebJax::TSpecific& specific = nullptr);

  std::recursive_mutex csMyWeb;
  TWSDLType wsdlType;
  std::shared_ptr<THTTPRIO> FHTTPRIO;
  std::unique_ptr<TMyWebJax> myWebJax;
};

// A client handed out by the pool; dropping the last reference returns it.
using IMyWeb = std::shared_ptr<TMyWeb>;

class TMyWebPool : public std::enable_shared_from_this<TMyWebPool> {
 public:
  // count: the pool's size; at most count - 5 clients are in use at once.
  explicit TMyWebPool(int32_t count);
  ~TMyWebPool();
  // Waits while the cap is reached, unless this thread already holds one;
  // re-points the client before handing it out.
  IMyWeb GetMyWeb();
  int32_t InUse() const;
  int32_t Made() const;

 private:
  void ReleaseMyWeb(TMyWeb* web, std::thread::id holder);
  void Unhold(std::thread::id holder);  // FLock held
  const int32_t FCap;
  mutable std::mutex FLock;
  std::condition_variable FReturned;
  std::vector<std::unique_ptr<TMyWeb>> FPool;  // free clients; guarded by FLock
  int32_t FInUse = 0;                          // guarded by FLock
  int32_t FMade = 0;                           // guarded by FLock
  std::map<std::thread::id, int32_t> FHeld;    // clients each thread holds; guarded by FLock
};

// Re-points a client at the current API address and the options' proxy.
void UpdateOptions(TMyWeb& web);
// Makes the pool (500 clients) and installs the items' client in the model.
void InitMyWebPool(int32_t count = 500);
// Frees the pool (clients in use return nowhere and are freed with their lease).
void DoneMyWebPool();
void ResetMyWebPool();
// Stop check with raising, then a client from the pool; none without a pool.
IMyWeb CommonMyWeb();
// A client of the application state's variant bound to its API address.
std::unique_ptr<TMyWeb> CreateMyWeb(bool flag = false);
// CreateMyWeb made on the main thread (the caller waits): the sync engine's clients.
std::unique_ptr<TMyWeb> CreateMyWebSync(bool flag = false);
// Takes the caller's client and frees it on the main thread (the caller waits).
void DestroyMyWebSync(std::unique_ptr<TMyWeb>& web);
