/*
 * Finds, offers, downloads and hands over a new version of the program. UpdateCheck asks the
 * service on a thread whose end handler compares versions and offers the update; on a yes,
 * GetUpdate starts a second thread that records what the archive must be and starts its transfer.
 * The functions for the transfer then report its start, check, success or failure. They share one
 * record, Desktop().Update, which is changed under UpdateLock and saved after a change of status.
 * UpdateHandleStatus later acts on the saved status: it installs, cleans up or resets.
 */
#include "model/uProgramUpdate.h"

#include <filesystem>
#include <memory>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "records/uDownloadTask.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kToolAgent = "MAC";
constexpr const char* kToolKey = "UPDATER_SYNC";
constexpr const char* kDontAskSuffix = "FCA036B0-2E66-44DA-838F-FFC80309B4FD";

TUpdate& Update() { return Desktop().Update; }

void Save() {
  if (TIniParams* params = IniParamsOrNull()) params->Update->Save();
}

void Post(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2) {
  // A handle of 0 means that no window is waiting, so callers can post without checking.
  if (handle == 0) return;
  if (const auto& post = AccountServices().PostMessage) post(handle, msg, p1, p2);
}

bool SamePath(const std::string& a, const std::string& b) {
  // Compares the text of the paths only, without resolving links. Appending "" gives both a
  // closing separator, so "/a/x/../b" and "/a/b/" both become "/a/b/" and match.
  return fs::path(a).lexically_normal() / "" == fs::path(b).lexically_normal() / "";
}

std::string ArchivePath(const TUpdate& u) { return TMyProc::ToPath(u.directory, u.name); }

void DeleteArchive(const TUpdate& u) {
  // Without a name the path would no longer point at an archive inside the directory.
  if (u.name.empty()) return;
  std::error_code ec;
  fs::remove(ArchivePath(u), ec);
}

std::string OfferText() {
  const auto t = Translation();
  return FormatText(t->Infos.updateAvailable1_, {"Brelvo"}) + "\n" + t->Infos.updateAvailable2;
}

void OpenLink(const std::string& url) { UserInterface()->OpenInternetExplorer(url); }

// Shows what a download thread reports when it failed.
void OnDownloadTerminate(platform::TThread* sender) {
  auto* thread = static_cast<TGetProgramUpdateThread*>(sender);
  // An empty text means that the thread had nothing to report, so no notice appears.
  if (!thread->resultText.empty()) TMyProc::ShowBalloonHint(thread->resultText, htError, true);
}

}  // namespace

// ---- TCheckUpdateThread

TCheckUpdateThread::TCheckUpdateThread() { ++ThreadCount().CheckUpdate; }
TCheckUpdateThread::~TCheckUpdateThread() { --ThreadCount().CheckUpdate; }

void TCheckUpdateThread::Execute() {
  NameThreadForDebugging("TCheckUpdateThread");
  try {
    // In test mode the version comes from the test file and the service is not asked.
    if (TTestData* test = TestDataOrNull(); test && test->useTest) {
      currentVersion = test->updateVersion;
      return;
    }
    TDesktop& d = Desktop();
    d.GetWSDLType();
    IMyWeb web = CommonMyWeb();
    if (!web) throw TConnectException("No service client");
    const std::string version = web->getToolVersion(kToolAgent, kToolKey);
    // No version offered: no update, which is no failure.
    if (version.empty()) {
      // UpdateOnCheckTerminate compares resultText with this same text to tell "nothing offered"
      // from a real failure, so both places must use the same entry.
      resultText = Translation()->Errors.versionisempty;
      TLog::AddText("No update version offered", "TCheckUpdateThread.Execute", false);
      return;
    }
    TLog::AddText("Update version: " + version, "TCheckUpdateThread.Execute");
    currentVersion = TMyProc::StrToVersion(version, false);
  } catch (const std::exception& e) {
    resultText = e.what();
    TLog::AddException("TCheckUpdateThread.Execute", &e);
  }
}

// ---- the pending update's lock

std::recursive_mutex& UpdateLock() {
  // Recursive, because functions that hold it call others that take it again: UpdateHandleStatus
  // calls UpdateArchiveUsable, which calls Save, which ends in TUpdateParams::Save.
  static std::recursive_mutex lock;
  return lock;
}

// ---- TGetProgramUpdateThread

