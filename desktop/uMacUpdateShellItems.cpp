/*
 * Puts status badges on the icons of files and folders. Refresh queues a path; the painter thread
 * takes the paths in order, asks the database for the state, reuses or draws the badged type icon
 * and sets it as the custom icon. For a preview type it then hands the path to a second worker,
 * which replaces that icon with a badged thumbnail. The painter owns this worker, and the worker
 * calls back into the painter for states, drawing and setting icons.
 */
#include "desktop/uMacUpdateShellItems.h"

#include <filesystem>

#include "desktop/uMacapiEx.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/Clock.h"

namespace fs = std::filesystem;

namespace {

// The painter first waits this long, so that the first requests gather.
constexpr int64_t StartDelayMs = 1000;
// The start delay is slept in steps so that a stop is noticed after one of them at most: 1000 ms
// makes 20 sleeps of 50 ms.
constexpr int64_t StartDelayStepMs = 50;

bool ExistsFollowed(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

// ---- records ------------------------------------------------------------------------------

TShellIconInfo& TShellIconInfoList::Add(const std::string& Path) {
  // Finds or makes the entry. Entries sit behind pointers, so a returned reference stays valid
  // while the map grows, until Remove erases that path.
  auto& slot = FItems[Path];
  if (!slot) {
    slot = std::make_unique<TShellIconInfo>();
    slot->path = Path;
  }
  return *slot;
}

TShellIconInfo* TShellIconInfoList::FindByPath(const std::string& Path) {
  auto it = FItems.find(Path);
  return it == FItems.end() ? nullptr : it->second.get();
}

void TShellIconInfoList::Remove(const std::string& Path) { FItems.erase(Path); }

TShellFileTypeIconInfoList::TShellFileTypeIconInfoList() {
  FItems.reserve(256);
  FPreviewFileTypes.reserve(128);
  AddDefaultPreviewTypes();
}

void TShellFileTypeIconInfoList::AddDefaultPreviewTypes() {
  for (const char* type : {".jpg", ".png", ".pdf"}) AddPreviewFileType(type);
}

TShellFileTypeIconInfo& TShellFileTypeIconInfoList::Add(const std::string& AFileType) {
  // Keys are lower case in every method of this list, so ".JPG" and ".jpg" share one entry and its
  // drawn icons.
  const std::string key = Utf8LowerCase(AFileType);
  auto& slot = FItems[key];
  if (!slot) {
    slot = std::make_unique<TShellFileTypeIconInfo>();
    slot->FileType = key;
  }
  return *slot;
}

TShellFileTypeIconInfo* TShellFileTypeIconInfoList::FindByFileType(const std::string& AFileType) {
  auto it = FItems.find(Utf8LowerCase(AFileType));
  return it == FItems.end() ? nullptr : it->second.get();
}

void TShellFileTypeIconInfoList::Remove(const std::string& AFileType) { FItems.erase(Utf8LowerCase(AFileType)); }

bool TShellFileTypeIconInfoList::IsPreviewFileType(const std::string& AFileType) const {
  return FPreviewFileTypes.count(Utf8LowerCase(AFileType)) != 0;
}

void TShellFileTypeIconInfoList::AddPreviewFileType(const std::string& AFileType) {
  FPreviewFileTypes.insert(Utf8LowerCase(AFileType));
}

// ---- preview worker -------------------------------------------------------------------------

TMacUpdatePreviewShellItemsThread::TMacUpdatePreviewShellItemsThread(TMacUpdateShellItemsThread* AOwner)
    : FOwner(AOwner) {
  Start();
}

TMacUpdatePreviewShellItemsThread::~TMacUpdatePreviewShellItemsThread() { Stop(); }

void TMacUpdatePreviewShellItemsThread::AddPath(const std::string& Path) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FIconPathList.push_back(Path);
    FEvent = true;
  }
  FCond.notify_one();
}

void TMacUpdatePreviewShellItemsThread::Stop() {
  {
    // The terminate mark and the event are set under one lock, so the woken worker sees both. It
    // leaves before taking up another path; paths still queued are not drawn.
    std::lock_guard<std::mutex> g(FLock);
    Terminate();
    FEvent = true;
  }
  FCond.notify_one();
  if (Started()) WaitFor();
}

std::string TMacUpdatePreviewShellItemsThread::NextPath() {
  std::lock_guard<std::mutex> g(FLock);
  if (FIconPathList.empty()) return {};
  std::string path = std::move(FIconPathList.front());
  FIconPathList.pop_front();
  return path;
}

// Asks for the state again, since it may have changed after the painter queued the path. With no
// state there is nothing to badge, and the icon is left to the painter.
void TMacUpdatePreviewShellItemsThread::SetPreview(const std::string& Path) {
  if (Path.empty()) return;
  const TCurrentIconState state = FOwner->GetPathState(Path);
  if (state == cisNone) return;
  // Without a preview the badged type icon that the painter set stays.
  if (platform::TIconImagePtr image = FOwner->DrawIcon(Path, state, true)) FOwner->SetCustomIcon(Path, image);
}

