/*
 * Offers the service's operations as methods of a client, and a bounded pool that lends such
 * clients to threads. Most methods hand a lambda with the actual proxy call to TMyWebJax through
 * Op, Done, Text or Flag, which differ in how they turn the outcome into a return value and give
 * their default when wsdlType is not wtJax. A few requests go as plain HTTP posts through
 * PlainAttempts. CommonMyWeb borrows a client from GPool, UpdateOptions gives it the current
 * address and proxy on each loan, and the deleter of the returned pointer brings it back.
 * InitMyWebPool has to run first; without a pool CommonMyWeb returns null.
 */
#include "service/uMyWeb.h"

#include <algorithm>
#include <chrono>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "service/soap/uSoapTypes.h"
#include "platform/MainThread.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebConvert.h"
#include "service/uServerSettings.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"

#include <pugixml.hpp>

namespace {

// Records a limit the service reported in the account's limit state.
void ReportLimit(IAccountCalls::TLimitKind kind, int64_t folderId = 0) {
  // Without an account object the report is dropped. The folder id matters for the limit of files
  // in one folder; the other reports in this code leave it at 0.
  if (IAccountCalls* account = ModelServices().Account) account->ReportLimit(kind, folderId);
}

// The match is case-sensitive, so the fault texts passed in must be spelled as the service writes
// them.
bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Serialises the making and freeing of SOAP proxy objects.
std::mutex& CreationLock() {
  // Created on first use, so it is ready whatever the order in which other static objects are
  // initialised.
  static std::mutex m;
  return m;
}

std::string StateApiAddr() {
  TDesktop* d = DesktopOrNull();
  // Empty when there is no program state yet; UpdateOptions takes that as "keep the address the
  // client has".
  return d ? CheckServiceSSL(d->apiAddr, d->AllowSSLFromAPI) : std::string();
}

std::mutex GPoolLock;
// Shared, so that a thread still waiting in GetMyWeb keeps the pool alive after DoneMyWebPool has
// let go of it.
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
  // A borrowed client: it is out of the pool for as long as this object lives and goes back when
  // the object is destroyed.
  IMyWeb FWeb;
};

// The base of the plain requests: the state's service host when it is set
// and not the built-in one, otherwise the given default.
std::string PlainBase(const std::string& defaultBase) {
  TDesktop* d = DesktopOrNull();
  std::string base;
  if (d && !d->Server.empty() && d->Server != DefaultAPIHost) {
    base = d->Server.find("://") == std::string::npos ? "http://" + d->Server : d->Server;
    // The port of "host.txt" comes on a line of its own.
    if (!d->Port.empty() && base.find_first_of(":/", base.find("://") + 3) == std::string::npos)
      base += ":" + d->Port;
  } else
    base = defaultBase.find("://") == std::string::npos ? "http://" + defaultBase : defaultBase;
  // Callers append paths that start with a slash, so one at the end would be doubled.
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::unique_ptr<TIdHTTPEx> PlainClient() {
  // A new client serves one attempt of a plain request and is then dropped, which is why it asks
  // the server to close the connection instead of keeping it alive.
  auto http = std::make_unique<TIdHTTPEx>();
  http->ApplyProxy(CurrentProxy());
  http->Request.Connection = "close";
  http->Request.ContentType = "application/x-www-form-urlencoded";
  return http;
}

std::string FormEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, so every byte of a UTF-8 character is escaped by itself. "a b&c" becomes
  // "a%20b%26c"; without this a "&" or "=" in a password would start a new form field.
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half of the byte comes first: 0x26 gives the digits 2 and 6.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool ParseInt64(const std::string& text, int64_t& out) {
  // Accepts only a whole number with an optional minus sign. The digit check is needed because
  // stoll would read "12abc" as 12, and an error text from the service could pass for an id. The
  // output is written only on success.
  std::string s = Trim(text);
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!isdigit(static_cast<unsigned char>(s[k]))) return false;
  // Digits alone do not prove the range: a number too large for 64 bits makes stoll throw, and the
  // text then counts as not a number.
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
  // Holds what the attempt has found so far. An attempt that returns normally ends the loop,
  // whatever it found; only an exception leads to another one.
  R result = def;
  for (int32_t n = 1; n <= 5; ++n) {
    bool fromPreCheck = false;
    try {
      if (attempt(result, fromPreCheck)) return result;
      return result;
    } catch (const TMyException&) {
      // This type and the next pass to the caller at once, with no log entry here and no further
      // attempt.
      throw;
    } catch (const TEmptyException&) {
      throw;
    } catch (std::exception& e) {
      TLog::AddException(place, &e);
      // A final fault would come again on a repeat, so the default is returned, not a result the
      // attempt may have half filled.
      if (CheckAPIException(e) == TFaultClass::fcFinal) return def;
      // A failed connection check is not repeated, since the attempt set fromPreCheck before it.
      // Otherwise the fifth failure ends the series with an exception, not with the default.
      if (fromPreCheck || n == 5) throw TExecuteException(place);
      // The pause comes between attempts, so it is reached at most four times.
      TMyProc::MySleep(10000, 50, false);
    }
  }
  return result;
}

// Replaces the cached rows of the reply's items. All rows or none: a failure
// rolls the transaction back and passes on to the caller.
void ResponseToBase(accountItemArray& reply, bool isFolder) {
  // Conversion is finished before the database lock is taken, which keeps the time under the write
  // lock short.
  std::vector<std::unique_ptr<TMyItem>> items;
  std::vector<int64_t> ids;
  for (const auto& r : reply)
    if (auto item = ConvertToMyItem(r.get())) {
      // The id is noted even when the item itself is not kept, so an old row of a file that is
      // being uploaded again is removed and not left as if it were current.
      ids.push_back(item->id);
      // An upload not ended yet is not kept: the store has no place for the
      // flag, and read back the file would seem complete.
      if (!item->GetIncomplete()) items.push_back(std::move(item));
    }
  // Frees the reply before the database work. The array is used up from here on, so a caller
  // cannot store the same reply a second time.
  reply.clear();
  TSQLiteDB& db = DB();
  // Held until the function returns, so the deletion, the inserts and the end of the transaction
  // are covered by one lock.
  TLockGuard lock(DBQueryLock(), ltLockForWrite);
  db.BeginTransaction(tlHistoryItem);
  try {
    // The old rows go first, inside the transaction: if a later insert fails, cancelling brings
    // them back.
    db.DeleteItemsByIds(tlHistoryItem, ids, !isFolder);
    for (const auto& item : items)
      if (!db.AddItem(tlHistoryItem, *item)) throw TDBException("Cannot store item " + std::to_string(item->id));
  } catch (...) {
    db.CancelTransaction(tlHistoryItem);
    throw;
  }
  db.EndTransaction(tlHistoryItem);
}

}  // namespace

// ---- TMyWeb

TMyWeb::TMyWeb(TWSDLType variant) : wsdlType(variant) {
  {
    // The lock covers just the making of the proxy object and is released before the frame below
    // is made.
    std::lock_guard<std::mutex> g(CreationLock());
    FHTTPRIO = std::make_shared<THTTPRIOEx>();
  }
  // For any other variant the pointer stays null, which is why the methods test wsdlType before
  // they use it.
  if (wsdlType == wtJax) myWebJax = std::make_unique<TMyWebJax>();
}

TMyWeb::~TMyWeb() {
  // The empty lock scope below waits for a request that still runs under csMyWeb before anything
  // is freed. The try block keeps exceptions inside the destructor, where an escaping one would
  // end the program.
  try {
    { std::lock_guard<std::recursive_mutex> g(csMyWeb); }
    std::lock_guard<std::mutex> g(CreationLock());
    // The frame was pointed at the proxy by GetDesktopApp, so it is released before this client
    // gives up its own reference.
    myWebJax.reset();
    FHTTPRIO.reset();
  } catch (const std::exception& e) {
    TLog::AddException("TMyWeb.Destroy", &e);
  }
}

void TMyWeb::GetDesktopApp(const std::string& addr) {
  // Passes this client's own proxy along, so a new address re-targets that proxy. It may be called
  // again at any time between calls, as UpdateOptions does on every loan.
  if (wsdlType == wtJax && FHTTPRIO) myWebJax->GetDesktopApp(addr, FHTTPRIO);
}

template <class R, class F>
R TMyWeb::Op(TServiceOperation op, R def, F&& exchange, const TMyWebJax::TSpecific& specific) {
  // The default covers both "not asked" and "failed", so a caller cannot tell them apart. Methods
  // whose callers need the difference use Flag or Text instead. The operation's name serves both
  // as the label of the call and as the key to its frame options.
  if (wsdlType != wtJax) return def;
  return myWebJax->Call<R>(std::string(op.Name()), FrameOptionsFor(op), std::move(def), std::forward<F>(exchange),
                           specific);
}