TGetProgramUpdateThread::TGetProgramUpdateThread() { ++ThreadCount().GetProgramUpdate; }
TGetProgramUpdateThread::~TGetProgramUpdateThread() { --ThreadCount().GetProgramUpdate; }

void TGetProgramUpdateThread::Execute() {
  NameThreadForDebugging("TGetProgramUpdateThread");
  try {
    const auto t = Translation();
    TUpdate& u = Update();
    Post(sourceHandle, MSG_SET_PROCESSING_STATUS, pfsGetFileLink, 1);
    IMyWeb web = CommonMyWeb();
    if (!web) throw TConnectException("No service client");
    TMyItem item;
    item.name = UpdateArchiveName;
    item.isFile = true;
    item.size = 0;
    item.downloadLink = web->getToolUrl(kToolAgent, kToolKey);
    if (item.downloadLink.empty()) throw TMyException(t->Errors.emptyURL);
    item.id = TMyProcLinks::GetFileId(item.downloadLink);
    {
      // The lock is taken only around changes of the record and not across the calls to the
      // service, so a slow answer does not block other users of the record.
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      u.id = item.id;
    }
    // What the archive must be: the installation refuses any other file.
    bool failed = false;
    // A link without a usable file id skips the request and fails in the next line. Without a
    // checksum and a size there would be nothing to check the archive against, so the download
    // does not start.
    std::unique_ptr<TMyItem> info = item.id > 0 ? web->getItemInfo(item.id, true, failed) : nullptr;
    if (!info || failed || info->md5.empty() || info->size < 0) throw TMyException(t->Errors.getItemInfo);
    std::string directory;
    {
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      u.fileSize = info->size;
      u.md5 = info->md5;
      u.directory = directory = Desktop().Path.tempDir;
      u.name = item.name;
      Save();
    }
    TLog::AddText("Download update \"" + item.name + "\" to \"" + directory + "\" (" + item.downloadLink + ")",
                  "TGetProgramUpdateThread.Execute");
    std::shared_ptr<TDownloadTask> task = item.AddAsDTask(directory, -1, true, utUrlDownload, ptUpdate);
    if (!task) {
      // No task was made, so the id recorded above is withdrawn before the failure is reported.
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      u.id = 0;
      Save();
      throw TMyException(t->Errors.downloadFile);
    }
    task->name = item.name;  // the archive keeps its own name whatever the link says
    IEngineCalls* engine = ModelServices().Engine;
    if (!engine) throw TMyException("No transfer engine for the update's download");
    while (!engine->StartDTaskLoad(*task, ptUpdate, sourceHandle)) TMyProc::MySleep(1000, 50);
    // The thread ends once the transfer has started, not when the archive is complete. An empty
    // resultText therefore says only that the start succeeded; the outcome comes through
    // UpdateDownloadFinished or UpdateDownloadFailed.
    Post(sourceHandle, MSG_SET_PROCESSING_STATUS, pfsDownloadUpdate, 1);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') resultText = e.what();
    TLog::AddException("TGetProgramUpdateThread.Execute", &e);
  }
}

// ---- the pending update

bool UpdateHandleStatus() {
  try {
    std::lock_guard<std::recursive_mutex> lock(UpdateLock());
    TUpdate& u = Update();
    switch (u.Status) {
      // A leftover offer or a broken-off transfer is not resumed. The record is reset, and the
      // next check starts anew.
      case usAvailable:
      case usDownloading:
        u.Status = usNone;
        u.id = 0;
        Save();
        return false;
      case usDownloaded:
        // The archive is checked right before it is run, however long ago it was downloaded. If
        // the check fails, UpdateArchiveUsable has already deleted it and reset the record, and
        // the installer is not started.
        return UpdateArchiveUsable() && TLocalProc::RunSilentUpdate();
      case usUpdated:
        UpdateRemoveInstalled();
        return false;
      case usNone:
        return false;
    }
  } catch (...) {
    TLog::AddCurrentException("TUpdate.HandleStatus");
  }
  return false;
}

// More than a query: a failed check deletes the archive, resets the status and saves. The text in
// why is set only when the result is false.
bool UpdateArchiveUsable(std::string* why) {
  std::lock_guard<std::recursive_mutex> lock(UpdateLock());
  TUpdate& u = Update();
  try {
    TLocalProc::CheckUpdateArchive(ArchivePath(u), u);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TUpdate.CheckArchive", &e);
    if (why) *why = e.what();
  }
  DeleteArchive(u);
  u.Status = usNone;
  u.id = 0;
  Save();
  return false;
}

