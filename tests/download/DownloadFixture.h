// A signed-in run against the stand-in's account, with the account's
// database, the sync engine and one synchronised folder (the active one)
// at <home>/Brelvo standing for the account's root folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "foundation/uFileType.h"
#include "foundation/uLocalProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/support/EngineFixture.h"
#include "transfer/uDownloadFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "sync/uSyncFolderOps.h"

inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = gen();
    for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class DownloadFixture : public EngineFixture {
 protected:
  DownloadFixture() {
    FSetup.WebPool = 20;
    // The schema is made statement by statement, each synced.
    FSetup.InMemoryDB = true;
    FSetup.Account = false;
  }
  void SetUp() override {
    EngineFixture::SetUp();
    CreateFileTypes();
    TUserOptions& o = Options();
    o.Download.RetryDelay = 0;
    o.Download.RetriesNumber = 4;
    DownloadTimeouts().ReadMs = 400;
    FSavedAuto = DownloadOptMan().Enabled;

    FFolder = std::make_shared<TSyncFolder>();
    FFolder->ID = FAccount->RootId();
    FFolder->Name = "Brelvo";
    FFolder->PCFolder = FHome.Str() + "/Brelvo";
    std::filesystem::create_directories(FFolder->PCFolder);
    EXPECT_TRUE(SaveSFolder(*FFolder, true));
    Sync().List.Add(FFolder);
    Sync().SetActiveSFolder(FFolder);
  }
  void TearDown() override {
    DownloadOptMan().Enabled = FSavedAuto;
    DownloadTimeouts() = TDownloadTimeouts{};
    FFolder.reset();
    EngineFixture::TearDown();
    FreeFileTypes();
  }

  // The sync task of a service file as the service lists it, in the
  // folder's directory `sub` (relative; empty: the folder itself).
  std::unique_ptr<TSyncTask> STaskOf(int64_t fileId, const std::string& sub = "") {
    bool failed = false;
    std::unique_ptr<TMyItem> item = CommonMyWeb()->getItemInfo(fileId, true, failed);
    EXPECT_TRUE(item && !failed);
    auto t = std::make_unique<TSyncTask>();
    t->GetFromMyItem(*item);
    t->SFolder_id = FFolder->ID;
    t->directory = sub.empty() ? FFolder->PCFolder : FFolder->PCFolder + "/" + sub;
    t->Status = stsNew;
    t->Action = staDownload;
    t->DTask_id = fileId;
    // A second look (a new version, a new run) replaces the row.
    EXPECT_TRUE(t->Save(0, !DB().GetSTaskByID(fileId)));
    return t;
  }
  // Its transfer task, stored, as a file thread holds it while it runs.
  std::unique_ptr<TDownloadTask> DTaskOf(const TSyncTask& s) {
    auto d = std::make_unique<TDownloadTask>();
    d->id = s.id;
    d->isFile = true;
    d->name = s.name;
    d->directory = s.directory;
    d->FileSize = s.size;
    d->Action = staDownload;
    d->UrlType = utNone;
    d->fromTolvane = false;
    try {
      EXPECT_TRUE(d->Save(ptSync, {}, true));
    } catch (const TDBException&) {
      EXPECT_TRUE(d->Save(ptSync, {}, false));  // the row of a former run
    }
    d->Status = dtsLoading;
    return d;
  }
  // A new file on the service and its stored sync and transfer tasks.
  std::unique_ptr<TDownloadTask> NewDownload(const std::string& name, const std::string& content,
                                             std::unique_ptr<TSyncTask>* stask = nullptr,
                                             const std::string& sub = "") {
    const int64_t id = FAccount->AddFile(FAccount->RootId(), name, content);
    auto s = STaskOf(id, sub);
    auto d = DTaskOf(*s);
    if (stask) *stask = std::move(s);
    return d;
  }
  // Runs the download of a task to its end; the failure's text, or empty.
  std::string Download(TDownloadTask& task, TProcessType p = ptSync) {
    try {
      TFileDownload d(task, p);
      d.Run();
      FLastSegments = d.SegmentsStarted();
      return {};
    } catch (const TEmptyException&) {
      return "(silent)";
    } catch (const std::exception& e) {
      return std::string(e.what()).empty() ? "(empty)" : e.what();
    }
  }
  // The ranges asked for by the GETs of file requests since `from`.
  std::vector<std::string> RangesAsked(size_t from = 0) {
    std::vector<std::string> ranges;
    auto all = FSoap.Received();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].Method == "GET") ranges.push_back(all[i].Headers.count("range") ? all[i].Headers.at("range") : "");
    return ranges;
  }
  size_t Received() { return FSoap.Received().size(); }
  std::string PartFolder() { return FFolder->PCFolder + "/.qvz"; }
  size_t PartFiles() {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PartFolder(), ec); !ec && it != std::filesystem::directory_iterator();
         ++it)
      ++n;
    return n;
  }
  int64_t SegmentRows(int64_t id) { return DB().GetSegmentsOk(id).Count(); }

  std::shared_ptr<TSyncFolder> FFolder;
  int32_t FLastSegments = 0;
  bool FSavedAuto = true;
};
