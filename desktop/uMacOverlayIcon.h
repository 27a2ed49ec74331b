// The badge service: shows the synchronisation state of files and folders as
// status badges on their icons.
//
// This first cut declares the operations that take plain values, the badge
// state database's objects as the badge queue uses them (their first cut
// stores nothing), and a service that does nothing (TNoOverlayIcon), for
// runs without badges and for tests. The badge state tables and their
// painter come with the desktop integration.
//
// Threading: callable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TSyncFolder;

// The badge kind of a path. Stored nowhere.
enum TOverlayIconType : uint8_t { oitOk = 0, oitLoading = 1, oitError = 2, oitDisabled = 3 };

// The badge state database. Writers bracket their batches with a transaction.
class TDBOverIcon {
 public:
  virtual ~TDBOverIcon() = default;
  virtual void BeginTransaction() {}
  virtual void EndTransaction() {}
};

// Items being transferred (busy badge). Outside callers pass recursive false.
class TStatusUpdate : public TDBOverIcon {
 public:
  virtual void Add(const std::string& /*APath*/, TSyncFolder* /*PSFolder*/, bool /*addParent*/, bool /*toUpdate*/,
                   bool /*recursive*/) {}
  virtual void Delete(const std::string& /*APath*/, bool /*toUpdate*/) {}
};

// Items in error with their text. Outside callers pass recursive false.
class TStatusError : public TDBOverIcon {
 public:
  virtual void Add(const std::string& /*APath*/, const std::string& /*AHint*/, bool /*recursive*/,
                   TSyncFolder* /*PSFolder*/) {}
  virtual void Delete(const std::string& /*APath*/, TSyncFolder* /*PSFolder*/) {}
};

// Items excluded from synchronisation (disabled badge).
class TStatusEnable : public TDBOverIcon {
 public:
  virtual void Add(const std::string& /*APath*/, const std::string& /*AComment*/) {}
  virtual void Delete(const std::string& /*APath*/) {}
};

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
  virtual TStatusUpdate* GetSUpdate() = 0;
  virtual TStatusError* GetSError() = 0;
  virtual TStatusEnable* GetSEnable() = 0;
};

// Badges switched off for good: remembers its two flags and draws nothing.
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
  TStatusUpdate* GetSUpdate() override { return &FUpdate; }
  TStatusError* GetSError() override { return &FError; }
  TStatusEnable* GetSEnable() override { return &FEnable; }

 private:
  TDBOverIcon FDB;
  TStatusUpdate FUpdate;
  TStatusError FError;
  TStatusEnable FEnable;
  std::atomic<bool> FActive{false};
  std::atomic<bool> FUpdateAll{false};
};

// The application state's hold on the badge service (TDesktop::ShellIcon).
class TShellIcon {
 public:
  std::shared_ptr<IOverlayIcon> ShareMem;
};