bool UpdateRemoveInstalled() {
  std::lock_guard<std::recursive_mutex> lock(UpdateLock());
  TUpdate& u = Update();
  std::error_code ec;
  if (!u.name.empty()) {
    const std::string archive = ArchivePath(u);
    // symlink_status does not follow links, so a link to a missing file still counts as something
    // to remove. When removal fails, the status stays usUpdated and the next UpdateHandleStatus
    // tries again.
    if (fs::symlink_status(archive, ec).type() != fs::file_type::not_found && !fs::remove(archive, ec)) {
      TLog::AddText("The installed update's archive stays: " + archive + (ec ? " (" + ec.message() + ")" : ""),
                    "TUpdate.RemoveInstalled");
      return false;
    }
  }
  // What else lies there is removed only in the program's own folder.
  const TDesktop* d = DesktopOrNull();
  if (d && !u.directory.empty() && !d->Path.tempDir.empty() &&
      SamePath(u.directory, d->Path.tempDir)) {
    const std::string unpack = TMyProc::ToPath(u.directory, "tmp");
    // A failure here is only logged; the update still counts as cleaned up.
    fs::remove_all(unpack, ec);
    if (ec) TLog::AddText("Unable to remove " + unpack + ": " + ec.message(), "TUpdate.RemoveInstalled");
    ec.clear();
    // is_empty answers false on an error, so the folder goes only when it is known to be empty and
    // other files in it stay.
    if (fs::is_empty(u.directory, ec)) fs::remove(u.directory, ec);
  }
  u.Status = usNone;
  u.id = 0;
  Save();
  return true;
}

void UpdateCheck(bool silent, std::function<void(platform::TThread*)> onTerminate) {
  try {
    TLog::AddText("Current version: " + TMyProc::VersionToStr(Desktop().Version, true, true, false), "TUpdate.Check");
    auto thread = std::make_unique<TCheckUpdateThread>();
    {
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      // A critical update makes even a requested check silent, which suppresses the boxes for a
      // failure and for "no update" but not the offer itself.
      thread->silentCheck = silent || Update().criticalUpdate;
    }
    thread->FreeOnTerminate = true;
    thread->OnTerminate = onTerminate ? std::move(onTerminate) : [](platform::TThread* sender) {
      UpdateOnCheckTerminate(*static_cast<TCheckUpdateThread*>(sender));
    };
    // Ownership passes to the thread before it runs, since it may finish and free itself before
    // Start returns.
    thread.release()->Start();
  } catch (...) {
    TLog::AddCurrentException("TUpdate.Check");
  }
}

void UpdateOnCheckTerminate(TCheckUpdateThread& check) {
  try {
    const auto t = Translation();
    TDesktop& d = Desktop();
    TUpdate& u = d.Update;
    TProgramVersion found = check.currentVersion;
    if (!check.resultText.empty()) {
      if (check.resultText != t->Errors.versionisempty) {
        if (!check.silentCheck) TMyProc::MessageBox(check.resultText, "Brelvo", mtError, {mbOK});
        return;
      }
      // No version offered is treated as finding the installed one. The comparison below then
      // gives 0 and ends in the ordinary "no update" answer instead of an error box.
      found = d.Version;
    }
    if (TMyProc::CompareVersion(found, d.Version, false) <= 0) {
      if (!check.silentCheck)
        TMyProc::MessageBox(FormatText(t->Infos.updateUnavailable_, {"Brelvo"}), "Brelvo", mtInformation, {mbOK});
      return;
    }
    bool oldUpdate, critical;
    std::string link;
    {
      // The values are copied so that no message box opens while the lock is held; a box may stay
      // open for long and would block the download's thread.
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      oldUpdate = u.oldUpdate;
      link = u.link;
      critical = u.criticalUpdate;
    }
    if (oldUpdate) {
      if (TMyProc::MessageBox(OfferText(), t->Captions.updateAvailable, mtConfirmation, {mbYes, mbNo}) == mrYes)
        OpenLink(!link.empty() ? link : "https://" + d.ServiceDomains.front() + "/download.jsp");
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      // Only a silent check respects the hidden message, and only for the version already
      // recorded; a different version is offered again.
      if (check.silentCheck && !u.showMessage && TMyProc::IsVersionEqual(u.Version, found, false)) return;
      // With 2.1 pending and 2.2 found, the link and archive of 2.1 are of no more use. They must
      // go before the record takes the new version.
      if ((u.Status == usAvailable || u.Status == usDownloading) &&
          TMyProc::CompareVersion(found, u.Version, false) > 0) {
        u.link.clear();
        DeleteArchive(u);
      }
      // Recorded before the user answers, so a no leaves the status at usAvailable until
      // UpdateHandleStatus resets it.
      u.Status = usAvailable;
      u.Version = found;
      Save();
    }
    // A critical update is offered like any other, only never hidden by an
    // earlier "Don't ask again". That box declines the version offered, not
    // every later one.
    const std::string key = TMyProc::VersionToStr(found, true, true, false) + kDontAskSuffix;
    const int answer = TMyProc::MessageBox(OfferText(), t->Captions.updateAvailable, mtConfirmation, {mbYes, mbNo},
                                           !critical, critical ? NoDontAskID : key, t->Common.dontshow);
    if (answer != mrYes) return;
    if (!d.loggedIn()) {
      TMyProc::ShowBalloonHint(t->Infos.logInToUpdate, htInfo, true);
      return;
    }
    // The download shows in the progress window, which offers the update
    // once it is in place; without a window a failure becomes a notice.
    IProcessingWindow* window = d.OpenProcessingForm(pfsDownloadUpdate, true);
    GetUpdate(window ? d.processingHandle.load() : 0, [window](platform::TThread* sender) {
      // The window may have been closed since the download began. The captured pointer is
      // therefore only compared with the current window, and used only when they match; otherwise
      // the failure appears as a notice.
      TDesktop* desktop = DesktopOrNull();
      if (window && desktop && desktop->ProcessingForm.get() == window)
        window->OnGetProgramUpdateTerminate(sender);
      else
        OnDownloadTerminate(sender);
    });
  } catch (...) {
    TLog::AddCurrentException("TUpdate.OnCheckUpdateTerminate");
  }
}

