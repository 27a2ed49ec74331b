/*
 * Runs background jobs for one item: finding its download and direct links, and fetching its
 * preview picture. A starter fills a worker's fields, gives up ownership and starts it; the run
 * then stores links in the item and leaves the result in the worker for the end handler.
 * Exceptions raised by the work are logged and stop there, so the handler learns of a failure only
 * from an empty result. Preview workers also compare the shared main window handle with their
 * source to give up once the user has moved on.
 */
#include "model/uItemWorkers.h"

#include <algorithm>
#include <cctype>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "localdb/uDB.h"
#include "records/uSyncTask.h"
#include "texts/uTranslation.h"

namespace {

// The sync task of an id read from the database, owned by the caller; none
// when there is no such row or the read failed (logged).
std::unique_ptr<TSyncTask> GetSTask(int64_t id, bool isFile) {
  try {
    return DB().GetSTaskById(0, id, isFile);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSTask");
    return nullptr;
  }
}
// Atomic because preview workers read it in LeftFolder while another thread may be setting it.
std::atomic<intptr_t> GMainWindowHandle{0};

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

void SetMainWindowHandle(intptr_t handle) { GMainWindowHandle = handle; }
intptr_t MainWindowHandle() { return GMainWindowHandle.load(); }

// ---- starters --------------------------------------------------------------------

void TMyItem::StartGetDirectLink(TProcessType processType, bool byId,
                                 std::function<void(platform::TThread*)> OnTerminate) {
  auto thread = std::make_unique<TGetItemDirectLinkThread>();
  thread->FreeOnTerminate = true;
  thread->OnTerminate = std::move(OnTerminate);
  thread->processType = processType;
  // By id, the worker looks up its own copy and leaves this object alone; otherwise it works on
  // this very object.
  if (byId) {
    thread->id = id;
  } else {
    thread->myItem = this;
    thread->id = 0;
  }
  // With FreeOnTerminate set the thread deletes itself, so the unique_ptr has to let go before the
  // start. Until then an exception still frees the worker.
  thread.release()->Start();
}

void TMyItem::StartGetPreview(intptr_t sourceHandle, std::function<void(platform::TThread*)> OnTerminate) {
  auto thread = std::make_unique<TGetMyItemPreviewThread>();
  thread->FreeOnTerminate = true;
  thread->MyItem = this;
  thread->OnTerminate = std::move(OnTerminate);
  thread->sourceHandle = sourceHandle;
  thread.release()->Start();
}

// ---- TGetItemDirectLinkThread -------------------------------------------------------

TGetItemDirectLinkThread::TGetItemDirectLinkThread() { ThreadCount().GetItemDirectLink.fetch_add(1); }

TGetItemDirectLinkThread::~TGetItemDirectLinkThread() {
  // A worker that frees itself must not wait here, as it would be waiting for its own end. One
  // held by an owner is waited for, because Execute still uses the fields about to be destroyed.
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  ThreadCount().GetItemDirectLink.fetch_sub(1);
}

void TGetItemDirectLinkThread::Execute() {
  NameThreadForDebugging("TGetItemDirectLinkThread");
  try {
    if (!myItem) {
      if (id == 0) return;
      // Only a sync task can be looked up: the account's folder list keeps
      // no items (ptNone finds none) and other kinds have no look-up.
      if (processType == ptSync) FLookedUp = GetSTask(id, true);
      myItem = FLookedUp.get();
    }
    if (!myItem) return;
    // Null for other kinds, and also for a ptSync item whose object is not a TSyncTask; the item's
    // own setters are used for ptNone alone.
    auto* syncTask = processType == ptSync ? dynamic_cast<TSyncTask*>(myItem) : nullptr;

    if (myItem->downloadLink.empty()) {
      const std::string link = myItem->GetDownloadLink();
      if (syncTask)
        syncTask->SetDownloadLink(link);
      else if (processType == ptNone)
        myItem->SetDownloadLink(link);
    }
    if (myItem->downloadLink.empty())
      throw TMyException(Translation()->Errors.emptyDownloadLink + ": " + myItem->name);

    // Kept in the worker first, so the end handler still gets the link if storing it in the item
    // throws.
    directLink = myItem->GetDirectLink();
    if (syncTask)
      syncTask->SetDirectLink(directLink);
    else if (processType == ptNone)
      myItem->SetDirectLink(directLink);
  } catch (...) {
    TLog::AddCurrentException("TGetItemDirectLinkThread.Execute");
  }
  // The copy looked up by id is never handed out.
  if (FLookedUp) {
    // Cleared before the copy is freed, so the end handler finds null and not a dangling pointer.
    // Standing after the catch, this also runs when a link step threw.
    myItem = nullptr;
    FLookedUp.reset();
  }
}

// ---- TGetMyItemPreviewThread --------------------------------------------------------

TGetMyItemPreviewThread::TGetMyItemPreviewThread() { TDesktop::previewThreadCount.fetch_add(1); }

TGetMyItemPreviewThread::~TGetMyItemPreviewThread() {
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  TDesktop::previewThreadCount.fetch_sub(1);
}

void TGetMyItemPreviewThread::Execute() {
  NameThreadForDebugging("TGetMyItemPreviewThread");
  try {
    if (!MyItem) return;
    // No preview is kept between requests.
    if (MyItem->previewLink.empty() && MyItem->id > 0) {
      // Without a web object the link stays empty, and GetPreview then returns no picture without
      // making a request.
      if (IMyWeb web = CommonMyWeb()) MyItem->SetPreviewLink(web->getPreviewLink(MyItem->id));
    }
    myStream = GetPreview(MyItem->previewLink);
  } catch (...) {
    TLog::AddCurrentException("TGetMyItemPreviewThread.Execute");
  }
}

bool TGetMyItemPreviewThread::LeftFolder() const {
  // Zero is ruled out first: MainWindowHandle() is also 0 while there is no main window, and the
  // two would match.
  if (sourceHandle == 0 || sourceHandle != MainWindowHandle()) return false;
  TAccount* account = AccountOrNull();
  return account && account->currentDirId.load() != MyItem->parentId;
}

std::unique_ptr<platform::TMemoryStream> TGetMyItemPreviewThread::GetPreview(const std::string& link) {
  if (link.empty()) return nullptr;
  // Five attempts with a 10000 ms pause after each failure but the last: at most four pauses,
  // about 40 s on top of the requests.
  for (int32_t attempt = 1; attempt <= Attempts; ++attempt) {
    if (LeftFolder()) return nullptr;
    try {
      CheckAllConnectionFlags(attempt, link, true, true, false);
      TIdHTTPEx http;
      http.Request.Connection = "close";
      http.HandleRedirects = true;
      http.IOHandler = std::make_unique<TIdSSLIOHandlerSocketOpenSSLEx>();
      http.MaxResponseSize = PreviewMaxSize;
      http.ApplyProxy(ProxySettingsOf(Options().Proxy));
      const std::string body = http.Get(link);
      const std::string type = Lower(http.ResponseHeader("Content-Type"));
      // Substring matching lets "image/jpeg; charset=x" count as itJpeg. A type that matches
      // nothing leaves previewImgType at its initial itJpeg, and the body is still delivered.
      if (type.find("jpeg") != std::string::npos)
        previewImgType = itJpeg;
      else if (type.find("bmp") != std::string::npos)
        previewImgType = itBmp;
      else if (type.find("gif") != std::string::npos)
        previewImgType = itGif;
      else if (type.find("png") != std::string::npos)
        previewImgType = itPng;
      auto stream = std::make_unique<platform::TMemoryStream>();
      stream->Write(body.data(), static_cast<int64_t>(body.size()));
      stream->Seek(0, platform::soBeginning);
      return stream;
    } catch (const TEmptyException&) {
      // Leaves the retry loop at once and is logged by Execute, with myStream still empty. This
      // handler has to stand before the std::exception one, since handlers are tried in order.
      throw;
    } catch (const EIdResponseTooLarge& e) {
      // Retrying would fetch the same oversized reply again.
      TLog::AddException("TGetMyItemPreviewThread.GetPreview", &e,
                         "preview refused: larger than " + std::to_string(PreviewMaxSize) + " bytes");
      return nullptr;
    } catch (std::exception& e) {
      // Asked before logging, so a failed attempt for a folder the user has left ends without a
      // log line.
      if (LeftFolder()) return nullptr;
      TLog::AddException("TGetMyItemPreviewThread.GetPreview", &e, "attempt=" + std::to_string(attempt));
      if (CheckAPIException(e) == TFaultClass::fcFinal) return nullptr;
      if (attempt < Attempts) TMyProc::MySleep(AttemptPauseMs);
    }
  }
  // Reached when every attempt failed with a fault that was not final; the exception is built for
  // the log and not thrown.
  TMyException e("Unable to get preview");
  TLog::AddException("TGetMyItemPreviewThread.GetPreview", &e);
  return nullptr;
}
