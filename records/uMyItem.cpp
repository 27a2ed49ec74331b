/*
 * Gives an item its operations: copying and refreshing its fields, fetching its links and folder
 * settings, building codes for web pages and forums, and turning it into a transfer or sync task.
 * Requests to the service go through MyWeb(), which takes a client from the pool and raises when
 * there is none. Methods that can fail this way log the exception under their own name and return
 * a failure value, so callers must test results. The download link comes first: direct links are
 * requested with it and the pasted codes point to it.
 */
#include "records/uMyItem.h"

#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"

namespace {

// A client from the pool; raises when none can be had, so the caller's
// handler logs it and returns its failure value.
std::shared_ptr<IMyItemWeb> MyWeb() {
  CheckStopProcess(true, false);
  auto& make = ModelServices().CommonMyWeb;
  std::shared_ptr<IMyItemWeb> web = make ? make() : nullptr;
  if (!web) throw TConnectException("No service client");
  return web;
}

}  // namespace

void TMyItem::CopyTo(TMyItem& dest) const {
  dest.id = id;
  dest.parentId = parentId;
  dest.size = size;
  dest.downloadCount = downloadCount;
  dest.md5 = md5;
  dest.previewLink = previewLink;
  dest.directLink = directLink;
  dest.downloadLink = downloadLink;
  dest.name = name;
  dest.date = date;
  dest.fileType = fileType;
  dest.isFile = isFile;
  dest.Highlighted = Highlighted;
  dest.NeedUpdate = NeedUpdate;
  dest.shared = shared;
  dest.FStatus = FStatus;
}

// Takes over what describes the item on the service and leaves directLink, previewLink, fileType,
// Highlighted and NeedUpdate as they were, unlike CopyTo. A null info changes nothing.
void TMyItem::AssignInfo(const TMyItem* info) {
  if (!info) return;
  try {
    id = info->id;
    name = info->name;
    downloadLink = info->downloadLink;
    size = info->size;
    parentId = info->parentId;
    date = info->date;
    shared = info->shared;
    md5 = info->md5;
    downloadCount = info->downloadCount;
    SetRemoved(info->GetRemoved());
    isFile = info->isFile;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.AssignInfo");
  }
}

bool TMyItem::GetFromUTask(const TDownloadTask& task) {
  try {
    name = task.name;
    isFile = task.isFile;
    // A task with a local id takes the id of its upload once there is one: id -5 with UploadId 812
    // gives 812, while -5 with UploadId 0 stays -5.
    id = (task.id < 0 && task.UploadId > 0) ? task.UploadId : task.id;
    directLink = task.URL;
    size = task.FileSize;
    parentId = task.parentID;
    date = Now();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetFromUTask");
    return false;
  }
}

bool TMyItem::UpdateInfo() {
  try {
    bool failed = false;
    std::unique_ptr<TMyItem> info = MyWeb()->getItemInfo(id, isFile, failed);
    // Only a missing answer counts as failure. When the service knows no such item, info is null,
    // AssignInfo ignores it, and the result is true with the item unchanged.
    if (failed) return false;
    AssignInfo(info.get());
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.UpdateInfo");
    return false;
  }
}

bool TMyItem::IsShortcut() const {
  try {
    return Utf8LowerCase(TMyProc::ExtractFileExt(name)) == ".lnk";
  } catch (...) {
    TLog::AddCurrentException("TMyItem.IsShortcut");
    return false;
  }
}

// Fetches the link once and keeps it in the item, so later calls make no request. An empty answer
// or a failure leaves it empty, and the next call asks again. Items with an id of 0 or below are
// never asked about.
std::string TMyItem::GetDownloadLink() {
  try {
    if (!downloadLink.empty() || id <= 0) return downloadLink;
    std::string link;
    if (isFile) {
      link = MyWeb()->getFileDownloadLink(id);
    } else {
      bool failed = false;
      std::unique_ptr<TMyItem> info = MyWeb()->getItemInfo(id, false, failed);
      if (!failed && info) link = info->downloadLink;
    }
    downloadLink = link;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetDownloadLink");
  }
  return downloadLink;
}

