#include "service/uMyWeb.h"

#include <algorithm>
#include <chrono>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "model/uMyItem.h"
#include "model/uMyObjects.h"
#include "service/soap/uSoapTypes.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebConvert.h"
#include "service/uServerSettings.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"

#include <pugixml.hpp>

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Serialises the making and freeing of SOAP proxy objects.
std::mutex& CreationLock() {
  static std::mutex m;
  return m;
}

std::string StateApiAddr() {
  TDesktop* d = DesktopOrNull();
  return d ? CheckServiceSSL(d->apiAddr, d->AllowSSLFromAPI) : std::string();
}

std::mutex GPoolLock;
std::shared_ptr<TMyWebPool> GPool;  // guarded by GPoolLock

// The item operations of the model, answered by a pooled client.
class TPooledItemWeb : public IMyItemWeb {
 public:
  explicit TPooledItemWeb(IMyWeb web) : FWeb(std::move(web)) {}
  std::unique_ptr<TMyItem> getItemInfo(int64_t id, bool isFile, bool& failed) override {
    return FWeb->getItemInfo(id, isFile, failed);
  }
  std::string getFileDownloadLink(int64_t id) override { return FWeb->getFileDownloadLink(id); }
  std::string getDirectLink(const std::string& l) override { return FWeb->getDirectLink(l); }
  std::string getDirectLinkEx(const std::string& l) override { return FWeb->getDirectLinkEx(l); }
  std::unique_ptr<TFolderProperties> getFolderSharingProperties(int64_t id) override {
    return FWeb->getFolderSharingProperties(id);
  }
  void setFolderSharingProperties(int64_t id, const TFolderProperties& p, std::string& e) override {
    FWeb->setFolderSharingProperties(id, p, e);
  }
  uint8_t getInvitePermission(int64_t id) override { return FWeb->getInvitePermission(id); }
  void getFilePropertiesInfo(int64_t id, RFilePropertiesInfo& info) override {
    FWeb->getFilePropertiesInfo(id, info);
  }

 private:
  IMyWeb FWeb;
};

// The base of the plain requests: the state's service host when it is set
// and not the built-in one, otherwise the given default.
std::string PlainBase(const std::string& defaultBase) {
  TDesktop* d = DesktopOrNull();
  std::string base;
  if (d && !d->Server.empty() && d->Server != DefaultAPIHost)
    base = d->Server.find("://") == std::string::npos ? "http://" + d->Server : d->Server;
  else
    base = defaultBase.find("://") == std::string::npos ? "http://" + defaultBase : defaultBase;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::unique_ptr<TIdHTTPEx> PlainClient() {
  auto http = std::make_unique<TIdHTTPEx>();
  http->ApplyProxy(CurrentProxy());
  http->Request.Connection = "close";
  http->Request.ContentType = "application/x-www-form-urlencoded";
  return http;
}

std::string FormEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool ParseInt64(const std::string& text, int64_t& out) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!isdigit(static_cast<unsigned char>(s[k]))) return false;
  try {
    out = std::stoll(s);
  } catch (...) {
    return false;
  }
  return true;
}

// Runs a plain request up to 5 times with the frame's classification.
template <class R>
R PlainAttempts(const char* place, R def, const std::function<bool(R& result, bool& fromPreCheck)>& attempt) {
  R result = def;
  for (int32_t n = 1; n <= 5; ++n) {
    bool fromPreCheck = false;
    try {
      if (attempt(result, fromPreCheck)) return result;
      return result;
    } catch (const TMyException&) {
      throw;
    } catch (const TEmptyException&) {
      throw;
    } catch (std::exception& e) {
      TLog::AddException(place, &e);
      if (CheckAPIException(e) == 0) return def;
      if (fromPreCheck || n == 5) throw TExecuteException(place);
      TMyProc::MySleep(10000, 50, false);
    }
  }
  return result;
}

}  // namespace

// ---- TMyWeb

TMyWeb::TMyWeb(TWSDLType variant) : wsdlType(variant) {
  {
    std::lock_guard<std::mutex> g(CreationLock());
    FHTTPRIO = std::make_shared<THTTPRIOEx>();
  }
  if (wsdlType == wtJax) myWebJax = std::make_unique<TMyWebJax>();
}

TMyWeb::~TMyWeb() {
  try {
    { std::lock_guard<std::recursive_mutex> g(csMyWeb); }
    std::lock_guard<std::mutex> g(CreationLock());
    myWebJax.reset();
    FHTTPRIO.reset();
  } catch (const std::exception& e) {
    TLog::AddException("TMyWeb.Destroy", &e);
  }
}

