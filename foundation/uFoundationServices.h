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

#include <functional>
#include <optional>
#include <string>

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
};

TFoundationServices& FoundationServices();