void TMacUpdatePreviewShellItemsThread::Execute() {
  NameThreadForDebugging("Badge previews");
  while (!Terminated()) {
    try {
      {
        std::unique_lock<std::mutex> l(FLock);
        FCond.wait(l, [this] { return FEvent; });
        FEvent = false;
      }
      if (Terminated()) break;
      // One event may stand for several added paths, so each wake-up works through the queue until
      // it is empty.
      for (std::string path = NextPath(); !path.empty() && !Terminated(); path = NextPath()) SetPreview(path);
    } catch (...) {
      TLog::AddCurrentException("TMacUpdatePreviewShellItemsThread.Execute");
    }
  }
}

// ---- painter --------------------------------------------------------------------------------

TMacUpdateShellItemsThread::TMacUpdateShellItemsThread(TDBOverIcon* DB, TWaitForResets waitForResets)
    : _db(DB), FWaitForResets(std::move(waitForResets)) {
  ++ThreadCount().MacUpdateShellItems;
  try {
    updatePreviewThread = std::make_unique<TMacUpdatePreviewShellItemsThread>(this);
    LoadImages();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the worker and the thread
    // count are undone here.
    updatePreviewThread.reset();
    --ThreadCount().MacUpdateShellItems;
    throw;
  }
  // Started last, because the painter thread uses the badge images and the preview worker.
  Start();
}

TMacUpdateShellItemsThread::~TMacUpdateShellItemsThread() {
  try {
    // The painter thread has to end first, as it hands paths to the preview worker. The worker is
    // freed next, while the badge images and the other members it reaches through its owner still
    // exist.
    Stop();
    if (Started()) WaitFor();
    updatePreviewThread.reset();
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItemsThread.Destroy");
  }
  --ThreadCount().MacUpdateShellItems;
}

void TMacUpdateShellItemsThread::LoadImages() {
  const std::string dir = TWorkSpace::GetResourcesDir();
  auto painter = platform::IconPainter();
  auto load = [&](const char* name) -> platform::TIconImagePtr {
    const std::string file = dir + name;
    std::error_code ec;
    // A missing file makes the construction fail even when no painter is installed.
    if (!fs::is_regular_file(file, ec)) throw TMyException(TMyProc::Format2("Icon file \"%s\" not found", {file}));
    // Without a painter nothing is drawn: the badges stay none.
    return painter ? painter->LoadImage(file) : nullptr;
  };
  _nsiEnable = load("s_enable.ico");
  _nsiError = load("s_error.ico");
  _nsiOk = load("s_ok.ico");
  _nsiUpdate = load("s_update.ico");
}

platform::TIconImagePtr TMacUpdateShellItemsThread::GetOverlayImage(TCurrentIconState state) const {
  switch (state) {
    case cisEnable:
      return _nsiEnable;
    case cisOK:
      return _nsiOk;
    case cisUpdate:
      return _nsiUpdate;
    case cisError:
      return _nsiError;
    default:
      return nullptr;
  }
}

// Paths are not merged: one queued twice is handled twice. If its state is unchanged, the second
// pass draws nothing and sets the remembered icon again.
void TMacUpdateShellItemsThread::Refresh(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(FCS);
    iconPathList.push_back(path);
    FManagmentEvent = true;
  }
  FCond.notify_one();
}

void TMacUpdateShellItemsThread::Stop() {
  try {
    {
      std::lock_guard<std::mutex> g(FCS);
      FMustStop = true;
      FManagmentEvent = true;
    }
    FCond.notify_one();
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItem.Stop");
  }
}

bool TMacUpdateShellItemsThread::MustLeave() const { return Terminated() || FMustStop.load(); }

void TMacUpdateShellItemsThread::SetCustomIcon(const std::string& path, const platform::TIconImagePtr& image) {
  TWorkSpace::SetFileCustomIcon(path, image);
}

void TMacUpdateShellItemsThread::RemoveCustomIcon(const std::string& path) {
  TWorkSpace::SetFileCustomIcon(path, nullptr);
}

