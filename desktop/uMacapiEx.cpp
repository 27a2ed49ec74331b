/*
 * Finds the resources folder and sets or removes custom icons through the custom-icon store. Icons
 * are set through SetIcon, which logs a refusal, and the public setters log exceptions instead of
 * passing them on. The folder icon is loaded once and kept with the folder setting, under one
 * lock, until that setting is changed.
 */
#include "desktop/uMacapiEx.h"

#include <mutex>

#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "records/uSyncFolder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "platform/AppPlatform.h"
#include "platform/CustomIcons.h"
#include "records/uModelServices.h"

namespace {

constexpr const char* FolderIconFile = "Brelvofolder.icns";

std::mutex GLock;
std::string GResourcesDir;               // guarded by GLock
platform::TIconImagePtr GFolderIcon;     // guarded by GLock; loaded on first use

platform::TIconImagePtr FolderIcon() {
  // Fetched before GLock is taken: GetResourcesDir locks the same non-recursive mutex, so calling
  // it under the lock would deadlock.
  const std::string dir = TWorkSpace::GetResourcesDir();
  std::lock_guard<std::mutex> g(GLock);
  if (!GFolderIcon) {
    auto painter = platform::IconPainter();
    if (!painter) return nullptr;
    GFolderIcon = painter->LoadImage(dir + FolderIconFile);
    if (!GFolderIcon) throw TMyException(TMyProc::Format2("Icon file \"%s\" not found", {dir + FolderIconFile}));
  }
  return GFolderIcon;
}

void SetIcon(const std::string& path, const platform::TIconImagePtr& image) {
  if (!platform::CustomIcons().Set(path, image))
    TLog::AddDbgText(TMyProc::Format2("Set icon fail for \"%s\"", {path}), "<no>");
}

}  // namespace

std::string TWorkSpace::GetResourcesDir() {
  {
    std::lock_guard<std::mutex> g(GLock);
    if (!GResourcesDir.empty()) return GResourcesDir;
  }
  // For /A/B/app this gives /A/Resources/. The result is not stored, so GResourcesDir stays empty
  // until SetResourcesDir fills it.
  const std::string exe = platform::AppPlatform().ExecutablePath();
  return TMyProc::ExtFileName(TMyProc::MyExtractFileDir(exe) + "/../Resources") + "/";
}

void TWorkSpace::SetResourcesDir(const std::string& dir) {
  std::lock_guard<std::mutex> g(GLock);
  GResourcesDir = dir;
  if (!GResourcesDir.empty() && GResourcesDir.back() != '/') GResourcesDir += '/';
  // The cached icon came from the previous folder; dropping it makes the next FolderIcon call load
  // from the new one.
  GFolderIcon.reset();
}

std::string TWorkSpace::ActiveRoot() {
  IEngineCalls* engine = ModelServices().Engine;
  std::shared_ptr<TSyncFolder> folder = engine ? engine->GetActiveSFolder() : nullptr;
  return folder ? folder->PCFolder : std::string();
}

void TWorkSpace::SetFileCustomIcon(const std::string& path, const platform::TIconImagePtr& image) {
  try {
    if (image) {
      SetIcon(path, image);
      return;
    }
    platform::CustomIcons().Remove(path);
    // Paths are compared as they are: the file system tells case apart.
    const std::string root = ActiveRoot();
    // Must follow Remove, which would otherwise take the folder icon away again. Without an active
    // folder the root is empty and must not match an empty path.
    if (!root.empty() && root == path) SetIcon(path, FolderIcon());
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.SetFileCustomIcon");
  }
}

void TWorkSpace::SetFolderIcon(const std::string& path) {
  try {
    SetIcon(path, FolderIcon());
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.SetFileCustomIcon");
  }
}