// Needs downloadLink to be filled already, and asks the service at each call: the answer is
// returned but not kept in directLink.
std::string TMyItem::GetDirectLink() {
  try {
    if (downloadLink.empty()) return {};
    return MyWeb()->getDirectLink(downloadLink);
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetDirectLink");
    return {};
  }
}

bool TMyItem::SetDownloadLink(const std::string& value) {
  if (downloadLink == value) return false;
  downloadLink = value;
  return true;
}

bool TMyItem::SetDirectLink(const std::string& value) {
  if (directLink == value) return false;
  directLink = value;
  return true;
}

// Unlike the two setters above, true here does not mean a change: a non-empty value gives true
// even when it equals the old one, and an empty value never clears the link.
bool TMyItem::SetPreviewLink(const std::string& value) {
  if (value.empty()) return false;
  previewLink = value;
  return true;
}

bool TMyItem::IsPicture() const {
  auto types = FileTypes();
  // Without a type table no item counts as a picture, and the codes below show the name instead of
  // an image.
  return types && types->GetTypeByExt(TMyProc::ExtractFileExt(name)).globalType == fgtPhoto;
}

// Also changes the item: directLink is replaced by its cleared form before the image address is
// derived from it. A path such as /download/a.png becomes /img/a.png in the result only.
std::string TMyItem::ImageLink() {
  if (!directLink.empty()) directLink = TMyProcLinks::GetClearURL(directLink);
  return TMyProc::ReplaceSubStr(directLink, "/download/", "/img/");
}

namespace {
// A name as the text of a forum code: its own square brackets would end the code.
std::string ForumText(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    // Round brackets keep the name readable: `a[1].zip` becomes `a(1).zip`.
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
  }
  return out;
}
}  // namespace

// Codes are pasted into other people's pages: addresses are percent-encoded
// and names escaped, so that no name or link can end the code early.
std::string TMyItem::GetHTMLCode() {
  try {
    std::string x = IsPicture() ? "<img src=\"" + TMyProcLinks::EncodeLink(ImageLink()) + "\" border=\"0\">"
                                : TMyProcLinks::HTMLText(name);
    // Uses downloadLink as it stands and does not fetch it, so GetDownloadLink has to run first
    // for an item that has none yet.
    return "<a href=\"" + TMyProcLinks::EncodeLink(downloadLink) + "\" target=_blank>" + x + "</a>";
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetHTMLCode");
    return {};
  }
}

std::string TMyItem::GetForumCode() {
  try {
    std::string x = IsPicture() ? "[IMG]" + TMyProcLinks::EncodeLink(ImageLink()) + "[/IMG]" : ForumText(name);
    return "[URL=" + TMyProcLinks::EncodeLink(downloadLink) + "]" + x + "[/URL]";
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetForumCode");
    return {};
  }
}

std::string TMyItem::GetForumCode2() {
  try {
    // Differs from GetForumCode in its lower-case tags and in carrying the image address inside
    // the tag, with no closing one.
    std::string x = IsPicture() ? "[img=" + TMyProcLinks::EncodeLink(ImageLink()) + "]" : ForumText(name);
    return "[url=" + TMyProcLinks::EncodeLink(downloadLink) + "]" + x + "[/url]";
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetForumCode2");
    return {};
  }
}

bool TMyItem::SetShared(bool value) {
  shared = value;
  return true;
}

bool TMyItem::SetSharedMode(uint8_t shareMode) { return SetShared(shareMode == ShareModeShared); }

std::unique_ptr<TFolderProperties> TMyItem::GetFolderProperties() {
  try {
    if (isFile || id <= 0) return nullptr;
    std::unique_ptr<TFolderProperties> props = MyWeb()->getFolderSharingProperties(id);
    // Reading the properties also brings the item's own shared flag in line with the service;
    // without an answer the flag stays as it was.
    if (props) SetSharedMode(props->ShareMode);
    return props;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetFolderProperties");
    return nullptr;
  }
}

std::unique_ptr<TFolderProperties> TMyItem::GetSharedFolderProperties() {
  try {
    if (isFile || id <= 0) return nullptr;
    auto props = std::make_unique<TFolderProperties>();
    props->SharedWithMe = true;
    props->FolderID = id;
    // Only the permission is requested; 255 here means it is not known, so Access must not be read
    // as a plain yes or no.
    props->Access = MyWeb()->getInvitePermission(id);
    return props;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetSharedFolderProperties");
    return nullptr;
  }
}