bool TMyWeb::Done(TServiceOperation op,
                  const std::function<void(DesktopAppJax2&, const std::string&, const std::string&)>& exchange,
                  const TMyWebJax::TSpecific& specific) {
  if (wsdlType != wtJax) return false;
  const auto r = myWebJax->Execute(std::string(op.Name()), FrameOptionsFor(op), exchange, specific);
  // An empty reply counts as success, because the operations used with this method return no
  // value.
  return r == TMyWebJax::frOk || r == TMyWebJax::frEmptyReply;
}

using W = DesktopAppJax2;
using S = const std::string;

bool TMyWeb::deleteFile(int64_t id) {
  return Done("deleteFile", [&](W& w, S& a0, S& a1) { w.deleteFile(a0, a1, id); });
}

bool TMyWeb::deleteFiles(const std::vector<int64_t>& ids) {
  // Kept outside the handler, so the answer does not depend on which outcome the frame reports for
  // a fault that the handler has settled.
  bool noDir = false;
  bool ok = Done("deleteFiles", [&](W& w, S& a0, S& a1) { w.deleteFiles(a0, a1, ids); },
                 [&](const std::exception& e) {
                   // Already gone: the one folder asked for is no longer there.
                   noDir = ids.size() == 1 && SameText(Trim(e.what()), "no dir");
                   return noDir;
                 });
  // One missing folder counts as deleted. With two or more ids the same fault is a failure, since
  // it does not tell which of them was missing.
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
                       // Only this limit is turned into an exception; any other fault goes back to
                       // the frame and may end as -1. The limit is recorded first because the
                       // throw leaves the handler.
                       if (Contains(e.what(), "Max folders count reached")) {
                         ReportLimit(IAccountCalls::lkOverFolderCount);
                         throw TFoldersLimitException();
                       }
                       return false;
                     });
}

bool TMyWeb::renameFile(int64_t id, const std::string& newName) {
  // The service answers with the id of the renamed file, so anything but the id asked for is a
  // failure; the default -1 cannot match a real positive id.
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
  // Tells an empty text that the service sent from the empty default of a call that never got an
  // answer.
  bool answered = false;
  std::string fault;
  std::string text = Op<std::string>(
      "pasteFilesDirs", "",
      [&](W& w, S& a0, S& a1) {
        std::string r = w.pasteFilesDirs(a0, a1, targetId, flag, fileIds, folderIds);
        answered = true;
        return r;
      },
      [&](const std::exception& e) {
        // Each fault replaces the one before, so after several attempts the caller sees the latest
        // text.
        fault = e.what();
        return false;
      });
  // An empty text means "moved": a refusal must not read as one.
  if (!answered && text.empty()) return fault.empty() ? "pasteFilesDirs failed" : fault;
  return text;
}

