// The badge service: shows the synchronisation state of files and folders as
// status badges on their icons.
//
// This first cut declares the operations that take plain values and offers a
// service that does nothing (TNoOverlayIcon), for runs without badges and for
// tests. The badge state tables and their painter come with the desktop
// integration.
//
// Threading: callable from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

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

 private:
  std::atomic<bool> FActive{false};
  std::atomic<bool> FUpdateAll{false};
};