void TMyWeb::GetDesktopApp(const std::string& addr) {
  if (wsdlType == wtJax && FHTTPRIO) myWebJax->GetDesktopApp(addr, FHTTPRIO);
}

template <class R, class F>
R TMyWeb::Op(const char* name, R def, F&& exchange, const TMyWebJax::TSpecific& specific) {
  if (wsdlType != wtJax) return def;
  return myWebJax->Call<R>(name, FrameOptionsFor(name), std::move(def), std::forward<F>(exchange), specific);
}

bool TMyWeb::Done(const char* name,
                  const std::function<void(DesktopAppJax2&, const std::string&, const std::string&)>& exchange,
                  const TMyWebJax::TSpecific& specific) {
  if (wsdlType != wtJax) return false;
  return myWebJax->Execute(name, FrameOptionsFor(name), exchange, specific) != TMyWebJax::frFailed;
}

using W = DesktopAppJax2;
using S = const std::string;

bool TMyWeb::deleteFile(int64_t id) {
  return Done("deleteFile", [&](W& w, S& a0, S& a1) { w.deleteFile(a0, a1, id); });
}

bool TMyWeb::deleteFiles(const std::vector<int64_t>& ids) {
  bool noDir = false;
  bool ok = Done("deleteFiles", [&](W& w, S& a0, S& a1) { w.deleteFiles(a0, a1, ids); },
                 [&](const std::exception& e) {
                   // Already gone: the one folder asked for is no longer there.
                   noDir = ids.size() == 1 && SameText(Trim(e.what()), "no dir");
                   return noDir;
                 });
  return ok || noDir;
}

bool TMyWeb::deleteFolder(int64_t id) {
  return Done("deleteFolder", [&](W& w, S& a0, S& a1) { w.deleteFolder(a0, a1, id); });
}

bool TMyWeb::deleteFolders(const std::vector<int64_t>& ids) {
  return Done("deleteFolders", [&](W& w, S& a0, S& a1) { w.deleteFolders(a0, a1, ids); });
}

int64_t TMyWeb::createNewFolder(int64_t parentId, const std::string& name) {
  return Op<int64_t>("createNewFolder", -1,
                     [&](W& w, S& a0, S& a1) { return w.createNewFolder(a0, a1, parentId, name); },
                     [&](const std::exception& e) -> bool {
                       if (Contains(e.what(), "Max folders count reached")) throw TFoldersLimitException();
                       return false;
                     });
}

bool TMyWeb::renameFile(int64_t id, const std::string& newName) {
  return Op<int64_t>("renameFile", -1, [&](W& w, S& a0, S& a1) { return w.renameFile(a0, a1, id, newName); }) == id;
}

bool TMyWeb::renameFolder(int64_t id, const std::string& newName) {
  return Op<int64_t>("renameFolder", -1,
                     [&](W& w, S& a0, S& a1) { return w.renameFolder(a0, a1, id, newName); }) == id;
}

std::string TMyWeb::renameFileEx(int64_t id, const std::string& newName) {
  return Op<std::string>("renameFileEx", "", [&](W& w, S& a0, S& a1) { return w.renameFileEx(a0, a1, id, newName); });
}

std::string TMyWeb::renameFolderEx(int64_t id, const std::string& newName) {
  return Op<std::string>("renameFolderEx", "",
                         [&](W& w, S& a0, S& a1) { return w.renameFolderEx(a0, a1, id, newName); });
}

std::string TMyWeb::renameEx(int64_t id, const std::string& newName, bool isFile) {
  return isFile ? renameFileEx(id, newName) : renameFolderEx(id, newName);
}

std::string TMyWeb::pasteFilesDirs(int64_t targetId, bool flag, const std::vector<int64_t>& fileIds,
                                   const std::vector<int64_t>& folderIds) {
  return Op<std::string>("pasteFilesDirs", "", [&](W& w, S& a0, S& a1) {
    return w.pasteFilesDirs(a0, a1, targetId, flag, fileIds, folderIds);
  });
}