std::unique_ptr<TMyItem> TMyWeb::getRoot() {
  return Op<std::unique_ptr<TMyItem>>("getRoot", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getRoot(a0, a1);
    return ConvertToMyItem(reply.get());
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getAllFolders() {
  return Op<std::unique_ptr<TMyList<TMyItem>>>("getAllFolders", nullptr, [&](W& w, S& a0, S& a1) {
    // The conversion runs inside the exchange, here and in the similar methods below, so an
    // exception from it goes through the frame just as one from the call does.
    auto reply = w.getAllFolders(a0, a1);
    return ResponseToMyItems(reply);
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getItems(int64_t folderId) {
  // For callers that need no reason; the fault text is dropped.
  std::string faultText;
  return getItems(folderId, faultText);
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getItems(int64_t folderId, std::string& faultText) {
  // The text is that of the latest fault and may remain although a later attempt succeeded. The
  // returned list, not the text, tells whether the call worked.
  faultText.clear();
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
        faultText = m;
        // A match in one of these three texts ends the attempts and is logged here with the folder
        // id, which the frame does not know.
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
  // The two strings from the frame are left unnamed because this operation takes no credentials;
  // the same form is used further down for other such operations.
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
        // Another computer's new version of the file is on its way: the
        // caller tries again later (a -1 would end its upload silently).
        if (Contains(e.what(), "File is being updated")) throw TUploadException(e.what());
        // This server error ends the attempts: it is logged, and the caller gets -1. Every other
        // fault is left to the frame's usual handling.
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
  // An address with a scheme names a separate upload server, and the call must go there. Without a
  // scheme the address is not used and the call goes to this client's own service address.
  if (serverAddr.find("://") != std::string::npos) {
    // The upload server's scheme and host with the path of our own address.
    const std::string own = myWebJax->ApiAddr();
    size_t sep = own.find("://");
    size_t slash = own.find('/', sep == std::string::npos ? 0 : sep + 3);
    std::string path = slash == std::string::npos ? std::string() : own.substr(slash);
    std::string host = serverAddr;
    size_t hs = host.find('/', host.find("://") + 3);
    if (hs != std::string::npos) host.erase(hs);
    // A separate frame for this one call, so this client's own proxy stays pointed at its normal
    // address.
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
  // Becomes false when the service does not know the file or says it belongs to someone else. The
  // method then returns false even if the frame regards the fault as settled.
  bool known = true;
  bool ok = Done("uploadCancelFile", [&](W& w, S& a0, S& a1) { w.uploadCancelFile(a0, a1, fileId); },
                 [&](const std::exception& e) {
                   const std::string m = e.what();
                   // These two server errors end the attempts but leave known as it is, so the
                   // result then depends on the outcome that Done reports.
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
    // A refusal arrives as an ordinary reply, so it is turned into an exception that carries the
    // service's text, or an empty text when there is none. A missing reply gives false.
    if (reply && !reply->success) throw TMyException(reply->errorMessage.value_or(""));
    return reply != nullptr;
  });
}

// ---- items, sharing and history

std::unique_ptr<TMyItem> TMyWeb::getItemInfo(int64_t id, bool isFile, bool& failed) {
  // For callers to whom a missing file and other empty answers are the same.
  bool notFound = false;
  return getItemInfo(id, isFile, failed, notFound);
}

std::unique_ptr<TMyItem> TMyWeb::getItemInfo(int64_t id, bool isFile, bool& failed, bool& notFound) {
  failed = false;
  notFound = false;
  // An id that cannot exist gives null with both flags false, without a request.
  if (id <= 0 || wsdlType != wtJax) return nullptr;
  std::unique_ptr<TMyItem> item;
  auto r = myWebJax->Execute(
      "getItemInfo", FrameOptionsFor("getItemInfo"),
      [&](W& w, S& a0, S& a1) {
        // The service asks whether the id is a folder, the opposite of isFile.
        auto reply = w.getItemInfo(a0, a1, id, !isFile);
        item = ConvertToMyItem(reply.get());
      },
      [&](const std::exception& e) {
        // The whole text has to match, unlike the partial matches elsewhere, so a longer message
        // that merely contains these words is still treated as an ordinary fault.
        notFound = std::string(e.what()) == "File not found";
        return notFound;
      });
  // Only exhausted attempts set the flag; a final fault or a missing item does not.
  failed = r == TMyWebJax::frFailed && !notFound;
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
  // Converted once, before the frame starts, so every attempt sends the same object; it outlives
  // the call because it belongs to this function.
  auto sent = ConvertFromMyProperties(props);
  auto r = myWebJax->Execute(
      "setFolderSharingProperties", FrameOptionsFor("setFolderSharingProperties"),
      [&](W& w, S& a0, S& a1) { reply = w.setFolderSharingProperties(a0, a1, folderId, *sent); },
      [&](const std::exception& e) {
        fault = e.what();
        return false;
      });
  // On success the reply itself is the error text, and an empty one means that the settings were
  // taken. A final fault gives its own text, and any other outcome gives the translated general
  // message.
  if (r == TMyWebJax::frOk) error = reply;
  else if (r == TMyWebJax::frFinalFault) error = fault;
  else error = Translation()->Errors.Execute + " setFolderSharingProperties";
}

uint8_t TMyWeb::getInvitePermission(int64_t folderId) {
  if (wsdlType != wtJax) return 255;
  // The result is 0 for read, 1 for write and 2 for access denied; 255 means that nothing usable
  // was learned, from a failure or from an unknown word.
  uint8_t result = 255;
  myWebJax->Execute(
      "getInvitePermission", FrameOptionsFor("getInvitePermission"),
      [&](W& w, S& a0, S& a1) {
        const std::string reply = w.getInvitePermission(a0, a1, folderId);
        if (SameText(reply, "read")) result = 0;
        else if (SameText(reply, "write")) result = 1;
      },
      [&](const std::exception& e) {
        // Only notes the meaning of the fault. Returning false leaves the decision about further
        // attempts to the frame, and a later good reply replaces the 2.
        if (Contains(e.what(), "Access denied")) result = 2;
        return false;
      });
  return result;
}

void TMyWeb::getFilePropertiesInfo(int64_t fileId, RFilePropertiesInfo& info) {
  // Marks the record as not filled before anything can fail; the other fields stay as the caller
  // left them. Access denied is reported by the separate value -99999 below.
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
    // Other variants have no such question to ask, so the account counts as verified there.
    verified = true;
    return true;
  }
  // A failed call reads as "not verified", and the return value always equals the flag here.
  verified = Op<bool>("isVerified", false, [&](W& w, S& a0, S& a1) { return w.isVerified(a0, a1); });
  return verified;
}

int64_t TMyWeb::getHistoryLastIdSoap(int64_t folderId) {
  // Answers -1 without a request, the same value a failed call gives.
  if (folderId <= 0) return -1;
  return Op<int64_t>("getHistoryLastId", -1, [&](W& w, S& a0, S& a1) { return w.getHistoryLastId(a0, a1, folderId); });
}

int64_t TMyWeb::getHistoryLastId(int64_t folderId) {
  // The mutex is recursive because getHistoryLastIdEx locks it again on the same thread.
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  int64_t id = getHistoryLastIdEx(folderId);
  // The plain request is tried first, and SOAP is the fallback when it gives no id. If the plain
  // request runs out of attempts it throws, and the fallback is then not reached.
  if (id == -1 && wsdlType == wtJax) id = getHistoryLastIdSoap(folderId);
  return id;
}

// ---- plain HTTP requests

std::string TMyWeb::getDirectLinkEx(const std::string& url) {
  return PlainAttempts<std::string>("TMyWeb.getDirectLinkEx", "", [&](std::string& result, bool& fromPreCheck) {
    auto http = PlainClient();
    std::lock_guard<std::recursive_mutex> g(csMyWeb);
    const std::string base = PlainBase(DefaultAPIHost);
    // Set just around the connection check, so that PlainAttempts can tell a failure there, which
    // is not repeated, from a failure of the post, which is.
    fromPreCheck = true;
    CheckAllConnectionFlags(1, base, true, true, false);
    fromPreCheck = false;
    TDesktop* d = DesktopOrNull();
    // Without program state SSL is taken as allowed, which is the stricter choice for a request
    // that carries credentials.
    const std::string address = CheckServiceSSL(base + "/downloadhelper/flink", d ? d->AllowSSLFromAPI : true);
    // The credentials travel in the body, never in the address, and only
    // over https unless the service is on this machine.
    if (!IsLoopbackURL(address) && address.rfind("https://", 0) != 0)
      throw TConnectException("Refused to send credentials over plain http");
    RServiceCredentials c;
    std::string reply;
    TReloginType kind = rlNone;
    // Asked again once when the credentials changed while it ran.
    for (int32_t sent = 0; sent < 2; ++sent) {
      // Read again for each send; the same copy is compared afterwards to see whether the
      // credentials changed meanwhile.
      c = CurrentCredentials();
      reply = http->Post(address, "login=" + FormEscape(c.Login) + "&password=" + FormEscape(c.Password) +
                                      "&url=" + FormEscape(url));
      // Stops as soon as the reply is not a demand to sign in again. It also stops when the
      // credentials are still the same, because sending them again would bring the same demand.
      if (!GetReloginType(reply, kind) || !CredentialsChangedSince(c)) break;
    }
    if (kind != rlNone) {
      // The demand is passed on and the attempt ends normally, so the caller gets the empty
      // default and no further post is made.
      OnNeedReLogin(kind);
      return true;
    }
    pugi::xml_document doc;
    // Text that is not XML, or a root element other than "response", leaves the result empty; a
    // missing "url" element also reads as empty text.
    if (doc.load_string(reply.c_str())) {
      pugi::xml_node root = doc.document_element();
      if (std::string(root.name()) == "response") result = root.child("url").text().as_string();
    }
    return true;
  });
}

int64_t TMyWeb::getHistoryLastIdEx(int64_t folderId) {
  return PlainAttempts<int64_t>("TMyWeb.getHistoryLastIdEx", -1, [&](int64_t& result, bool& fromPreCheck) {
    // Inside the attempt, so a stop request is noticed before each new try and not only at the
    // start.
    CheckStopProcess(true, false);
    auto http = PlainClient();
    TDesktop& d = Desktop();
    std::lock_guard<std::recursive_mutex> g(csMyWeb);
    const std::string base = PlainBase(DefaultHistoryHost);
    fromPreCheck = true;
    CheckAllConnectionFlags(1, base, true, true, false);
    fromPreCheck = false;
    const std::string address =
        CheckServiceSSL(base + "/rest/history/" + std::to_string(folderId) + "/lastId", d.AllowSSLFromAPI);
    std::string reply;
    int64_t id;
    TReloginType kind = rlNone;
    // Asked again once when the credentials changed while it ran.
    for (int32_t sent = 0; sent < 2; ++sent) {
      const RServiceCredentials c = CurrentCredentials();
      // Both form fields come from the same snapshot of the credentials, so login and password
      // always belong together even if the user signs in again meanwhile.
      const std::string body = "login=" + FormEscape(BuildIdentityArg(c, d.volumeSNMD5)) +
                               "&password=" + FormEscape(BuildPasswordArg(c, d.signUpParam));
      try {
        reply = http->Post(address, body);
      } catch (const std::exception& e) {
        // Logged with the step that failed, then passed on for PlainAttempts to judge whether
        // another attempt is worth making.
        TLog::AddException("TMyWeb.getHistoryLastIdEx->Post", &e);
        throw;
      }
      CheckStopProcess(true, false);
      // A number ends the loop, and so does a reply that asks for no new sign-in. A demand to sign
      // in is followed by a second send only when the credentials have changed since the first.
      if (ParseInt64(reply, id) || !GetReloginType(reply, kind) || !CredentialsChangedSince(c)) break;
    }
    // The number is tested first, so a valid id is never taken for a sign-in demand. A reply that
    // is neither leaves the default of -1.
    if (ParseInt64(reply, id))
      result = id;
    else if (GetReloginType(reply, kind))
      OnNeedReLogin(kind);
    return true;
  });
}

// ---- pool

TMyWebPool::TMyWebPool(int32_t count) : FCap(std::max(1, count - 5)) {}

// Idle clients are freed with the pool. Clients still on loan are not: their deleter finds the
// pool gone and deletes them itself.
TMyWebPool::~TMyWebPool() = default;

int32_t TMyWebPool::InUse() const {
  std::lock_guard<std::mutex> g(FLock);
  return FInUse;
}

int32_t TMyWebPool::Made() const {
  // Counts the clients ever made here, which shows how often a loan could not be served from the
  // idle ones.
  std::lock_guard<std::mutex> g(FLock);
  return FMade;
}

IMyWeb TMyWebPool::GetMyWeb() {
  // The borrower's id is kept for the deleter, since the client may be released on another thread
  // and the hold must be taken off the thread that borrowed it. The cap is the constructor's count
  // less 5 but at least 1: a count of 20 allows 15 loans, a count of 3 allows one.
  const std::thread::id self = std::this_thread::get_id();
  std::unique_ptr<TMyWeb> web;
  {
    std::unique_lock<std::mutex> g(FLock);
    // A thread that already holds a client never waits for another: the
    // call nested in its work would otherwise wait on clients held by
    // threads doing the same, and the pool would stay empty for good.
    while (FInUse >= FCap && FHeld.find(self) == FHeld.end()) {
      TLog::AddText("Need grow MyWeb pool!");
      // Waits at most 100 ms, so a thread that finds no free client still looks for a stop request
      // regularly.
      FReturned.wait_for(g, std::chrono::milliseconds(100));
      // The stop check runs without the lock, so other threads can return clients meanwhile. If it
      // throws, nothing has been counted yet and nothing needs undoing.
      g.unlock();
      CheckStopProcess(true, false);
      g.lock();
    }
    // The place is counted under the same lock as the test above, before a client exists;
    // otherwise several threads could pass the test together. A nested loan may take the count
    // above the cap.
    ++FInUse;
    ++FHeld[self];
    if (!FPool.empty()) {
      // The client returned last is lent first, so its kept-alive connection is the one most
      // likely to be still open.
      web = std::move(FPool.back());
      FPool.pop_back();
    }
  }
  // Making a client and setting its options happen outside the lock, so other threads are not held
  // up by them.
  try {
    if (!web) {
      TDesktop* d = DesktopOrNull();
      web = std::make_unique<TMyWeb>(d ? d->wsdlType : wtJax);
      // Sets the address for a client that has just been made; a reused one gets its address from
      // UpdateOptions below.
      web->GetDesktopApp(StateApiAddr());
      std::lock_guard<std::mutex> g(FLock);
      ++FMade;
    }
    UpdateOptions(*web);
  } catch (...) {
    std::lock_guard<std::mutex> g(FLock);
    // Gives back the place and the hold taken above; without this each failure would shrink the
    // pool for good. The client itself is freed by its unique_ptr, and one waiter is woken for the
    // one free place.
    Unhold(self);
    FReturned.notify_one();
    throw;
  }
  // A weak reference, so a client on loan does not keep a pool alive that DoneMyWebPool has
  // dropped. It requires the pool to be owned by a shared_ptr, as InitMyWebPool makes it.
  std::weak_ptr<TMyWebPool> pool = weak_from_this();
  return IMyWeb(web.release(), [pool, self](TMyWeb* w) {
    if (auto p = pool.lock())
      p->ReleaseMyWeb(w, self);
    else
      delete w;
  });
}

void TMyWebPool::Unhold(std::thread::id holder) {
  // The caller must hold FLock, as both callers do.
  --FInUse;
  auto it = FHeld.find(holder);
  // The entry has to go at zero, because GetMyWeb takes the mere presence of a thread in this map
  // as proof that it holds a client.
  if (it != FHeld.end() && --it->second <= 0) FHeld.erase(it);
}

void TMyWebPool::ReleaseMyWeb(TMyWeb* web, std::thread::id holder) {
  std::lock_guard<std::mutex> g(FLock);
  // The client goes back as it is; its address and proxy are brought up to date at the next loan,
  // not here.
  FPool.emplace_back(web);
  Unhold(holder);
  // Every waiting thread wakes and tests the condition again under the lock, so those that find no
  // free place simply wait on.
  FReturned.notify_all();
}

void UpdateOptions(TMyWeb& web) {
  std::shared_ptr<THTTPRIO> rio = web.HTTPRIO();
  if (!rio) return;
  const std::string addr = StateApiAddr();
  // An empty address would wipe a usable one, so the client then keeps the address it has.
  if (web.WsdlType() == wtJax && !addr.empty()) web.GetDesktopApp(addr);
  const TProxySettings proxy = CurrentProxy();
  if (proxy.UseProxy && !proxy.Server.empty()) {
    // The transport wants one text: server "proxy" with port 8080 gives "proxy:8080". Name and
    // password are emptied when authentication is off, so old ones do not stay on a reused client.
    rio->HTTPWebNode.Proxy = proxy.Server + ":" + std::to_string(proxy.Port);
    rio->HTTPWebNode.UserName = proxy.Authenticate ? proxy.User : "";
    rio->HTTPWebNode.Password = proxy.Authenticate ? proxy.Password : "";
  } else {
    // Clears all three fields, so a client used earlier through a proxy connects directly again.
    rio->HTTPWebNode = {};
  }
}

void InitMyWebPool(int32_t count) {
  {
    std::lock_guard<std::mutex> g(GPoolLock);
    // A second call replaces the pool; clients on loan from the old one are then deleted when they
    // are released.
    GPool = std::make_shared<TMyWebPool>(count);
  }
  ModelServices().CommonMyWeb = []() -> std::shared_ptr<IMyItemWeb> {
    // This is the free function below, not the entry of the same name that is being set here. A
    // missing pool gives a null client, which is passed on as null.
    IMyWeb web = CommonMyWeb();
    if (!web) return nullptr;
    return std::make_shared<TPooledItemWeb>(std::move(web));
  };
}

void DoneMyWebPool() {
  std::lock_guard<std::mutex> g(GPoolLock);
  // Threads that already took a copy of the pointer can finish their loan; the pool goes with the
  // last copy.
  GPool.reset();
  ModelServices().CommonMyWeb = nullptr;
}

void ResetMyWebPool() {}

IMyWeb CommonMyWeb() {
  CheckStopProcess(true, false);
  std::shared_ptr<TMyWebPool> pool;
  {
    std::lock_guard<std::mutex> g(GPoolLock);
    // Only the pointer is copied under the lock. GetMyWeb can wait long for a free client, and
    // with the lock held InitMyWebPool and DoneMyWebPool would wait as well.
    pool = GPool;
  }
  return pool ? pool->GetMyWeb() : nullptr;
}

std::unique_ptr<TMyWeb> CreateMyWeb(bool) {
  TDesktop* d = DesktopOrNull();
  // This client stands outside the pool: it does not count against the cap, and the caller owns
  // and frees it.
  auto web = std::make_unique<TMyWeb>(d ? d->wsdlType : wtJax);
  web->GetDesktopApp(StateApiAddr());
  return web;
}

// ---- shapes of results

std::string TMyWeb::Text(TServiceOperation op, std::string def, TFaultText mode,
                         const std::function<std::string(DesktopAppJax2&, const std::string&, const std::string&)>& exchange) {
  if (wsdlType != wtJax) return def;
  // The default is the result unless an exchange gets through and replaces it, or the fault text
  // is taken below.
  std::string result = std::move(def);
  std::string fault;
  auto r = myWebJax->Execute(
      std::string(op.Name()), FrameOptionsFor(op), [&](W& w, S& a0, S& a1) { result = exchange(w, a0, a1); },
      [&](const std::exception& e) {
        fault = e.what();
        return false;
      });
  // With ftMessage only a final fault gives its text, and exhausted attempts give the default.
  // With ftEach both give the text, and with ftNone neither does.
  if ((r == TMyWebJax::frFinalFault && mode != ftNone) || (r == TMyWebJax::frFailed && mode == ftEach))
    result = fault;
  return result;
}

template <class R, class F>
R TMyWeb::Flag(TServiceOperation op, R def, bool& isError, F&& exchange) {
  isError = false;
  if (wsdlType != wtJax) return def;
  R result = std::move(def);
  auto r = myWebJax->Execute(std::string(op.Name()), FrameOptionsFor(op),
                             [&](W& w, S& a0, S& a1) { result = exchange(w, a0, a1); });
  // Set only when the attempts ran out. A final fault gives the default with isError false,
  // because the service did answer.
  isError = r == TMyWebJax::frFailed;
  return result;
}

namespace {

template <class A>
std::unique_ptr<std::vector<RSharedInvite>> Invites(const A& reply) {
  // No invitations gives null, the same as a failed call, so callers have to treat null as
  // "nothing to show".
  if (reply.empty()) return nullptr;
  auto out = std::make_unique<std::vector<RSharedInvite>>();
  for (const auto& r : reply) {
    RSharedInvite i;
    ToMySharedInvite(r.get(), i);
    out->push_back(i);
  }
  return out;
}

}  // namespace

// ---- items, recycle bin, reports of finished work

std::unique_ptr<TMyItem> TMyWeb::getFileInfo(int64_t fileId, bool& isError) {
  return Flag<std::unique_ptr<TMyItem>>("getFileInfo", nullptr, isError, [&](W& w, S& a0, S& a1) {
    auto reply = w.getFileInfo(a0, a1, fileId);
    return ConvertToMyItem(reply.get());
  });
}

std::string TMyWeb::getPreviewLink(int64_t fileId) {
  return Op<std::string>("getPreviewLink", "", [&](W& w, S& a0, S& a1) { return w.getPreviewLink(a0, a1, fileId); });
}

std::string TMyWeb::decodeId(const std::string& encodedId) {
  return Op<std::string>("decodeId", "", [&](W& w, S& a0, S& a1) { return w.decodeId(a0, a1, encodedId); });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getRecycleBinItems(bool& isError) {
  return Flag<std::unique_ptr<TMyList<TMyItem>>>("getRecycleBinItems", nullptr, isError, [&](W& w, S& a0, S& a1) {
    auto reply = w.getRecycleBinItems(a0, a1);
    return ResponseToMyItems(reply);
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getFavorites(bool& isError) {
  return Flag<std::unique_ptr<TMyList<TMyItem>>>("getFavorites", nullptr, isError, [&](W& w, S& a0, S& a1) {
    auto reply = w.getFavorites(a0, a1);
    return ResponseToMyItems(reply);
  });
}

int64_t TMyWeb::addToFavorites(int64_t fileId) {
  if (wsdlType != wtJax) return 1;
  // The failure value is 1 here and in removeFromFavorites, where most calls that return an id use
  // -1.
  return Op<int64_t>("addToFavorites", 1, [&](W& w, S& a0, S& a1) { return w.addToFavorites(a0, a1, fileId); });
}

int64_t TMyWeb::removeFromFavorites(int64_t fileId) {
  return Op<int64_t>("removeFromFavorites", 1, [&](W& w, S& a0, S& a1) { return w.removeFromFavorites(a0, a1, fileId); });
}

int32_t TMyWeb::emptyRecycleBin(bool& isError) {
  return Flag<int32_t>("emptyRecycleBin", 0, isError, [&](W& w, S& a0, S& a1) { return w.emptyRecycleBin(a0, a1); });
}

bool TMyWeb::restoreFile(int64_t fileId) {
  // An id that is not positive is refused without a request; the methods that take a list pass
  // their ids on unchecked.
  if (fileId <= 0) return false;
  return Done("restoreFile", [&](W& w, S& a0, S& a1) { w.restoreFile(a0, a1, fileId); });
}

bool TMyWeb::restoreFiles(const std::vector<int64_t>& ids) {
  return Done("restoreFiles", [&](W& w, S& a0, S& a1) { w.restoreFiles(a0, a1, ids); });
}

bool TMyWeb::deleteFileFinal(int64_t fileId) {
  return Done("deleteFileFinal", [&](W& w, S& a0, S& a1) { w.deleteFileFinal(a0, a1, fileId); });
}

bool TMyWeb::deleteFolderFinal(int64_t folderId) {
  return Done("deleteFolderFinal", [&](W& w, S& a0, S& a1) { w.deleteFolderFinal(a0, a1, folderId); });
}

std::string TMyWeb::addToMyAccount(int64_t folderId, const std::string& link) {
  return Op<std::string>("addToMyAccount", "0", [&](W& w, S& a0, S& a1) { return w.addToMyAccount(a0, a1, folderId, link); });
}

bool TMyWeb::markSynchronized(int64_t folderId) {
  return Done("markSynchronized", [&](W& w, S& a0, S& a1) { w.markSynchronized(a0, a1, folderId); });
}

bool TMyWeb::downloadFinished(int64_t fileId) {
  return Done("downloadFinished", [&](W& w, S& a0, S& a1) { w.downloadFinished(a0, a1, fileId); });
}

bool TMyWeb::syncFinished(int64_t fileId, bool* gone) {
  // Cleared first, so the caller sees a definite value on every path; the pointer may be null when
  // the caller does not care.
  if (gone) *gone = false;
  if (fileId <= 0) return false;
  bool notFound = false;
  const bool ok = Done("syncFinished", [&](W& w, S& a0, S& a1) { w.syncFinished(a0, a1, fileId); },
                       [&](const std::exception& e) {
                         // The flag separates a file that no longer exists, for which repeating
                         // the report is pointless, from a report that failed and may be made
                         // again. The method returns false for both.
                         notFound = SameText(Trim(e.what()), "File not found");
                         return notFound;
                       });
  if (gone) *gone = notFound;
  return ok && !notFound;
}

// ---- sign-in and account

std::string TMyWeb::login(bool) {
  if (wsdlType != wtJax) return "";
  // Stays the result when no attempt got an answer, so an empty text can come only from the
  // service or from another wsdlType.
  std::string result = "Cannot execute login";
  std::string fault;
  auto r = myWebJax->Execute(
      "login", FrameOptionsFor("login"), [&](W& w, S& a0, S& a1) { result = w.login(a0, a1); },
      [&](const std::exception& e) {
        fault = e.what();
        // A wrong login or password ends the attempts, since the same pair would be refused again.
        // Other faults are left to the frame.
        if (!CheckWrongLoginPass(fault)) return false;
        TLog::AddException("TMyWebJax.login", &e);
        return true;
      });
  // The service's own text is shown after a final fault, or when the fault speaks of a wrong
  // login. After other exhausted attempts the general text stays, and the details are not shown to
  // the caller.
  if (r == TMyWebJax::frFinalFault || (r == TMyWebJax::frFailed && !fault.empty() && CheckWrongLoginPass(fault)))
    result = fault;
  return result;
}

std::string TMyWeb::signUp(const std::string& login, const std::string& password) {
  // The bare login and the client marker with the password, not the pair.
  return Text("signup", "", ftMessage, [&](W& w, S&, S&) {
    // The marker is put directly before the password with nothing between them: marker "M" and
    // password "pw" are sent as "Mpw".
    return w.signup(login, Desktop().signUpParam + password);
  });
}

std::string TMyWeb::signUpWithName(const std::string& login, const std::string& password, const std::string& firstName,
                                   const std::string& lastName) {
  return Text("signupWithName", "", ftMessage, [&](W& w, S&, S&) {
    return w.signupWithName(login, Desktop().signUpParam + password, firstName, lastName);
  });
}

bool TMyWeb::GetAccountInfo(TAccountInfo& info) {
  const RServiceCredentials c = CurrentCredentials();
  return GetAccountInfo(c.Login, c.Password, info);
}

bool TMyWeb::GetAccountInfo(const std::string& login, const std::string& password, TAccountInfo& info) {
  if (wsdlType != wtJax) return false;
  // Starts from the current credentials, so the fields other than login and password keep their
  // values when the two arguments are built.
  RServiceCredentials c = CurrentCredentials();
  c.Login = login;
  c.Password = password;
  TDesktop& d = Desktop();
  // Built from the given pair because the strings the frame passes in are not made from it; this
  // allows asking about an account before it becomes the current one. Both stay the same for all
  // attempts.
  const std::string arg0 = BuildIdentityArg(c, d.volumeSNMD5);
  const std::string arg1 = BuildPasswordArg(c, d.signUpParam);
  return Done("getAccountInfo", [&](W& w, S&, S&) {
    auto reply = w.getAccountInfo(arg0, arg1);
    // A null reply leaves info as the caller passed it.
    if (reply) ConvertToMyAccountInfo(*reply, info);
  });
}

bool TMyWeb::isAccountActive(bool& isError) {
  // The flag is needed because false is also the default: with isError set, the answer is unknown
  // and not "no". The same holds for the yes-or-no questions that follow.
  return Flag<bool>("isAccountActive", false, isError, [&](W& w, S& a0, S& a1) { return w.isAccountActive(a0, a1); });
}

bool TMyWeb::isAccountBanned(bool& isError) {
  return Flag<bool>("isAccountBanned", false, isError, [&](W& w, S& a0, S& a1) { return w.isAccountBanned(a0, a1); });
}

bool TMyWeb::isAccountPremium(bool& isError) {
  return Flag<bool>("isAccountPremium", false, isError, [&](W& w, S& a0, S& a1) { return w.isAccountPremium(a0, a1); });
}

bool TMyWeb::isExistsLoginPassword(bool& isError) {
  return Flag<bool>("isExistsLoginPassword", false, isError,
                    [&](W& w, S& a0, S& a1) { return w.isExistsLoginPassword(a0, a1); });
}

bool TMyWeb::hasRightUpload(bool& isError) {
  return Flag<bool>("hasRightUpload", false, isError, [&](W& w, S&, S&) { return w.hasRightUpload(); });
}

int64_t TMyWeb::getOwnedSizeLimit() {
  return Op<int64_t>("getOwnedSizeLimit", -1, [&](W& w, S&, S&) { return w.getOwnedSizeLimit(); });
}

int64_t TMyWeb::getNotOwnedSizeLimit() {
  return Op<int64_t>("getNotOwnedSizeLimit", -1, [&](W& w, S&, S&) { return w.getNotOwnedSizeLimit(); });
}

bool TMyWeb::uploaderLoggedIn(const std::string& version, const std::string& mac, bool& isError) {
  return Flag<bool>("uploaderLoggedIn", false, isError,
                    [&](W& w, S& a0, S& a1) { return w.uploaderLoggedIn(a0, a1, version, mac); });
}

int64_t TMyWeb::getCurrentUploaderVersion() {
  // Here 0 means that no version was learned.
  return Op<int64_t>("getCurrentUploaderVersion", 0, [&](W& w, S&, S&) { return w.getCurrentUploaderVersion(); });
}

std::string TMyWeb::changePassword(const std::string& newPassword) {
  return Text("changePassword", "", ftMessage, [&](W& w, S& a0, S& a1) { return w.changePassword(a0, a1, newPassword); });
}

// ---- folder permissions

std::unique_ptr<TFolderProperties> TMyWeb::getFolderPermissions(int64_t folderId) {
  if (folderId <= 0) return nullptr;
  return Op<std::unique_ptr<TFolderProperties>>("getFolderPermissions", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getFolderPermissions(a0, a1, folderId);
    // A reply without usable rights is replaced by default settings, so null is left for a failed
    // call or an id that is not positive.
    auto props = HasCorrectRights(reply.get()) ? ResponseToMyPermissions(reply.get()) : MakeDefaultInfo();
    // Set on both paths, so the result carries the id that was asked for even when it holds the
    // defaults.
    props->FolderID = folderId;
    return props;
  });
}

std::string TMyWeb::setFolderPermissions(int64_t folderId, const TFolderProperties& props) {
  if (wsdlType != wtJax) return "";
  auto sent = ConvertFromMyPermissions(props);
  auto r = myWebJax->Execute("setFolderPermissions", FrameOptionsFor("setFolderPermissions"),
                             [&](W& w, S& a0, S& a1) { w.setFolderPermissions(a0, a1, folderId, *sent); });
  // An empty text means success. A final fault gives just "Error", while exhausted attempts point
  // to the log.
  if (r == TMyWebJax::frFinalFault) return "Error";
  if (r == TMyWebJax::frFailed) return "Cannot execute setFolderPermissions. Please, see logs for more details";
  return "";
}

bool TMyWeb::setInvitesPermissions(int64_t folderId, const std::vector<RInvitedMember>* members) {
  // A null list means there is nothing to send and gives false; an empty list is still sent.
  if (!members) return false;
  invitedMemberArray sent;
  ConvertFromMyInvitedMember(*members, sent);
  return Done("setInvitesPermissions", [&](W& w, S& a0, S& a1) { w.setInvitesPermissions(a0, a1, folderId, sent); });
}

std::string TMyWeb::checkSubdomain(int64_t folderId, const std::string& name) {
  if (wsdlType != wtJax) return "";
  std::string result, fault;
  auto r = myWebJax->Execute(
      "checkSubdomain", FrameOptionsFor("checkSubdomain"),
      [&](W& w, S& a0, S& a1) { result = w.checkSubdomain(a0, a1, folderId, name); },
      [&](const std::exception& e) {
        fault = e.what();
        return false;
      });
  // The service's fault text is returned in place of an answer, so a caller reads both a refusal
  // and the reply from the same string.
  if (r == TMyWebJax::frFinalFault) return fault;
  if (r == TMyWebJax::frFailed) return "Cannot execute checkSubdomain. Please, see logs for more details";
  return result;
}

// ---- change history

std::unique_ptr<TMyList<TSiteHistoryTask>> TMyWeb::getHistory(int64_t folderId, bool& isError) {
  return Flag<std::unique_ptr<TMyList<TSiteHistoryTask>>>("getHistory", nullptr, isError, [&](W& w, S& a0, S& a1) {
    auto reply = w.getHistory(a0, a1, folderId);
    return ResponseToMyHistory(reply);
  });
}

int32_t TMyWeb::getHistoryFromIdSoap(int64_t folderId, int64_t fromId, bool& isError, const TSiteTaskStore& store) {
  return Flag<int32_t>("getHistoryFromId", 0, isError, [&](W& w, S& a0, S& a1) {
    auto reply = w.getHistoryFromId(a0, a1, folderId, fromId);
    // Looks for a stop request after the download and before the first entry goes to the store, so
    // that storing does not begin while the program is stopping.
    CheckStopProcess(true, true);
    return ResponseToMyHistory(reply, store);
  });
}

int32_t TMyWeb::getHistoryFromId(int64_t folderId, int64_t fromId, bool& isError, const TSiteTaskStore& store) {
  // Covers the check and the download together; the mutex is recursive, so getHistoryLastIdEx can
  // lock it again.
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  isError = false;
  const int64_t last = getHistoryLastIdEx(folderId);
  // The small request for the last id saves the larger one when nothing is new: with fromId 120, a
  // last id of 120 returns 0 at once, and 121 leads to the download.
  if (last <= fromId) return 0;
  return getHistoryFromIdSoap(folderId, fromId, isError, store);
}

// ---- properties, descriptions and tags

std::unique_ptr<TExifInfo> TMyWeb::getExifFileInfo(const std::string& fileLink) {
  return Op<std::unique_ptr<TExifInfo>>("getExifFileInfo", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getExifFileInfo(a0, a1, fileLink);
    return ConvertToMyExifInfo(reply.get());
  });
}

std::unique_ptr<TMp3Info> TMyWeb::getMp3FileInfo(const std::string& fileLink) {
  return Op<std::unique_ptr<TMp3Info>>("getMp3FileInfo", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getMp3FileInfo(a0, a1, fileLink);
    return ConvertToMyMp3Info(reply.get());
  });
}

TFileDescription TMyWeb::getFileDescription(int64_t fileId) {
  // A failure gives a description with empty fields, which looks the same as a file without one.
  return Op<TFileDescription>("getFileDescription", TFileDescription{}, [&](W& w, S& a0, S& a1) {
    TFileDescription d;
    ConvertToMyFileDescription(w.getFileDescription(a0, a1, fileId), d);
    return d;
  });
}

std::string TMyWeb::getDirDescription(int64_t folderId) {
  if (wsdlType != wtJax) return "";
  std::string result, fault;
  auto r = myWebJax->Execute(
      "getDirDescription", FrameOptionsFor("getDirDescription"),
      [&](W& w, S& a0, S& a1) { result = w.getDirDescription(a0, a1, folderId); },
      [&](const std::exception& e) {
        fault = e.what();
        return false;
      });
  // A final fault is shown in place of the description, with the translated error caption in
  // front; exhausted attempts give an empty text.
  if (r == TMyWebJax::frFinalFault) result = Translation()->Captions.Error + ": " + fault;
  return result;
}

std::string TMyWeb::setDirDescription(int64_t folderId, const std::string& text, bool asDefault, bool toAll) {
  // Unlike the method for files below, this one never returns the fault text, only the general
  // message.
  return Op<std::string>("setDirDescription", "Cannot execute setDirDescription", [&](W& w, S& a0, S& a1) {
    return w.setDirDescription(a0, a1, folderId, text, asDefault, toAll);
  });
}

std::string TMyWeb::setFileDescription(int64_t fileId, const TFileDescription& d, bool asDefault, bool toAll) {
  // The fault text replaces the general message after a final fault and also after exhausted
  // attempts.
  return Text("setFileDescription", "Cannot execute setFileDescription", ftEach, [&](W& w, S& a0, S& a1) {
    return w.setFileDescription(a0, a1, fileId, d.title, d.tags, d.description, asDefault, toAll);
  });
}

std::string TMyWeb::setFileTags(int64_t fileId, const std::string& tags) {
  return Text("setFileTags", "", ftEach, [&](W& w, S& a0, S& a1) {
    std::string reply = w.setFileTags(a0, a1, fileId, tags);
    // The service repeats the tags it stored, so a reply contained in the sent text means success
    // and becomes empty. With tags "red,blue" the reply "red" gives an empty text, while "No
    // rights" is returned as the error. An empty reply also counts as success.
    return tags.find(reply) != std::string::npos ? std::string() : reply;
  });
}

std::string TMyWeb::setFileDescriptionOnly(int64_t fileId, const std::string& description) {
  return Text("setFileDescriptionOnly", "", ftEach, [&](W& w, S& a0, S& a1) {
    std::string reply = w.setFileDescriptionOnly(a0, a1, fileId, description);
    // Same rule as for the tags: a reply that is part of the sent description is its echo, and
    // anything else is an error text.
    return description.find(reply) != std::string::npos ? std::string() : reply;
  });
}

std::string TMyWeb::setForPublisherOnly(int64_t fileId, bool forPublisherOnly) {
  return Text("setForPublisherOnly", "", ftEach, [&](W& w, S& a0, S& a1) -> std::string {
    // The service reports a refusal as false and without a reason; the exception moves it to the
    // path on which failures travel, so it does not look like the empty text of success.
    if (!w.setForPublisherOnly(a0, a1, fileId, forPublisherOnly)) throw TMyException("Unable to setForPublisherOnly");
    return "";
  });
}

// ---- tools and settings

std::unique_ptr<std::vector<std::string>> TMyWeb::getToolList() {
  return Op<std::unique_ptr<std::vector<std::string>>>("getToolList", nullptr,
                                                       [&](W& w, S&, S&) { return ConvertToStringList(w.getToolList()); });
}

std::string TMyWeb::getToolUrl(const std::string& agent, const std::string& key) {
  return Op<std::string>("getToolUrl", "", [&](W& w, S&, S&) { return w.getToolUrl(agent, key); });
}

std::string TMyWeb::getToolVersion(const std::string& agent, const std::string& key) {
  return Op<std::string>("getToolVersion", "", [&](W& w, S&, S&) { return w.getToolVersion(agent, key); });
}

std::unique_ptr<TMyList<TMyUserSettings>> TMyWeb::getAllSettings() {
  return Op<std::unique_ptr<TMyList<TMyUserSettings>>>("getAllSettings", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getAllSettings(a0, a1);
    return ConvertToMyList(reply);
  });
}

std::unique_ptr<TMyUserSettings> TMyWeb::getSettings(int32_t groupId) {
  return Op<std::unique_ptr<TMyUserSettings>>("getSettings", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getSettings(a0, a1, groupId);
    return ConvertToMyUserSettings(reply.get());
  });
}

std::unique_ptr<TMyList<TMySettingsGroup>> TMyWeb::getSettingGroups() {
  return Op<std::unique_ptr<TMyList<TMySettingsGroup>>>("getSettingGroups", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getSettingGroups(a0, a1);
    return ConvertToMyList(reply);
  });
}

std::unique_ptr<std::vector<std::string>> TMyWeb::checkSettings(const TMyUserSettings& settings) {
  // Converted once outside the frame; the object has to live until the last attempt has sent it,
  // and applySettings below relies on the same.
  auto sent = ConvertFromMyUserSettings(&settings);
  return Op<std::unique_ptr<std::vector<std::string>>>("checkSettings", nullptr, [&](W& w, S& a0, S& a1) {
    return ConvertToStringList(w.checkSettings(a0, a1, *sent));
  });
}

std::unique_ptr<std::vector<std::string>> TMyWeb::applySettings(const TMyUserSettings& settings) {
  auto sent = ConvertFromMyUserSettings(&settings);
  return Op<std::unique_ptr<std::vector<std::string>>>("applySettings", nullptr, [&](W& w, S& a0, S& a1) {
    return ConvertToStringList(w.applySettings(a0, a1, *sent));
  });
}

// ---- invitations and sharing

std::unique_ptr<std::vector<RSharedInvite>> TMyWeb::findActiveInvitesForDirectory(int64_t folderId) {
  return Op<std::unique_ptr<std::vector<RSharedInvite>>>("findActiveInvitesForDirectory", nullptr, [&](W& w, S& a0, S& a1) {
    return Invites(w.findActiveInvitesForDirectory(a0, a1, folderId));
  });
}

std::unique_ptr<std::vector<RSharedInvite>> TMyWeb::findActiveInvitesForFile(int64_t fileId) {
  return Op<std::unique_ptr<std::vector<RSharedInvite>>>("findActiveInvitesForFile", nullptr, [&](W& w, S& a0, S& a1) {
    return Invites(w.findActiveInvitesForFile(a0, a1, fileId));
  });
}

std::unique_ptr<std::vector<RSharedInvite>> TMyWeb::getActiveInvitesForUser() {
  return Op<std::unique_ptr<std::vector<RSharedInvite>>>("getActiveInvitesForUser", nullptr, [&](W& w, S& a0, S& a1) {
    return Invites(w.getActiveInvitesForUser(a0, a1));
  });
}

std::unique_ptr<std::vector<RSharedInvite>> TMyWeb::getSharedDirsByInvitedEmail() {
  return Op<std::unique_ptr<std::vector<RSharedInvite>>>("getSharedDirsByInvitedEmail", nullptr, [&](W& w, S& a0, S& a1) {
    return Invites(w.getSharedDirsByInvitedEmail(a0, a1));
  });
}

std::unique_ptr<std::vector<RInvitedMember>> TMyWeb::findInvitedMembersForDirectory(int64_t folderId) {
  // Such an id gives null without a request, as a failure does.
  if (folderId <= 0) return nullptr;
  return Op<std::unique_ptr<std::vector<RInvitedMember>>>(
      "findInvitedMembersForDirectory", nullptr, [&](W& w, S& a0, S& a1) -> std::unique_ptr<std::vector<RInvitedMember>> {
        auto reply = w.findInvitedMembersForDirectory(a0, a1, folderId);
        // An empty reply is a folder without members; only a failure gives none.
        auto out = std::make_unique<std::vector<RInvitedMember>>();
        for (const auto& m : reply) {
          RInvitedMember r;
          ToMyInvitedMember(m.get(), r);
          out->push_back(r);
        }
        return out;
      });
}

std::string TMyWeb::startSharingForDir(const std::vector<std::string>& emails, const std::string& message,
                                       int64_t folderId) {
  return Text("startSharingForDir", "", ftEach, [&](W& w, S& a0, S& a1) {
    // The service returns nothing here, so an empty text stands for success. The same pattern is
    // used by the calls below that start or end a sharing and accept an invitation.
    w.startSharingForDir(a0, a1, emails, message, folderId);
    return std::string();
  });
}

std::string TMyWeb::startSharingForDirEx(const std::vector<std::string>& emails, const std::string& message,
                                         int64_t folderId, bool write) {
  return Text("startSharingForDirEx", "", ftEach, [&](W& w, S& a0, S& a1) {
    // These are the same two words that getInvitePermission reads back as 1 and 0.
    w.startSharingForDirEx(a0, a1, emails, message, folderId, write ? "write" : "read");
    return std::string();
  });
}

std::string TMyWeb::startSharingForFile(const std::vector<std::string>& emails, const std::string& message,
                                        int64_t fileId) {
  return Text("startSharingForFile", "", ftMessage, [&](W& w, S& a0, S& a1) {
    w.startSharingForFile(a0, a1, emails, message, fileId);
    return std::string();
  });
}

std::string TMyWeb::unInviteDirectory(const std::vector<std::string>& emails, int64_t folderId) {
  return Text("unInviteDirectory", "", ftMessage, [&](W& w, S& a0, S& a1) {
    w.unInviteDirectory(a0, a1, emails, folderId);
    return std::string();
  });
}

std::string TMyWeb::unInviteDirectoryForAll(int64_t folderId) {
  return Text("unInviteDirectoryForAll", "", ftMessage, [&](W& w, S& a0, S& a1) {
    w.unInviteDirectoryForAll(a0, a1, folderId);
    return std::string();
  });
}

std::string TMyWeb::acceptInviteForDirectory(int64_t inviteId) {
  return Text("acceptInviteForDirectory", "", ftMessage, [&](W& w, S& a0, S& a1) {
    w.acceptInviteForDirectory(a0, a1, inviteId);
    return std::string();
  });
}

std::string TMyWeb::acceptInviteForFile(int64_t inviteId) {
  return Text("acceptInviteForFile", "", ftMessage, [&](W& w, S& a0, S& a1) {
    w.acceptInviteForFile(a0, a1, inviteId);
    return std::string();
  });
}

std::unique_ptr<TMyList<TMyItem>> TMyWeb::getSharedWithMeItems(bool& isError) {
  isError = false;
  // The list is made first, so the caller always gets one and never null, also when there are no
  // invitations or they could not be read.
  auto out = std::make_unique<TMyList<TMyItem>>();
  auto invites = getSharedDirsByInvitedEmail();
  if (!invites) return out;
  // Goes from the last invitation to the first: accepted invitations 1, 2 and 3 give their folders
  // in the order 3, 2, 1.
  for (auto it = invites->rbegin(); it != invites->rend(); ++it) {
    // Only accepted invitations lead to a folder the user can open. Each of them costs one request
    // of its own below.
    if (it->Status != seisAccepted) continue;
    auto item = getItemInfo(it->EntityID, false, isError);
    if (!isError && item) out->Add(std::move(item));
  }
  return out;
}

// ---- versions, sizes and restore

std::unique_ptr<fileVersionEntityArray> TMyWeb::getFileVersions(int64_t origFileId) {
  return Op<std::unique_ptr<fileVersionEntityArray>>(
      "getFileVersions", nullptr, [&](W& w, S& a0, S& a1) -> std::unique_ptr<fileVersionEntityArray> {
        auto reply = w.getFileVersions(a0, a1, origFileId);
        // An empty reply gives null, so a list that is returned holds at least one version.
        if (reply.empty()) return nullptr;
        return std::make_unique<fileVersionEntityArray>(std::move(reply));
      });
}

int64_t TMyWeb::restoreFileFromVersion(int64_t fileId, int32_t version, int64_t toFolderId) {
  return Op<int64_t>("restoreFileFromVersion", -1, [&](W& w, S& a0, S& a1) {
    return w.restoreFileFromVersion(a0, a1, fileId, version, toFolderId);
  });
}

int64_t TMyWeb::getSharedDirSize(int64_t folderId) {
  return Op<int64_t>("getSharedDirSize", -1, [&](W& w, S& a0, S& a1) { return w.getSharedDirSize(a0, a1, folderId); });
}

bool TMyWeb::restoreFolder(int64_t folderId) {
  return Done("restoreFolder", [&](W& w, S& a0, S& a1) { w.restoreFolder(a0, a1, folderId); });
}

bool TMyWeb::restoreFolders(const std::vector<int64_t>& ids) {
  return Done("restoreFolders", [&](W& w, S& a0, S& a1) { w.restoreFolders(a0, a1, ids); });
}

// ---- upload checks and reports

int64_t TMyWeb::checkCreateFile(const std::string& name, int64_t folderId, const std::vector<uint8_t>& sha1,
                                int64_t size) {
  return Op<int64_t>("checkCreateFile", 0, [&](W& w, S& a0, S& a1) {
    return w.checkCreateFile(a0, a1, name, folderId, sha1, size);
  });
}

std::unique_ptr<TFileUploadInfo> TMyWeb::simpleUploadStart(int64_t folderId, const std::string& fileName,
                                                           int64_t fullSize) {
  return Op<std::unique_ptr<TFileUploadInfo>>(
      "simpleUploadStart", nullptr,
      [&](W& w, S& a0, S& a1) -> std::unique_ptr<TFileUploadInfo> {
        auto reply = w.simpleUploadStart(a0, a1, folderId, fileName, fullSize);
        return reply ? ConvertToMyFileUploadInfo(reply.get()) : nullptr;
      },
      [&](const std::exception& e) -> bool {
        const std::string m = e.what();
        // Both texts speak of a limit on the number of files and end in the same exception; the
        // kind reported to the account keeps them apart.
        if (Contains(m, "User maximum files count exceeded") || Contains(m, "Files limit exceeded in the directory")) {
          TLog::AddException("TMyWebJax.simpleUploadStart", &e);
          // The user-wide limit is reported without a folder, the other one with the folder that
          // is full, so that only this folder is marked.
          if (Contains(m, "User maximum files count exceeded"))
            ReportLimit(IAccountCalls::lkOverFileCount);
          else
            ReportLimit(IAccountCalls::lkOverInFolder, folderId);
          throw TFilesLimitException();
        }
        // Lack of space has its own exception, so the caller can tell it from too many files. As
        // above, the fault is logged and reported before the throw leaves the handler.
        if (Contains(m, "Specified folder doesn't have enough free space")) {
          TLog::AddException("TMyWebJax.simpleUploadStart", &e);
          ReportLimit(IAccountCalls::lkOverSize);
          throw TAccountFreeSpaceException();
        }
        return false;
      });
}

std::string TMyWeb::reportAbuse(const TReportAbuse& r) {
  return Op<std::string>("reportAbuse", "Cannot execute reportAbuse", [&](W& w, S& a0, S& a1) {
    return w.reportAbuse(a0, a1, r.isAbuse, r.link, r.description, r.name, r.email, r.address, r.phone, r.linkCode);
  });
}

std::unique_ptr<std::vector<std::string>> TMyWeb::getOperationDescriptions() {
  return Op<std::unique_ptr<std::vector<std::string>>>(
      "getOperationDescriptions", nullptr, [&](W& w, S&, S&) { return ResponseToMyDescr(w.getOperationDescriptions()); });
}

std::unique_ptr<TMyList<TSegment>> TMyWeb::getResumableInfo(int64_t fileId) {
  return Op<std::unique_ptr<TMyList<TSegment>>>("getResumableInfo", nullptr, [&](W& w, S& a0, S& a1) {
    auto reply = w.getResumableInfo(a0, a1, fileId);
    return ConvertResumeToMyList(reply, fileId);
  });
}

bool TMyWeb::GetItemInfos(const std::vector<int64_t>& fileIds, const std::vector<int64_t>& folderIds) {
  if (wsdlType != wtJax) return false;
  // The return value rests on this flag and not on the frame's outcome, because a failed store
  // ends the exchange normally.
  bool stored = false;
  myWebJax->Execute("GetItemInfos", FrameOptionsFor("getFiles"), [&](W& w, S& a0, S& a1) {
    // Files and folders are both fetched before anything is stored, so a failed second request
    // leaves the database as it was. A stop request is looked for after each reply.
    accountItemArray files = w.getFiles(a0, a1, fileIds);
    CheckStopProcess(true, false);
    accountItemArray folders = w.getDirs(a0, a1, folderIds);
    CheckStopProcess(true, false);
    // A failed store is not retried: the replies are already used up.
    try {
      // Files and folders are stored in separate transactions. If the folders fail, the files stay
      // stored although the method returns false.
      ResponseToBase(files, false);
    } catch (const std::exception& e) {
      TLog::AddException("TMyWebJax.GetItemInfos", &e, "ResponseToBase(first)");
      return;
    }
    try {
      ResponseToBase(folders, true);
    } catch (const std::exception& e) {
      TLog::AddException("TMyWebJax.GetItemInfos", &e, "ResponseToBase(second)");
      return;
    }
    stored = true;
  });
  return stored;
}

bool TMyWeb::SimpleUploadStarts(const std::vector<TFileUploadParam>& params) {
  if (wsdlType != wtJax) return false;
  bool stored = false;
  myWebJax->Execute("SimpleUploadStarts", FrameOptionsFor("simpleUploadStarts"), [&](W& w, S& a0, S& a1) {
    // Built anew inside the exchange, so every attempt sends a full request of its own.
    fileUploadParamArray request;
    for (const TFileUploadParam& p : params) {
      auto r = std::make_unique<fileUploadParam>();
      r->dirId = p.DirId;
      r->fileName = p.FileName;
      r->fullSize = p.FullSize;
      request.push_back(std::move(r));
    }
    fileUploadInfoArray reply = w.simpleUploadStarts(a0, a1, request);
    // The last point before the database work where a stop request is looked for.
    CheckStopProcess(true, false);
    int32_t count = 0;
    TSQLiteDB& db = DB();
    {
      TLockGuard lock(DBQueryLock(), ltLockForWrite);
      db.BeginTransaction(tlFileUploadInfo);
      try {
        // The reply answers the request entry by entry.
        for (size_t i = 0; i < reply.size() && i < params.size(); ++i) {
          // An entry without an answer is skipped but keeps its index. With three requests and no
          // answer for the second, the rows for the first and third still get their own
          // parameters, and count is 2.
          if (!reply[i]) continue;
          std::unique_ptr<TFileUploadInfo> info = ConvertToMyFileUploadInfo(reply[i].get());
          if (!info) continue;
          TFileUploadInfoEx row;
          // Copies only the part that both types share; the fields added by the larger type are
          // filled below.
          static_cast<TFileUploadInfo&>(row) = *info;
          // The conversion leaves the maximum file size unset.
          row.maxFileSize = reply[i]->maxFileSize;
          // Ties the row to the task that asked for the upload, which the service's reply does not
          // need to know.
          row.DTaskId = params[i].DTaskID;
          row.UploadParam = params[i];
          if (!db.AddItem(row)) throw TDBException("Cannot store the upload of " + params[i].FileName);
          ++count;
        }
      } catch (...) {
        // One row that cannot be stored undoes the whole batch; the exception then goes on to the
        // frame.
        db.CancelTransaction(tlFileUploadInfo);
        throw;
      }
      db.EndTransaction(tlFileUploadInfo);
    }
    // Thrown after the transaction has ended and the lock is released. A reply that led to no row
    // at all counts as a failure, whereas a partly answered one is accepted.
    if (count == 0) throw TMyException("Empty response");
    stored = true;
  });
  return stored;
}

std::unique_ptr<TMyWeb> CreateMyWebSync(bool flag) {
  std::unique_ptr<TMyWeb> web;
  // Makes the client in a call handed to platform::Synchronize. The lambda writes to a local
  // variable by reference, so this relies on the call not returning before the lambda has run.
  platform::Synchronize([&] { web = CreateMyWeb(flag); });
  return web;
}

void DestroyMyWebSync(std::unique_ptr<TMyWeb>& web) {
  // The caller's pointer is emptied before the hand-over, so nobody can use the client through it
  // while it is being destroyed. An empty pointer passes through without effect.
  std::unique_ptr<TMyWeb> taken = std::move(web);
  platform::Synchronize([&] { taken.reset(); });
}
