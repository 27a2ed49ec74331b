// What the runtime foundation asks of the layers above it: a few values of
// the user options, the account and the parameter files, and the parts of a
// synchronised folder that the local file operations touch.
//
// The owning module installs each call when its object file is linked in
// (a static registration in that module), so the program and every test that
// links the module see it. Until a call is installed, its stand-in answers:
// no value, nothing expected.
//
// Threading: installed before main; the calls are made from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TSyncFolder;
class TIgnoreEvents;

struct TFoundationServices {
  // ---- user options
  // The download options' default folder; none without options.
  std::function<std::optional<std::string>()> DefaultDownloadDirectory;
  // The general options' balloon-hint switch; false without options.
  std::function<bool()> ShowBalloonHints;
  // ---- account: whether the signed-in account is premium (false without one).
  std::function<bool()> AccountPremium;
  // ---- parameter files: stores the pending update ("sync.ini").
  std::function<void()> SaveUpdateParams;
  // ---- synchronised folders: the folder's expected events and its local path.
  std::function<TIgnoreEvents*(TSyncFolder*)> ExpectedEvents;
  std::function<std::string(TSyncFolder*)> FolderPath;

  // ---- status-bar item and file pop-up menu (the desktop layer asks up)
  // The account's Verified flag; none while there is no account object.
  std::function<std::optional<bool>()> AccountVerified;
  // The main window's handle; 0 while there is none.
  std::function<uintptr_t()> MainFormHandle;
  // The main controller's entry for a command of the file pop-up menu: the
  // selected paths, as a list, and the command character.
  std::function<void(const std::vector<std::string>& paths, char command)> MenuCommand;
  // Posts a window message to a handle (the interface controller's
  // PostMessage); false when it was not queued.
  std::function<bool(uintptr_t handle, uint32_t msg, uintptr_t hi, intptr_t lo)> PostWindowMessage;
};

TFoundationServices& FoundationServices();