bool TMyItem::SetFolderProperties(const TFolderProperties& props) {
  try {
    std::string error;
    MyWeb()->setFolderSharingProperties(id, props, error);
    // A refusal arrives as text, not as an exception. Raising it here logs it, returns false and
    // skips the update of the shared flag below.
    if (!error.empty()) throw TMyException(error);
    SetSharedMode(props.ShareMode);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.SetFolderProperties");
    return false;
  }
}

void TMyItem::GetFileProperties(RFilePropertiesInfo& info) {
  try {
    // Set before the request, so an item without a service id leaves with -1 instead of an id from
    // an earlier use of info.
    info.fileID = -1;
    if (id > 0) MyWeb()->getFilePropertiesInfo(id, info);
  } catch (...) {
    TLog::AddCurrentException("TMyItem.GetFileProperties");
  }
}

// Builds a download task from the item, settles its id, address and first status, and only then
// writes the row. The caller owns the returned task; an exception on the way, a database failure
// in Save included, gives nullptr.
std::unique_ptr<TDownloadTask> TMyItem::AddAsDTask(const std::string& directory, int32_t level,
                                                   bool fromTolvane, TUrlType urlType,
                                                   TProcessType processType) {
  try {
    auto task = std::make_unique<TDownloadTask>();
    task->GetFromMyItem(*this);
    task->UrlType = urlType;
    // An item without an id gets a local negative one, so that its row can be told from others.
    if (task->id == 0) task->id = NextDownloadLocalID();
    if (fromTolvane && task->isFile && task->URL.empty() && task->UrlType != utNone) {
      auto web = MyWeb();
      std::string link = task->UrlType == utDownloadHelper ? web->getDirectLinkEx(downloadLink)
                                                           : web->getDirectLink(downloadLink);
      // The answer can be the text err-link-fmt instead of an address. In that case, or when it is
      // empty, the task keeps the download link, so URL is not left without the link the item has.
      if (!link.empty() && link != "err-link-fmt") {
        task->URL = link;
        if (task->name.empty()) task->name = TMyProcLinks::ExtractFileNameFromURL(link);
      } else {
        task->URL = downloadLink;
      }
    }
    task->directory = directory;
    task->subLevel = level;
    task->Action = staDownload;
    task->fromTolvane = fromTolvane;
    if (!task->CheckDuplicated(processType)) throw TEmptyException();
    if (!task->isFile) {
      task->Status = dtsFolder;
    } else {
      IAccountCalls* account = ModelServices().Account;
      // Without an account the download is made ready at once. StartDownloadsImmediately raises
      // when there are no options, and then no task is made.
      bool now = !account || account->StartDownloadsImmediately();
      task->Status = now ? dtsReady : dtsStoped;
      task->SegmentsOK = std::make_unique<TMyList<TSegment>>();
      task->NeedUpdate = true;
    }
    task->Save(processType, {}, true);
    return task;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.AddAsDTask");
    return nullptr;
  }
}

bool TMyItem::AddAsSTask() {
  try {
    TSyncTask task;
    task.GetFromMyItem(*this);
    IEngineCalls* engine = ModelServices().Engine;
    if (!engine) throw TSyncException("No synchronisation engine for " + name);
    // Holding the shared_ptr keeps the folder alive while the engine works with the raw pointer;
    // that pointer is null when no folder is active.
    std::shared_ptr<TSyncFolder> folder = engine->GetActiveSFolder();
    if (!engine->OnAddSiteSTask(folder.get(), task)) throw TEmptyException();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyItem.AddAsSTask");
    return false;
  }
}

bool TMyItem::AddToMyItems(bool isDownloaded) {
  try {
    // The account's list takes folders only, so a file counts as done without a call.
    if (isFile) return true;
    IAccountCalls* account = ModelServices().Account;
    if (!account) throw TMyException("No folder list of the account");
    return account->AddToAccountDirs(*this, isDownloaded);
  } catch (...) {
    TLog::AddCurrentException("TMyItem.AddToMyItems");
    return false;
  }
}
