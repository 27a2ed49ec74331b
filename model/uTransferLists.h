// The transfer lists and histories of the two directions.
//
// TCommonInternetList (with TDownloadList and TUploadList) hands out the
// local ids of transfer tasks that the service does not know yet: -3, -4 and
// so on, starting again at each run.
//
// TDownloadHistory and TUploadHistory collect the finished transfer tasks of
// their direction and write them to their XML file each time one is added.
//
// Threading: GetNextLocalID and Save may be called from any thread; csFile
// serialises the saves of one history, and Tasks is a guarded list.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/uMyObjects.h"

class TDownloadTask;

class TCommonInternetList {
 public:
  TCommonInternetList() = default;
  virtual ~TCommonInternetList() = default;
  TCommonInternetList(const TCommonInternetList&) = delete;
  TCommonInternetList& operator=(const TCommonInternetList&) = delete;

  // Lowers curLocalID by one and returns the new value.
  int64_t GetNextLocalID();

  std::string FileName;
  std::string Path;
  std::mutex csFile;  // guards the list's file
  std::mutex csList;  // guards the list and curLocalID
  int64_t curLocalID = -2;
};

class TDownloadList : public TCommonInternetList {};
class TUploadList : public TCommonInternetList {};

// What the two histories share; each writes its own root, skips its own
// tasks and writes its own keys.
class TTransferHistory {
 public:
  TTransferHistory();
  // Frees every task, then the list.
  virtual ~TTransferHistory();
  TTransferHistory(const TTransferHistory&) = delete;
  TTransferHistory& operator=(const TTransferHistory&) = delete;

  // Writes the whole file Path + "/" + FileName (the folder is created as
  // needed; the old file is replaced through a temporary file). A failure is
  // logged; the history in memory stays as it is.
  void Save();

  std::string FileName;
  std::string Path;
  std::unique_ptr<TMyList<TDownloadTask>> Tasks;  // finished tasks, oldest first; owned
  std::mutex csFile;                              // held while the file is written

 protected:
  virtual const char* RootName() const = 0;
  virtual const char* SavePlace() const = 0;
  virtual bool IsWritten(const TDownloadTask& task) const = 0;
  virtual bool IsUpload() const = 0;
};

class TDownloadHistory : public TTransferHistory {
 protected:
  const char* RootName() const override { return "XMLDownloadHistory"; }
  const char* SavePlace() const override { return "TDownloadHistory.Save"; }
  // Deleted tasks and folder tasks are left out.
  bool IsWritten(const TDownloadTask& task) const override;
  bool IsUpload() const override { return false; }
};

class TUploadHistory : public TTransferHistory {
 protected:
  const char* RootName() const override { return "XMLUploadHistory"; }
  const char* SavePlace() const override { return "TUploadHistory.Save"; }
  // Deleted tasks and folders are left out.
  bool IsWritten(const TDownloadTask& task) const override;
  bool IsUpload() const override { return true; }
};