std::unique_ptr<TMyItem> TMyWeb::getRoot() {
  return Op<std::unique_ptr<TMyItem>>("getRoot", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getRoot(a0, a1);
    return ConvertToMyItem(reply.get());
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getAllFolders() {
  return Op<std::unique_ptr<TMyList<TMyItem>>>("getAllFolders", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getAllFolders(a0, a1);
    return ResponseToMyItems(reply);
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getItems(int64_t folderId) {
  bool last = false;
  auto r = Op<std::unique_ptr<TMyList<TMyItem>>>(
      "getItems", nullptr,
      [&](W& w, S& a0, S& a1) {
        auto reply = w.getItems(a0, a1, folderId);
        return ResponseToMyItems(reply);
      },
      [&](const std::exception& e) {
        // A folder that is gone or closed to us stays so: no more attempts.
        const std::string m = e.what();
        last = Contains(m, "NoSuchDirException") || Contains(m, "SecurityException") ||
               Contains(m, "Permission denied");
        if (last) TLog::AddException("TMyWebJax.getItems(dirID=" + std::to_string(folderId) + ")", &e);
        return last;
      });
  return r;
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getSharedDirItems(int64_t folderId, const std::string& a,
                                                            const std::string& b) {
  return Op<std::unique_ptr<TMyList<TMyItem>>>("getSharedDirItems", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getSharedDirItems(a0, a1, folderId, a, b);
    return ResponseToMyItems(reply);
  });
}

int32_t TMyWeb::checkSharedDirAccess(int64_t folderId, const std::string& a, const std::string& b) {
  return Op<int32_t>("checkSharedDirAccess", 0,
                     [&](W& w, S& a0, S& a1) { return w.checkSharedDirAccess(a0, a1, folderId, a, b); });
}

std::string TMyWeb::getFileDownloadLink(int64_t id) {
  return Op<std::string>("getFileDownloadLink", "", [&](W& w, S& a0, S& a1) { return w.getFileDownloadLink(a0, a1, id); });
}

std::string TMyWeb::getDirectLink(const std::string& url) {
  return Op<std::string>("getDirectLink", "", [&](W& w, S& a0, S& a1) { return w.getDirectLink(a0, a1, url); });
}

int64_t TMyWeb::getSpaceLimit() {
  return Op<int64_t>("getSpaceLimit", -1, [&](W& w, S& a0, S& a1) { return w.getSpaceLimit(a0, a1); });
}

int64_t TMyWeb::getFreeSpace() {
  return Op<int64_t>("getFreeSpace", -1, [&](W& w, S& a0, S& a1) { return w.getFreeSpace(a0, a1); });
}

int64_t TMyWeb::getMaxFileSize() {
  return Op<int64_t>("getMaxFileSize", -1, [&](W& w, S& a0, S& a1) { return w.getMaxFileSize(a0, a1); });
}

int64_t TMyWeb::getNewFileDataCenter() {
  return Op<int64_t>("getNewFileDataCenter", -1,
                     [&](W& w, S& a0, S& a1) { return static_cast<int64_t>(w.getNewFileDataCenter(a0, a1)); });
}

std::string TMyWeb::getUploadFormUrl(int32_t number, const std::string& text) {
  return Op<std::string>("getUploadFormUrl", "", [&](W& w, S&, S&) { return w.getUploadFormUrl(number, text); });
}

std::string TMyWeb::createUploadSessionKey(int64_t fileId) {
  return Op<std::string>("createUploadSessionKey", "",
                         [&](W& w, S& a0, S& a1) { return w.createUploadSessionKey(a0, a1, fileId); });
}

int64_t TMyWeb::uploadStartFile(int64_t folderId, const std::string& name, int64_t size) {
  return Op<int64_t>("uploadStartFile", -1,
                     [&](W& w, S& a0, S& a1) { return w.uploadStartFile(a0, a1, folderId, name, size); });
}

int64_t TMyWeb::uploadStartFileUpdate(int64_t fileId, const std::string& name, int64_t size) {
  return Op<int64_t>(
      "uploadStartFileUpdate", -1,
      [&](W& w, S& a0, S& a1) { return w.uploadStartFileUpdate(a0, a1, fileId, name, size); },
      [&](const std::exception& e) {
        if (!Contains(e.what(), "500 Internal Server Error")) return false;
        TLog::AddException("TMyWebJax.uploadStartFileUpdate", &e);
        return true;
      });
}

bool TMyWeb::uploadStartedFileExists(int64_t fileId) {
  return Op<bool>("uploadStartedFileExists", false,
                  [&](W& w, S& a0, S& a1) { return w.uploadStartedFileExists(a0, a1, fileId); });
}

std::string TMyWeb::uploadFinishFile(int64_t fileId, const std::string& serverAddr, const std::string& md5) {
  if (wsdlType != wtJax) return "";
  if (serverAddr.find("://") != std::string::npos) {
    // The upload server's scheme and host with the path of our own address.
    const std::string own = myWebJax->ApiAddr();
    size_t sep = own.find("://");
    size_t slash = own.find('/', sep == std::string::npos ? 0 : sep + 3);
    std::string path = slash == std::string::npos ? std::string() : own.substr(slash);
    std::string host = serverAddr;
    size_t hs = host.find('/', host.find("://") + 3);
    if (hs != std::string::npos) host.erase(hs);
    TMyWebJax server;
    server.GetDesktopApp(host + path);
    return server.Call<std::string>("uploadFinishFile", FrameOptionsFor("uploadFinishFile"),
                                    "Cannot execute uploadFinishFile",
                                    [&](W& w, S& a0, S& a1) { return w.uploadFinishFile(a0, a1, fileId, md5); });
  }
  return Op<std::string>("uploadFinishFile", "Cannot execute uploadFinishFile",
                         [&](W& w, S& a0, S& a1) { return w.uploadFinishFile(a0, a1, fileId, md5); });
}

bool TMyWeb::uploadCancelFile(int64_t fileId) {
  bool known = true;
  bool ok = Done("uploadCancelFile", [&](W& w, S& a0, S& a1) { w.uploadCancelFile(a0, a1, fileId); },
                 [&](const std::exception& e) {
                   const std::string m = e.what();
                   if (Contains(m, "java.lang.reflect.UndeclaredThrowableException") ||
                       Contains(m, "500 Internal Server Error"))
                     return true;
                   if (Contains(m, "uploadCancelFile no file") || Contains(m, "uploadCancelFile notUserFileOwner")) {
                     TLog::AddException("TMyWebJax.uploadCancelFile", &e);
                     known = false;
                     return true;
                   }
                   return false;
                 });
  return ok && known;
}

bool TMyWeb::verifyEmail() {
  return Op<bool>("verifyEmail", false, [&](W& w, S& a0, S& a1) -> bool {
    auto reply = w.verifyEmail(a0, a1);
    if (reply && !reply->success) throw TMyException(reply->errorMessage.value_or(""));
    return reply != nullptr;
  });
}

// ---- items, sharing and history

std::unique_ptr<TMyItem> TMyWeb::getItemInfo(int64_t id, bool isFile, bool& failed) {
  failed = false;
  if (id <= 0 || wsdlType != wtJax) return nullptr;
  TFrameOptions o = FrameOptionsFor("getItemInfo");
  o.Final = TFinalFailure::ffQuiet;
  bool notFound = false;
  std::unique_ptr<TMyItem> item;
  auto r = myWebJax->Execute(
      "getItemInfo", o,
      [&](W& w, S& a0, S& a1) {
        auto reply = w.getItemInfo(a0, a1, id, !isFile);
        item = ConvertToMyItem(reply.get());
      },
      [&](const std::exception& e) {
        notFound = std::string(e.what()) == "File not found";
        return notFound;
      });
  if (r == TMyWebJax::frFailed && !notFound && !item) {
    // A final service fault ends quietly without the flag; only exhausted
    // attempts set it.
    failed = true;
    TLog::AddText("Cannot execute getItemInfo");
  }
  return item;
}

std::unique_ptr<TFolderProperties> TMyWeb::getFolderSharingProperties(int64_t folderId) {
  return Op<std::unique_ptr<TFolderProperties>>("getFolderSharingProperties", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getFolderSharingProperties(a0, a1, folderId);
    return ResponseToMyProperties(reply);
  });
}

void TMyWeb::setFolderSharingProperties(int64_t folderId, const TFolderProperties& props, std::string& error) {
  error.clear();
  if (wsdlType != wtJax) return;
  std::string reply;
  std::string fault;
  auto sent = ConvertFromMyProperties(props);
  auto r = myWebJax->Execute(
      "setFolderSharingProperties", FrameOptionsFor("setFolderSharingProperties"),
      [&](W& w, S& a0, S& a1) { reply = w.setFolderSharingProperties(a0, a1, folderId, *sent); },
      [&](const std::exception& e) {
        fault = e.what();
        return false;
      });
  if (r == TMyWebJax::frFailed) error = fault.empty() ? Translation()->Errors.Execute + " setFolderSharingProperties" : fault;
}

uint8_t TMyWeb::getInvitePermission(int64_t folderId) {
  if (wsdlType != wtJax) return 255;
  uint8_t result = 255;
  myWebJax->Execute(
      "getInvitePermission", FrameOptionsFor("getInvitePermission"),
      [&](W& w, S& a0, S& a1) {
        const std::string reply = w.getInvitePermission(a0, a1, folderId);
        if (SameText(reply, "read")) result = 0;
        else if (SameText(reply, "write")) result = 1;
      },
      [&](const std::exception& e) {
        if (Contains(e.what(), "Access denied")) result = 2;
        return false;
      });
  return result;
}

void TMyWeb::getFilePropertiesInfo(int64_t fileId, RFilePropertiesInfo& info) {
  info.fileID = -1;
  if (wsdlType != wtJax) return;
  myWebJax->Execute(
      "getFilePropertiesInfo", FrameOptionsFor("getFilePropertiesInfo"),
      [&](W& w, S& a0, S& a1) {
        auto reply = w.getFilePropertiesInfo(a0, a1, fileId);
        if (reply) ConvertToMyFilePropertiesInfo(*reply, info);
      },
      [&](const std::exception& e) {
        if (Contains(e.what(), "Access denied")) info.fileID = -99999;
        return false;
      });
}

bool TMyWeb::IsVerified(bool& verified) {
  if (wsdlType != wtJax) {
    verified = true;
    return true;
  }
  verified = Op<bool>("isVerified", false, [&](W& w, S& a0, S& a1) { return w.isVerified(a0, a1); });
  return verified;
}

int64_t TMyWeb::getHistoryLastIdSoap(int64_t folderId) {
  if (folderId <= 0) return -1;
  return Op<int64_t>("getHistoryLastId", -1, [&](W& w, S& a0, S& a1) { return w.getHistoryLastId(a0, a1, folderId); });
}

int64_t TMyWeb::getHistoryLastId(int64_t folderId) {
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  int64_t id = getHistoryLastIdEx(folderId);
  if (id == -1 && wsdlType == wtJax) id = getHistoryLastIdSoap(folderId);
  return id;
}

// ---- plain HTTP requests

std::string TMyWeb::getDirectLinkEx(const std::string& url) {
  return PlainAttempts<std::string>("TMyWeb.getDirectLinkEx", "", [&](std::string& result, bool& fromPreCheck) {
    auto http = PlainClient();
    std::lock_guard<std::recursive_mutex> g(csMyWeb);
    const std::string base = PlainBase(DefaultAPIHost);
    fromPreCheck = true;
    CheckAllConnectionFlags(1, base, true, true, false);
    fromPreCheck = false;
    TDesktop* d = DesktopOrNull();
    const std::string address = CheckServiceSSL(base + "/downloadhelper/flink", d ? d->AllowSSLFromAPI : true);
    // The credentials travel in the body, never in the address, and only
    // over https unless the service is on this machine.
    if (!IsLoopbackURL(address) && address.rfind("https://", 0) != 0)
      throw TConnectException("Refused to send credentials over plain http");
    const RServiceCredentials c = CurrentCredentials();
    const std::string reply = http->Post(address, "login=" + FormEscape(c.Login) + "&password=" +
                                                      FormEscape(c.Password) + "&url=" + FormEscape(url));
    TReloginType kind;
    if (GetReloginType(reply, kind)) {
      OnNeedReLogin(kind);
      return true;
    }
    pugi::xml_document doc;
    if (doc.load_string(reply.c_str())) {
      pugi::xml_node root = doc.document_element();
      if (std::string(root.name()) == "response") result = root.child("url").text().as_string();
    }
    return true;
  });
}

int64_t TMyWeb::getHistoryLastIdEx(int64_t folderId) {
  return PlainAttempts<int64_t>("TMyWeb.getHistoryLastIdEx", -1, [&](int64_t& result, bool& fromPreCheck) {
    CheckStopProcess(true, false);
    auto http = PlainClient();
    TDesktop& d = Desktop();
    const RServiceCredentials c = CurrentCredentials();
    const std::string body = "login=" + FormEscape(BuildIdentityArg(c, d.volumeSNMD5)) +
                             "&password=" + FormEscape(BuildPasswordArg(c, d.signUpParam));
    std::lock_guard<std::recursive_mutex> g(csMyWeb);
    const std::string base = PlainBase(DefaultHistoryHost);
    fromPreCheck = true;
    CheckAllConnectionFlags(1, base, true, true, false);
    fromPreCheck = false;
    const std::string address =
        CheckServiceSSL(base + "/rest/history/" + std::to_string(folderId) + "/lastId", d.AllowSSLFromAPI);
    std::string reply;
    try {
      reply = http->Post(address, body);
    } catch (const std::exception& e) {
      TLog::AddException("TMyWeb.getHistoryLastIdEx->Post", &e);
      throw;
    }
    CheckStopProcess(true, false);
    int64_t id;
    TReloginType kind;
    if (ParseInt64(reply, id))
      result = id;
    else if (GetReloginType(reply, kind))
      OnNeedReLogin(kind);
    return true;
  });
}

// ---- pool

TMyWebPool::TMyWebPool(int32_t count) : FCap(std::max(1, count - 5)) {}

TMyWebPool::~TMyWebPool() = default;

int32_t TMyWebPool::InUse() const {
  std::lock_guard<std::mutex> g(FLock);
  return FInUse;
}

int32_t TMyWebPool::Made() const {
  std::lock_guard<std::mutex> g(FLock);
  return FMade;
}

IMyWeb TMyWebPool::GetMyWeb() {
  std::unique_ptr<TMyWeb> web;
  {
    std::unique_lock<std::mutex> g(FLock);
    while (FInUse >= FCap) {
      TLog::AddText("Need grow MyWeb pool!");
      FReturned.wait_for(g, std::chrono::milliseconds(100));
      g.unlock();
      CheckStopProcess(true, false);
      g.lock();
    }
    ++FInUse;
    if (!FPool.empty()) {
      web = std::move(FPool.back());
      FPool.pop_back();
    }
  }
  try {
    if (!web) {
      TDesktop* d = DesktopOrNull();
      web = std::make_unique<TMyWeb>(d ? d->wsdlType : wtJax);
      web->GetDesktopApp(StateApiAddr());
      std::lock_guard<std::mutex> g(FLock);
      ++FMade;
    }
    UpdateOptions(*web);
  } catch (...) {
    std::lock_guard<std::mutex> g(FLock);
    --FInUse;
    FReturned.notify_one();
    throw;
  }
  std::weak_ptr<TMyWebPool> pool = weak_from_this();
  return IMyWeb(web.release(), [pool](TMyWeb* w) {
    if (auto p = pool.lock())
      p->ReleaseMyWeb(w);
    else
      delete w;
  });
}

void TMyWebPool::ReleaseMyWeb(TMyWeb* web) {
  std::lock_guard<std::mutex> g(FLock);
  FPool.emplace_back(web);
  --FInUse;
  FReturned.notify_one();
}

void UpdateOptions(TMyWeb& web) {
  std::shared_ptr<THTTPRIO> rio = web.HTTPRIO();
  if (!rio) return;
  const std::string addr = StateApiAddr();
  if (web.WsdlType() == wtJax && !addr.empty()) web.GetDesktopApp(addr);
  const TProxySettings proxy = CurrentProxy();
  if (proxy.UseProxy && !proxy.Server.empty()) {
    rio->HTTPWebNode.Proxy = proxy.Server + ":" + std::to_string(proxy.Port);
    rio->HTTPWebNode.UserName = proxy.Authenticate ? proxy.User : "";
    rio->HTTPWebNode.Password = proxy.Authenticate ? proxy.Password : "";
  } else {
    rio->HTTPWebNode = {};
  }
}

void InitMyWebPool(int32_t count) {
  {
    std::lock_guard<std::mutex> g(GPoolLock);
    GPool = std::make_shared<TMyWebPool>(count);
  }
  ModelServices().CommonMyWeb = []() -> std::shared_ptr<IMyItemWeb> {
    IMyWeb web = CommonMyWeb();
    if (!web) return nullptr;
    return std::make_shared<TPooledItemWeb>(std::move(web));
  };
}

void DoneMyWebPool() {
  std::lock_guard<std::mutex> g(GPoolLock);
  GPool.reset();
  ModelServices().CommonMyWeb = nullptr;
}

void ResetMyWebPool() {}

IMyWeb CommonMyWeb() {
  CheckStopProcess(true, false);
  std::shared_ptr<TMyWebPool> pool;
  {
    std::lock_guard<std::mutex> g(GPoolLock);
    pool = GPool;
  }
  return pool ? pool->GetMyWeb() : nullptr;
}

std::unique_ptr<TMyWeb> CreateMyWeb(bool) {
  TDesktop* d = DesktopOrNull();
  auto web = std::make_unique<TMyWeb>(d ? d->wsdlType : wtJax);
  web->GetDesktopApp(StateApiAddr());
  return web;
}
