// The badge service: shows the synchronisation state of files and folders as
// status badges on their icons. It owns the badge state database's objects
// (desktop/uOverlayIconCommon.h) and hands them to the writers: the badge
// queue of the model and the synchronisation engine.
//
// This cut declares the service's interface and a service that does nothing
// (TNoOverlayIcon), for runs without badges and for tests. The painter comes
// with the desktop integration.
//
// Threading: callable from any thread. The badge queue asks for
// AddToIconsList inside its batch transaction, that is while it holds the
// state database's query lock: the service must not hold a lock of its own
// while it asks the database for a state.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "desktop/uOverlayIconCommon.h"
#include "desktop/uShell.h"

class IOverlayIcon {
 public:
  virtual ~IOverlayIcon() = default;
  // Queues a path for a badge refresh; UpdateIconsList refreshes the queue.
  virtual void AddToIconsList(const std::string& path) = 0;
  virtual void UpdateIconsList() = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool value) = 0;
  // A full refresh of the synchronised folder is pending.
  virtual bool GetUpdateAll() = 0;
  virtual void SetUpdateAll(bool value) = 0;
  virtual void UpdateShell(const std::string& path, bool toUpdate, bool recursive) = 0;
  virtual void UpdateShellItemsInOpenFolder(const std::string& path) = 0;
  // Removes every badge in the tree below dir and waits until done.
  virtual void ResetShellDirItems(const std::string& dir) = 0;
  // The badge path list (GetFolderPath): the synchronised folders whose
  // items carry badges.
  virtual void AddFolderPath(const std::string& /*path*/) {}
  virtual void DeleteFolderPath(const std::string& /*path*/) {}
  // The badge state database and its tables; owned by the service.
  virtual TDBOverIcon* GetDB() = 0;
  virtual TFolderPath* GetFolderPath() = 0;
  virtual TStatusUpdate* GetSUpdate() = 0;
  virtual TStatusError* GetSError() = 0;
  virtual TStatusEnable* GetSEnable() = 0;
};

// Badges switched off for good: remembers its two flags, stores nothing and
// draws nothing.
class TNoOverlayIcon : public IOverlayIcon {
 public:
  void AddToIconsList(const std::string&) override {}
  void UpdateIconsList() override {}
  bool GetActive() override { return FActive; }
  void SetActive(bool value) override { FActive = value; }
  bool GetUpdateAll() override { return FUpdateAll; }
  void SetUpdateAll(bool value) override { FUpdateAll = value; }
  void UpdateShell(const std::string&, bool, bool) override {}
  void UpdateShellItemsInOpenFolder(const std::string&) override {}
  void ResetShellDirItems(const std::string&) override {}
  TDBOverIcon* GetDB() override { return &FDB; }
  TFolderPath* GetFolderPath() override { return &FFolderPath; }
  TStatusUpdate* GetSUpdate() override { return &FUpdate; }
  TStatusError* GetSError() override { return &FError; }
  TStatusEnable* GetSEnable() override { return &FEnable; }

 private:
  struct TNoDB : TDBOverIcon {
    void BeginTransaction() override {}
    void EndTransaction() override {}
  };
  struct TNoFolderPath : TFolderPath {
    void Add(const std::string&) override {}
    void Delete(const std::string&) override {}
  };
  struct TNoUpdate : TStatusUpdate {
    void Add(const std::string&, TSyncFolder*, bool, bool, bool) override {}
    void Delete(const std::string&, bool) override {}
  };
  struct TNoError : TStatusError {
    void Add(const std::string&, const std::string&, bool, TSyncFolder*) override {}
    void Delete(const std::string&, TSyncFolder*) override {}
  };
  struct TNoEnable : TStatusEnable {
    void Add(const std::string&, const std::string&) override {}
    void Delete(const std::string&) override {}
  };

  TNoDB FDB;
  TNoFolderPath FFolderPath;
  TNoUpdate FUpdate;
  TNoError FError;
  TNoEnable FEnable;
  std::atomic<bool> FActive{false};
  std::atomic<bool> FUpdateAll{false};
};