void GetUpdate(intptr_t handle, std::function<void(platform::TThread*)> onTerminate) {
  try {
    auto thread = std::make_unique<TGetProgramUpdateThread>();
    thread->sourceHandle = handle;
    thread->OnTerminate = std::move(onTerminate);
    thread->FreeOnTerminate = true;
    thread.release()->Start();
  } catch (...) {
    TLog::AddCurrentException("TDesktop.GetUpdate");
  }
}

// ---- the archive's transfer

void UpdateDownloadStarted() {
  // Once saved, this status lets UpdateHandleStatus recognise a transfer that was cut off.
  std::lock_guard<std::recursive_mutex> lock(UpdateLock());
  TUpdate& u = Update();
  u.Status = usDownloading;
  Save();
}

void UpdateCheckDownloadedArchive(const TDownloadTask& task) {
  // A copy lets the check run without holding the lock. The expected size and checksum come from
  // the record, the place of the file from the task.
  TUpdate probe;
  {
    std::lock_guard<std::recursive_mutex> lock(UpdateLock());
    probe = Update();
  }
  probe.directory = task.directory;
  probe.name = task.name;
  const std::string archive = ArchivePath(probe);
  try {
    TLocalProc::CheckUpdateArchive(archive, probe);
  } catch (...) {
    std::error_code ec;
    fs::remove(archive, ec);  // never installed later
    // Passed on so that the caller learns of the failure and does not go on to report the download
    // as finished.
    throw;
  }
}

// Makes no check of its own: UpdateCheckDownloadedArchive is the step for that, and
// UpdateHandleStatus checks again before installing. The record is saved before the window is
// told, so the window finds the new status in place.
void UpdateDownloadFinished(const TDownloadTask& task, intptr_t handle) {
  std::lock_guard<std::recursive_mutex> lock(UpdateLock());
  TUpdate& u = Update();
  u.Status = usDownloaded;
  u.directory = task.directory;
  u.name = task.name;
  Save();
  Post(handle, MSG_UPDATE_DOWNLOADED, 0, 0);
  u.id = 0;
}

void UpdateDownloadFailed(const std::string& message, intptr_t handle) {
  Post(handle, MSG_SET_PROCESSING_STATUS, 0, 0);
  TMyProc::ShowBalloonHint(Translation()->Errors.unableToDownloadUpdates + ": " + message, htError, true);
  std::lock_guard<std::recursive_mutex> lock(UpdateLock());
  TUpdate& u = Update();
  // Back to available rather than none, so that a check which finds a still newer version also
  // drops what is left of this archive.
  u.Status = usAvailable;
  Save();
}
