/*
 * Builds the download and upload objects and keeps the current one of each behind GLock. The
 * SetGlobal functions take ownership, and null clears the slot; the OrNull functions lend a plain
 * pointer. The lock covers only reading that pointer, so the object must stay installed while a
 * caller uses it.
 */
#include "transfer/uTransfer.h"

#include <mutex>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uUtf8.h"
#include "records/uModelServices.h"

namespace {
std::mutex GLock;
std::unique_ptr<TDownload> GDownload;
std::unique_ptr<TUpload> GUpload;
}  // namespace

TDownload::TDownload()
    : List(std::make_unique<TDownloadList>()),
      History(std::make_unique<TDownloadHistory>()),
      Process(std::make_unique<TDownloadProcess>()) {}
TDownload::~TDownload() = default;

void TDownload::AddCookie(TSiteCookie cookie) {
  std::lock_guard<std::mutex> g(FCookiesLock);
  FCookies.push_back(std::move(cookie));
}

// Returns a copy so that callers can walk the list without holding FCookiesLock.
std::vector<TDownload::TSiteCookie> TDownload::Cookies() const {
  std::lock_guard<std::mutex> g(FCookiesLock);
  return FCookies;
}

// The earliest cookie added under the name wins; no download object, no match or an exception
// gives nullopt.
std::optional<TDownload::TSiteCookie> FindSiteCookie(const std::string& name) {
  try {
    TDownload* d = DownloadOrNull();
    if (!d) return std::nullopt;
    for (const auto& c : d->Cookies())
      if (SameText(c.Name, name)) return c;
  } catch (const std::exception& e) {
    TLog::AddException("TMyProc.FindSiteCookie: ", &e);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.FindSiteCookie: ");
  }
  return std::nullopt;
}

TUpload::TUpload()
    : List(std::make_unique<TUploadList>()),
      History(std::make_unique<TUploadHistory>()),
      Process(std::make_unique<TUploadProcess>()) {}
TUpload::~TUpload() = default;

void SetGlobalDownload(std::unique_ptr<TDownload> download) {
  // Outlives the locked block, so the former object is destroyed with GLock free and its
  // destructor may call DownloadOrNull without blocking.
  std::unique_ptr<TDownload> old;
  {
    std::lock_guard<std::mutex> g(GLock);
    old = std::move(GDownload);
    GDownload = std::move(download);
    if (GDownload) {
      ModelServices().NextDownloadLocalID = [] {
        // Looked up at each call, so the hook follows the current object. It locks GLock itself
        // and must not be called with that lock held.
        TDownload* d = DownloadOrNull();
        // Gone only while the program ends.
        if (!d) throw TExitException();
        return d->List->GetNextLocalID();
      };
    } else {
      ModelServices().NextDownloadLocalID = nullptr;
    }
  }
}

void SetGlobalUpload(std::unique_ptr<TUpload> upload) {
  // Declared before the guard, hence destroyed after GLock is released.
  std::unique_ptr<TUpload> old;
  std::lock_guard<std::mutex> g(GLock);
  old = std::move(GUpload);
  GUpload = std::move(upload);
}

TDownload* DownloadOrNull() {
  std::lock_guard<std::mutex> g(GLock);
  return GDownload.get();
}

TUpload* UploadOrNull() {
  std::lock_guard<std::mutex> g(GLock);
  return GUpload.get();
}