void TMacUpdateShellItemsThread::Execute() {
  NameThreadForDebugging("Badge painter");
  try {
    for (int64_t waited = 0; waited < StartDelayMs && !MustLeave(); waited += StartDelayStepMs)
      platform::Sleeper().SleepMs(StartDelayStepMs);
    while (!MustLeave()) {
      {
        std::unique_lock<std::mutex> l(FCS);
        FCond.wait(l, [this] { return FManagmentEvent; });
        // Cleared before the queue is drained, so a Refresh that comes during the draining sets it
        // again. At worst this causes one extra pass that finds the queue empty.
        FManagmentEvent = false;
      }
      while (!MustLeave()) {
        std::string path;
        {
          std::lock_guard<std::mutex> g(FCS);
          if (iconPathList.empty()) break;
          path = std::move(iconPathList.front());
          iconPathList.pop_front();
        }
        try {
          if (FWaitForResets) FWaitForResets();
          const TCurrentIconState state = GetPathState(path);
          if (MustLeave() || CheckStopProcess(false, true)) break;
          TShellIconInfo* info = GetIconInfo(path, state);
          if (MustLeave() || CheckStopProcess(false, true)) break;
          // No entry means there is nothing to paint, for instance because a listed file is gone.
          // An entry with an icon is painted, and the preview follows only after that, so the
          // thumbnail replaces the type icon and not the reverse. An entry without an icon, as for
          // state none, takes the custom icon off.
          if (!info) {
            TLog::AddDbgText(TMyProc::Format2("Icon state for \"%s\" not found", {path}), "<no>");
          } else if (info->icon) {
            SetCustomIcon(path, info->icon);
            if (info->has_preview) updatePreviewThread->AddPath(path);
          } else {
            RemoveCustomIcon(path);
          }
        } catch (...) {
          TLog::AddCurrentException("TMacUpdateShellItemsThread.Execute(1)");
        }
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItemsThread.Execute");
  }
}

// Called by the painter and by the preview worker. Hidden and temporary files get no badge and are
// not looked up in the database. A failure also counts as none, which makes the painter remove the
// icon.
TCurrentIconState TMacUpdateShellItemsThread::GetPathState(const std::string& path) {
  try {
    if (TMyProc::IsFileHidden(path, true)) return cisNone;
    if (TMyProc::CheckIfTempFile(path, "")) return cisNone;
    return _db->GetPathState(path);
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItemsThread.GetPathState");
    return cisNone;
  }
}

std::string TMacUpdateShellItemsThread::FileTypeKey(const std::string& path) {
  std::error_code ec;
  // Everything that is not a regular file shares this one key, so all folders use the same drawn
  // icon per state.
  if (!fs::is_regular_file(path, ec)) return "_directory_";
  return TMyProc::ExtractFileExt(fs::path(path).filename().string());
}

// Works with two stores: the last state and icon of each path, and the drawn icon of each file
// type and state. If "a.jpg" and "b.jpg" both become cisOK, the first draws the icon and leaves it
// with the type, and the second takes it from there without drawing. State none draws nothing and
// clears the path's icon.
TShellIconInfo* TMacUpdateShellItemsThread::GetIconInfo(const std::string& path, TCurrentIconState state) {
  TShellIconInfo* info = nullptr;
  try {
    info = _oldIconList.FindByPath(path);
    if (info && !ExistsFollowed(path)) {
      _oldIconList.Remove(path);
      return nullptr;
    }
    if (!info) info = &_oldIconList.Add(path);
    if (info->state == state) return info;
    const std::string type = FileTypeKey(path);
    platform::TIconImagePtr image;
    if (state != cisNone) {
      info->has_preview = _fileTypeIconList.IsPreviewFileType(type);
      TShellFileTypeIconInfo& entry = _fileTypeIconList.Add(type);
      if (entry.Icons[state]) {
        info->state = state;
        info->icon = entry.Icons[state];
        return info;
      }
      image = DrawIcon(path, state, false);
      // A failed drawing stores null, so the next file of this type and state tries to draw again.
      entry.Icons[state] = image;
    }
    // Written only after the drawing, so an exception before this point leaves the old state and
    // the next request for the path tries again.
    info->state = state;
    info->icon = image;
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItem.GetIcon");
  }
  return info;
}

// ---- images ---------------------------------------------------------------------------------

platform::TIconImagePtr TMacUpdateShellItemsThread::DrawIcon(const std::string& path, TCurrentIconState state,
                                                             bool preview) {
  // The painter asks for the type icon, the preview worker for the thumbnail. A failed thumbnail
  // does not fall back to the type icon: the null result tells SetPreview to leave the icon
  // already set.
  platform::TIconImagePtr result;
  try {
    const platform::TIconImagePtr badge = GetOverlayImage(state);
    if (preview) {
      if (platform::TIconImagePtr thumb = GetFilePreview(path)) result = CopyFromExt(thumb, badge);
    } else if (auto painter = platform::IconPainter()) {
      // The type icon comes from the file's type, never from its custom
      // icon, so the custom icon need not be removed first.
      if (platform::TIconImagePtr icon = painter->TypeIcon(path)) result = CopyFromExt(icon, badge);
    }
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItemsThread.DrawIcon");
  }
  return result;
}

platform::TIconImagePtr TMacUpdateShellItemsThread::CopyFromExt(const platform::TIconImagePtr& source,
                                                                const platform::TIconImagePtr& badge) {
  auto painter = platform::IconPainter();
  // The badge may be null, as GetOverlayImage gives none for other states; only a missing painter
  // or source ends without an image.
  return painter && source ? painter->Compose(source, badge) : nullptr;
}

platform::TIconImagePtr TMacUpdateShellItemsThread::GetFilePreview(const std::string& path) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    auto painter = platform::IconPainter();
    platform::TIconImagePtr thumb = painter ? painter->Thumbnail(path, PreviewSize) : nullptr;
    // Also reached when no painter is installed. The null result is an ordinary outcome for the
    // caller, so it goes to the debug log only.
    if (!thumb) TLog::AddDbgText(TMyProc::Format2("Create preview fail: %s", {path}), "<no>");
    return thumb;
  } catch (...) {
    TLog::AddCurrentException("TMacUpdateShellItemsThread.GetFilePreview");
    return nullptr;
  }
}
