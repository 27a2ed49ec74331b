// TDownload and TUpload: the per-direction transfer containers of the manual
// download and upload lists, each with its task list (which hands out local
// ids), its history of finished tasks and its transfer process.
//
// One of each is created at start-up and installed with SetGlobalDownload /
// SetGlobalUpload; installing the download container makes its list the
// source of the item model's new download ids (NextDownloadLocalID).
//
// Threading: install at start-up, before the workers run; the members are
// safe to use from any thread (see model/uTransferLists.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/uTransferLists.h"
#include "transfer/uLoadProcess.h"

class TDownload {
 public:
  TDownload();
  ~TDownload();
  TDownload(const TDownload&) = delete;
  TDownload& operator=(const TDownload&) = delete;

  std::unique_ptr<TDownloadList> List;
  std::unique_ptr<TDownloadHistory> History;
  std::unique_ptr<TDownloadProcess> Process;

  // The site cookies the downloads send.
  struct TSiteCookie {
    std::string Name;
    std::string Value;
  };
  void AddCookie(TSiteCookie cookie);
  std::vector<TSiteCookie> Cookies() const;

 private:
  mutable std::mutex FCookiesLock;
  std::vector<TSiteCookie> FCookies;  // guarded by FCookiesLock
};

// The first cookie of the global download object with that name (letter
// case aside); none without one or without the object.
std::optional<TDownload::TSiteCookie> FindSiteCookie(const std::string& name);

class TUpload {
 public:
  TUpload();
  ~TUpload();
  TUpload(const TUpload&) = delete;
  TUpload& operator=(const TUpload&) = delete;

  std::unique_ptr<TUploadList> List;
  std::unique_ptr<TUploadHistory> History;
  std::unique_ptr<TUploadProcess> Process;
  int64_t destId = 0;
};

// Installs (or, with null, removes) the global containers. The download
// side's install also sets the model's NextDownloadLocalID hook (null
// removes it again).
void SetGlobalDownload(std::unique_ptr<TDownload> download);
void SetGlobalUpload(std::unique_ptr<TUpload> upload);
TDownload* DownloadOrNull();
TUpload* UploadOrNull();
