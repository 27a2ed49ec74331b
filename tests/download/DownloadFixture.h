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

#include <unistd.h>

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
#include "tests/support/FrameFixture.h"
#include "transfer/uDownloadFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "sync/uSyncFolderOps.h"

// A fresh folder inside `parent` (when it exists), removed at the end.
class TShmDir {
 public:
  explicit TShmDir(const std::filesystem::path& parent) {
    std::error_code ec;
    if (!std::filesystem::is_directory(parent, ec)) return;
    for (int i = 0;; ++i) {
      auto p = parent / ("brelvo-dl-" + std::to_string(::getpid()) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(p, ec)) {
        FPath = p;
        break;
      }
    }
  }
  ~TShmDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  std::string Str() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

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

class DownloadFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    // The database in memory where the machine offers it: the schema is
    // made statement by statement, each synced.
    FUserDir = FShm.Str().empty() ? FDataDir + "/account" : FShm.Str();
    std::filesystem::create_directories(FUserDir);
    Desktop().Path.myUserDir = FUserDir;
    InitGlobalDB(FUserDir + "/sync.db");
    DB().CreateDB();
    Runtime().Sync.Set(std::make_unique<TSync>());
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
    DoneMyWebPool();
    FSoap.Stop();
    FreeGlobalSync();
    FreeGlobalDB();
    DBResetAll();
    ResetModelServices();
    FreeFileTypes();
    FrameFixture::TearDown();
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

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  TShmDir FShm{"/dev/shm"};
  std::string FUserDir;
  std::shared_ptr<TSyncFolder> FFolder;
  int32_t FLastSegments = 0;
  bool FSavedAuto = true;
};
