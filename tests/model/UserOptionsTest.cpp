/*
 * Checks how the user options are created, saved to options.xml and loaded again, together with
 * the command-line switches that go over them. Tests write a file by hand or through Save, load it
 * into a new object with LoadNew and compare the fields. The account and proxy passwords take
 * another path: Save puts them into the secret store and leaves their elements empty, and Load
 * fetches them back. Damaged files, bad single values and failing writes are covered as well,
 * where defaults or the old file must survive and the log must say so. The uploader's login flag
 * is process-wide, so it is read and set by functions and not through the options object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "model/uUserOptions.h"
#include "platform/FileIO.h"
#include "service/uDesktop.h"
#include "tests/model/FixedOptionsFile.h"
#include "tests/model/ModelFixture.h"

namespace fs = std::filesystem;

namespace {

class UserOptionsTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // Tests write the options file themselves before the first Save, so the folder has to exist
    // from the start.
    fs::create_directories(FDataDir);
    FFile = FDataDir + "/options.xml";
  }
  // Loads into a fresh object, so a value seen afterwards comes from the file, the secret store,
  // the switches or the defaults, and not from an earlier load. The arguments stand for the
  // command line.
  std::unique_ptr<TUserOptions> LoadNew(std::vector<std::string> args = {}) {
    auto o = std::make_unique<TUserOptions>();
    o->Load(TParamList(std::move(args)));
    return o;
  }
  // A file with one section holding the given key elements.
  void WriteSection(const std::string& section, const std::string& keys) {
    // The keys are put in as raw XML, so a test can also write values that Save would not produce.
    WriteAll(FFile, "<XMLOptions><" + section + ">" + keys + "</" + section + "></XMLOptions>");
  }
  // The path a new options object uses by itself; CreationValues checks that the two agree.
  std::string FFile;
};

// Sets every stored option to a value other than its creation value.
void SetEveryOption(TUserOptions& o) {
  o.Login = "user@example.org";
  // Set in the form in which a password comes back from Load, so the values can be compared
  // directly after a round trip.
  o.Password = TMyProcLinks::passwordToMD5("secret");
  o.RememberMe = true;
  // This flag belongs to the process and not to o, so setting it here shows through every options
  // object.
  SetUploaderLoggedIn(true);
  o.NewSyncOnStartup = false;
  o.NewSearchedMediaOnStartup = false;
  o.SetComputerName("desk-01");
  o.FirstUploadDone = true;
  // Filled by position in the order of declaration, which is not the order of the file: the third
  // value is RunOnWinStartup, while the third key in the file is ShowBalloonHint. A field added in
  // the middle would shift the values after it without an error.
  o.General = {false, false, true, true, false, false, false, false};
  o.Proxy = {true, true, false, "bob", "proxy pw", "proxy.lan", 3128};
  auto& u = o.Upload;
  u.AutoParams = false, u.JobsCount = 7, u.SegmentsCount = 9, u.RetryDelay = 11, u.RetriesNumber = 12;
  u.segmentSize = 1048576, u.CreateSubDirs = csdNo, u.IfFileExists = ifeAsk, u.ToLimitSpeed = true;
  u.MaxSpeed = 1000, u.StartUpload = sdManually, u.AlwaysDirRequest = true;
  auto& d = o.Download;
  // The angle brackets and the ampersand have to be escaped in XML, so this value also tests the
  // writer's escaping.
  d.AutoParams = false, d.JobsCount = 4, d.SegmentsCount = 6, d.DefaultDirectory = "/home/me/Down <&>/";
  d.RetryDelay = 8, d.RetriesNumber = 2, d.DataToDisk = 65536, d.CreateSubDirs = csdYes;
  d.IfFileExists = ifeStop, d.ToLimitSpeed = true, d.MaxSpeed = 2048, d.StartDownload = sdManually;
  d.AlwaysDirRequest = true;
  // By position: the repeat interval 30, five sync jobs, two analyze jobs, no automatic sync, and
  // the action for local deletes.
  o.Sync = {30, 5, 2, false, sdlRestore};
  o.Language.Current = "/usr/share/brelvo/language/Deutsch.xml";
}

// Each stored option as "Section/Key" and its value in the file's text form.
std::vector<std::pair<std::string, std::string>> StoredValues(const TUserOptions& o) {
  // The file writes true as -1 and false as 0, so the expected tables use the same two texts.
  auto b = [](bool v) { return std::string(v ? "-1" : "0"); };
  // Enumerations pass through here too and come out as their number, as they do in the file.
  auto n = [](int64_t v) { return std::to_string(v); };
  const TGeneralOptions& g = o.General;
  const TUploadOptions& u = o.Upload;
  const TDownloadOptions& d = o.Download;
  // The rows follow the order of the file. HandWrittenFileOfTheFileFormatLoadsEveryKey compares
  // them with its own table by index, so a new row has to go to the same place in both.
  return {
      {"Options/Login", o.Login},
      {"Options/Password", o.Password},
      {"Options/RememberMe", b(o.RememberMe)},
      {"Options/UploaderLoggedIn", b(GetUploaderLoggedIn())},
      {"Options/NewSyncOnStartup", b(o.NewSyncOnStartup)},
      {"Options/NewSearchedMediaOnStartup", b(o.NewSearchedMediaOnStartup)},
      {"Options/computerName", o.ComputerName()},
      {"Options/FirstUploadDone", b(o.FirstUploadDone)},
      {"GeneralOptions/AutoLogin", b(g.AutoLogin)},
      {"GeneralOptions/MinimizeToTray", b(g.MinimizeToTray)},
      {"GeneralOptions/ShowBalloonHint", b(g.ShowBalloonHint)},
      {"GeneralOptions/RunOnWinStartup", b(g.RunOnWinStartup)},
      {"GeneralOptions/UseSSL", b(g.UseSSL)},
      {"GeneralOptions/MinimizeOnStartup", b(g.MinimizeOnStartup)},
      {"GeneralOptions/OpenFolderOnStartup", b(g.OpenFolderOnStartup)},
      {"GeneralOptions/HandleScreenshots", b(g.HandleScreenshots)},
      {"ProxyOptions/UseProxy", b(o.Proxy.UseProxy)},
      {"ProxyOptions/UseIESettings", b(o.Proxy.UseIESettings)},
      {"ProxyOptions/Server", o.Proxy.Server},
      {"ProxyOptions/Port", n(o.Proxy.Port)},
      {"ProxyOptions/User", o.Proxy.User},
      {"ProxyOptions/Password", o.Proxy.Password},
      {"ProxyOptions/Authenticate", b(o.Proxy.Authenticate)},
      {"UploadOptions/AutoParams", b(u.AutoParams)},
      {"UploadOptions/JobsCount", n(u.JobsCount)},
      {"UploadOptions/SegmentsCount", n(u.SegmentsCount)},
      {"UploadOptions/RetryDelay", n(u.RetryDelay)},
      {"UploadOptions/RetriesNumber", n(u.RetriesNumber)},
      {"UploadOptions/SegmentSize", n(u.segmentSize)},
      {"UploadOptions/CreateSubDirs", n(u.CreateSubDirs)},
      {"UploadOptions/IfFileExists", n(u.IfFileExists)},
      {"UploadOptions/ToLimitSpeed", b(u.ToLimitSpeed)},
      {"UploadOptions/MaxSpeed", n(u.MaxSpeed)},
      {"UploadOptions/StartUpload", n(u.StartUpload)},
      {"UploadOptions/AlwaysDirRequest", b(u.AlwaysDirRequest)},
      {"DownloadOptions/AutoParams", b(d.AutoParams)},
      {"DownloadOptions/JobsCount", n(d.JobsCount)},
      {"DownloadOptions/SegmentsCount", n(d.SegmentsCount)},
      {"DownloadOptions/DefaultDirectory", d.DefaultDirectory},
      {"DownloadOptions/RetryDelay", n(d.RetryDelay)},
      {"DownloadOptions/RetriesNumber", n(d.RetriesNumber)},
      {"DownloadOptions/DataToDisk", n(d.DataToDisk)},
      {"DownloadOptions/CreateSubDirs", n(d.CreateSubDirs)},
      {"DownloadOptions/IfFileExists", n(d.IfFileExists)},
      {"DownloadOptions/ToLimitSpeed", b(d.ToLimitSpeed)},
      {"DownloadOptions/MaxSpeed", n(d.MaxSpeed)},
      {"DownloadOptions/StartDownload", n(d.StartDownload)},
      {"DownloadOptions/AlwaysDirRequest", b(d.AlwaysDirRequest)},
      {"SyncOptions/SyncJobsCount", n(o.Sync.SyncJobsCount)},
      {"SyncOptions/AnalyzeJobsCount", n(o.Sync.AnalyzeJobsCount)},
      {"SyncOptions/RepeatAnalyze", n(o.Sync.RepeatAnalyze)},
      {"SyncOptions/AutomaticSync", b(o.Sync.AutomaticSync)},
      {"SyncOptions/DeleteOnLocal", n(o.Sync.DeleteOnLocal)},
      {"SyncOptions/MassDeletePercent", n(o.Sync.MassDeletePercent)},
      {"SyncOptions/MassDeleteMinItems", n(o.Sync.MassDeleteMinItems)},
      {"LanguageOptions/Current", o.Language.Current},
  };
}

// The proxy of the environment, set for one test and put back afterwards.
class TEnvironmentProxy {
 public:
  // Clears all six names before setting one, so a proxy configured on the machine that runs the
  // tests cannot take precedence over the given address.
  explicit TEnvironmentProxy(const char* httpProxy) {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      // The value is copied into a string before the variable is removed, because the pointer from
      // getenv need not stay valid after that. An unset variable is kept apart from one that is
      // set but empty.
      FSaved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
    setenv("http_proxy", httpProxy, 1);
  }
  ~TEnvironmentProxy() {
    // Variables that were unset before are removed again and not left empty, since a program can
    // tell the two apart.
    for (const auto& [n, v] : FSaved)
      if (v)
        setenv(n, v->c_str(), 1);
      else
        unsetenv(n);
  }

 private:
  // Proxy variables are in use in lower and upper case, so both spellings are saved and cleared.
  static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                           "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
  // The names point to string literals, so the plain pointers stay valid; only the values need
  // copies.
  std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

}  // namespace

TEST_F(UserOptionsTest, EveryOptionSurvivesSaveAndLoad) {
  // Not an option itself, but the last part of the extended computer name checked below.
  Desktop().volumeSNMD5 = "abc123";
  {
    TUserOptions o;
    SetEveryOption(o);
    ASSERT_TRUE(o.Save());
  }
  SetUploaderLoggedIn(false);
  auto o = LoadNew();
  TUserOptions want;
  // The expected values come from the same function that filled the saved object, so a new option
  // needs its value in one place only.
  SetEveryOption(want);
  EXPECT_EQ(o->Login, want.Login);
  EXPECT_EQ(o->Password, want.Password);
  EXPECT_TRUE(o->RememberMe);
  EXPECT_TRUE(GetUploaderLoggedIn());
  EXPECT_FALSE(o->NewSyncOnStartup);
  EXPECT_FALSE(o->NewSearchedMediaOnStartup);
  EXPECT_EQ(o->ComputerName(), "desk-01");
  // The two bars enclose an empty middle part; the name comes first and the volume's digest last.
  EXPECT_EQ(o->ComputerNameExt(), "desk-01||abc123");
  EXPECT_TRUE(o->FirstUploadDone);
  const auto& g = o->General;
  // Listed in the order of declaration, to match the braces in SetEveryOption.
  EXPECT_EQ((std::vector<bool>{g.AutoLogin, g.MinimizeToTray, g.RunOnWinStartup, g.UseSSL, g.ShowBalloonHint,
                               g.MinimizeOnStartup, g.OpenFolderOnStartup, g.HandleScreenshots}),
            (std::vector<bool>{false, false, true, true, false, false, false, false}));
  EXPECT_TRUE(o->Proxy.Authenticate);
  EXPECT_TRUE(o->Proxy.UseProxy);
  EXPECT_FALSE(o->Proxy.UseIESettings);
  EXPECT_EQ(o->Proxy.User, "bob");
  EXPECT_EQ(o->Proxy.Password, "proxy pw");
  EXPECT_EQ(o->Proxy.Server, "proxy.lan");
  EXPECT_EQ(o->Proxy.Port, 3128);
  const auto &u = o->Upload, &wu = want.Upload;
  EXPECT_EQ((std::vector<int64_t>{u.AutoParams, u.JobsCount, u.SegmentsCount, u.RetryDelay, u.RetriesNumber,
                                  u.segmentSize, u.CreateSubDirs, u.IfFileExists, u.ToLimitSpeed, u.MaxSpeed,
                                  u.StartUpload, u.AlwaysDirRequest}),
            (std::vector<int64_t>{wu.AutoParams, wu.JobsCount, wu.SegmentsCount, wu.RetryDelay, wu.RetriesNumber,
                                  wu.segmentSize, wu.CreateSubDirs, wu.IfFileExists, wu.ToLimitSpeed, wu.MaxSpeed,
                                  wu.StartUpload, wu.AlwaysDirRequest}));
  const auto &d = o->Download, &wd = want.Download;
  EXPECT_EQ((std::vector<int64_t>{d.AutoParams, d.JobsCount, d.SegmentsCount, d.RetryDelay, d.RetriesNumber,
                                  d.DataToDisk, d.CreateSubDirs, d.IfFileExists, d.ToLimitSpeed, d.MaxSpeed,
                                  d.StartDownload, d.AlwaysDirRequest}),
            (std::vector<int64_t>{wd.AutoParams, wd.JobsCount, wd.SegmentsCount, wd.RetryDelay, wd.RetriesNumber,
                                  wd.DataToDisk, wd.CreateSubDirs, wd.IfFileExists, wd.ToLimitSpeed, wd.MaxSpeed,
                                  wd.StartDownload, wd.AlwaysDirRequest}));
  // Compared apart from the numbers, as it is the one text in this section.
  EXPECT_EQ(d.DefaultDirectory, wd.DefaultDirectory);
  EXPECT_EQ((std::vector<int64_t>{o->Sync.RepeatAnalyze, o->Sync.SyncJobsCount, o->Sync.AnalyzeJobsCount,
                                  o->Sync.AutomaticSync, o->Sync.DeleteOnLocal}),
            (std::vector<int64_t>{30, 5, 2, false, sdlRestore}));
  EXPECT_EQ(o->Language.Current, want.Language.Current);
}

TEST_F(UserOptionsTest, SavedFileHasTheSectionsAndKeysOfTheFileFormatInOrder) {
  // Spelled out in full and not taken from StoredValues, so that a key renamed or moved by
  // accident shows up against a fixed list.
  const std::vector<std::string> format = {
      "Options/Login", "Options/Password", "Options/RememberMe", "Options/UploaderLoggedIn",
      "Options/NewSyncOnStartup", "Options/NewSearchedMediaOnStartup", "Options/computerName",
      "Options/FirstUploadDone",
      "GeneralOptions/AutoLogin", "GeneralOptions/MinimizeToTray", "GeneralOptions/ShowBalloonHint",
      "GeneralOptions/RunOnWinStartup", "GeneralOptions/UseSSL", "GeneralOptions/MinimizeOnStartup",
      "GeneralOptions/OpenFolderOnStartup", "GeneralOptions/HandleScreenshots",
      "ProxyOptions/UseProxy", "ProxyOptions/UseIESettings", "ProxyOptions/Server", "ProxyOptions/Port",
      "ProxyOptions/User", "ProxyOptions/Password", "ProxyOptions/Authenticate",
      "UploadOptions/AutoParams", "UploadOptions/JobsCount", "UploadOptions/SegmentsCount",
      "UploadOptions/RetryDelay", "UploadOptions/RetriesNumber", "UploadOptions/SegmentSize",
      "UploadOptions/CreateSubDirs", "UploadOptions/IfFileExists", "UploadOptions/ToLimitSpeed",
      "UploadOptions/MaxSpeed", "UploadOptions/StartUpload", "UploadOptions/AlwaysDirRequest",
      "DownloadOptions/AutoParams", "DownloadOptions/JobsCount", "DownloadOptions/SegmentsCount",
      "DownloadOptions/DefaultDirectory", "DownloadOptions/RetryDelay", "DownloadOptions/RetriesNumber",
      "DownloadOptions/DataToDisk", "DownloadOptions/CreateSubDirs", "DownloadOptions/IfFileExists",
      "DownloadOptions/ToLimitSpeed", "DownloadOptions/MaxSpeed", "DownloadOptions/StartDownload",
      "DownloadOptions/AlwaysDirRequest",
      "SyncOptions/SyncJobsCount", "SyncOptions/AnalyzeJobsCount", "SyncOptions/RepeatAnalyze",
      "SyncOptions/AutomaticSync", "SyncOptions/DeleteOnLocal", "SyncOptions/MassDeletePercent",
      "SyncOptions/MassDeleteMinItems",
      "LanguageOptions/Current",
  };
  // An object with nothing but creation values is enough, because Save writes each key even when
  // its value is the default.
  TUserOptions o;
  ASSERT_TRUE(o.Save());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(FFile.c_str()));
  EXPECT_STREQ(doc.document_element().name(), "XMLOptions");
  std::vector<std::string> saved;
  for (pugi::xml_node section : doc.document_element().children())
    for (pugi::xml_node key : section.children()) saved.push_back(std::string(section.name()) + "/" + key.name());
  for (size_t i = 0; i < std::max(saved.size(), format.size()); ++i)
    EXPECT_EQ(i < saved.size() ? saved[i] : "<none>", i < format.size() ? format[i] : "<none>") << "key " << i;
}

// A round trip cannot show an error that the writer and the reader share. This file was not made
// by Save, so it tests the reader on its own, key by key.
TEST_F(UserOptionsTest, HandWrittenFileOfTheFileFormatLoadsEveryKey) {
  // The destructor puts the binding back even when an ASSERT leaves the test early, so later tests
  // are not affected.
  struct TBinding {
    TBinding() { TMyProcLinks::TEST_SetMachineBinding("VOLUME-A"); }  // the file's password is bound to it
    ~TBinding() { TMyProcLinks::TEST_SetMachineBinding(""); }
  } binding;
  // Gives the system a proxy that differs from the file's, so the server and port show which of
  // the two was used.
  TEnvironmentProxy systemProxy("http://sys.lan:8118/");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Options/Login", "ann@example.org"},
      {"Options/Password", "md5:0123456789abcdef0123456789abcdef"},
      {"Options/RememberMe", "-1"},
      {"Options/UploaderLoggedIn", "-1"},
      {"Options/NewSyncOnStartup", "0"},
      {"Options/NewSearchedMediaOnStartup", "0"},
      {"Options/computerName", "desk-07"},
      {"Options/FirstUploadDone", "-1"},
      {"GeneralOptions/AutoLogin", "0"},
      {"GeneralOptions/MinimizeToTray", "0"},
      {"GeneralOptions/ShowBalloonHint", "0"},
      {"GeneralOptions/RunOnWinStartup", "-1"},
      {"GeneralOptions/UseSSL", "-1"},
      {"GeneralOptions/MinimizeOnStartup", "0"},
      {"GeneralOptions/OpenFolderOnStartup", "0"},
      {"GeneralOptions/HandleScreenshots", "0"},
      {"ProxyOptions/UseProxy", "-1"},
      {"ProxyOptions/UseIESettings", "-1"},
      // Both switches on: the system's proxy replaces the file's (checked below).
      {"ProxyOptions/Server", "sys.lan"},
      {"ProxyOptions/Port", "8118"},
      {"ProxyOptions/User", "bob"},
      {"ProxyOptions/Password", "proxy pw"},
      {"ProxyOptions/Authenticate", "-1"},
      {"UploadOptions/AutoParams", "0"},
      {"UploadOptions/JobsCount", "7"},
      {"UploadOptions/SegmentsCount", "9"},
      {"UploadOptions/RetryDelay", "11"},
      {"UploadOptions/RetriesNumber", "12"},
      {"UploadOptions/SegmentSize", "1048576"},
      {"UploadOptions/CreateSubDirs", "2"},
      {"UploadOptions/IfFileExists", "3"},
      {"UploadOptions/ToLimitSpeed", "-1"},
      {"UploadOptions/MaxSpeed", "1000"},
      {"UploadOptions/StartUpload", "1"},
      {"UploadOptions/AlwaysDirRequest", "-1"},
      {"DownloadOptions/AutoParams", "0"},
      {"DownloadOptions/JobsCount", "4"},
      {"DownloadOptions/SegmentsCount", "6"},
      {"DownloadOptions/DefaultDirectory", "/home/ann/Downloads/"},
      {"DownloadOptions/RetryDelay", "8"},
      {"DownloadOptions/RetriesNumber", "2"},
      {"DownloadOptions/DataToDisk", "65536"},
      {"DownloadOptions/CreateSubDirs", "0"},
      {"DownloadOptions/IfFileExists", "2"},
      {"DownloadOptions/ToLimitSpeed", "-1"},
      {"DownloadOptions/MaxSpeed", "2048"},
      {"DownloadOptions/StartDownload", "1"},
      {"DownloadOptions/AlwaysDirRequest", "-1"},
      {"SyncOptions/SyncJobsCount", "6"},
      {"SyncOptions/AnalyzeJobsCount", "5"},
      {"SyncOptions/RepeatAnalyze", "30"},
      {"SyncOptions/AutomaticSync", "0"},
      {"SyncOptions/DeleteOnLocal", "3"},
      {"SyncOptions/MassDeletePercent", "30"},
      {"SyncOptions/MassDeleteMinItems", "100"},
      {"LanguageOptions/Current", "/usr/share/brelvo/language/Deutsch.xml"},
  };
  WriteAll(FFile, FixedOptionsFile);
  auto o = LoadNew();
  // Read before the next object is created. The login flag is process-wide and creating an options
  // object sets it back, so in the other order the loaded value would be lost.
  const auto loaded = StoredValues(*o);
  const auto created = StoredValues(TUserOptions());
  // The loop indexes both tables by the same number, so their lengths have to agree first.
  ASSERT_EQ(loaded.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Stops at the first row whose key differs; after that, values would be compared with those of
    // another key.
    ASSERT_EQ(loaded[i].first, want[i].first);
    EXPECT_EQ(loaded[i].second, want[i].second) << want[i].first;
    // Keeps the table meaningful: a key that Load ignored would keep its creation value and could
    // otherwise pass unnoticed.
    EXPECT_NE(created[i].second, want[i].second) << want[i].first << " must differ from its creation value";
  }

  // With the system's proxy not asked for, the file's own server and port.
  std::string text = FixedOptionsFile;
  const std::string ie = "<UseIESettings>-1</UseIESettings>";
  // If the element were missing, find would give npos and replace would throw, so the test cannot
  // go on with an unchanged file.
  text.replace(text.find(ie), ie.size(), "<UseIESettings>0</UseIESettings>");
  WriteAll(FFile, text);
  o = LoadNew();
  // The environment still names sys.lan at this point, so only the switch in the file makes the
  // difference.
  EXPECT_EQ(o->Proxy.Server, "proxy.lan");
  EXPECT_EQ(o->Proxy.Port, 3128);
}

TEST_F(UserOptionsTest, DefaultFileHasEveryKeyAndNoPassword) {
  TUserOptions o;
  o.Login = "me@example.org";
  // Set as plain text here; the checks at the end show that it is turned into its digest before it
  // is stored.
  o.Password = "hunter2";
  ASSERT_TRUE(o.Save());

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(FFile.c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "XMLOptions");
  std::vector<std::string> sections;
  size_t keys = 0;
  for (pugi::xml_node s : root.children()) {
    sections.push_back(s.name());
    for (pugi::xml_node k : s.children()) {
      ++keys;
      std::string v = k.text().get();
      if (std::string(k.name()) == "AutoLogin") {
        EXPECT_EQ(v, "-1");
      }
      if (std::string(k.name()) == "RememberMe") {
        EXPECT_EQ(v, "0");
      }
    }
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"Options", "GeneralOptions", "ProxyOptions", "UploadOptions",
                                                "DownloadOptions", "SyncOptions", "LanguageOptions"}));
  // Eight general account keys, eight for behaviour, seven for the proxy, twelve for uploads,
  // thirteen for downloads, seven for sync and one for the language.
  EXPECT_EQ(keys, 56u);
  EXPECT_STREQ(root.child("Options").child_value("Password"), "");
  // The login does go into the file, but in encoded form.
  EXPECT_EQ(root.child("Options").child_value("Login"), TMyProcLinks::EncodePwd("me@example.org", false));

  const std::string text = ReadAll(FFile);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // Skips the four characters of the "md5:" prefix, so the bare digest is not in the file either.
  EXPECT_EQ(text.find(TMyProcLinks::passwordToMD5("hunter2").substr(4)), std::string::npos);
  std::string kept;
  // The store is keyed by the login, so the same login has to be known before the password can be
  // fetched again.
  ASSERT_TRUE(FSecrets->Lookup("me@example.org", kept));
  EXPECT_EQ(kept, TMyProcLinks::passwordToMD5("hunter2"));
  // The mask leaves the nine permission bits, and of these only reading and writing by the owner
  // may be set. The file still holds the login and other personal settings.
  EXPECT_EQ(fs::status(FFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UserOptionsTest, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  // Far longer than a real options file. If Save wrote over it in place without cutting it, the
  // rest of this text would follow the XML and the load below would fail.
  WriteAll(FFile, std::string(100000, 'x'));
  TUserOptions o;
  o.Sync.RepeatAnalyze = 99;
  ASSERT_TRUE(o.Save());
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(FDataDir))
    if (e.path().filename().string().rfind("options.xml", 0) == 0) ++files;
  // The prefix matches the file itself and any name made from it, so exactly one match means that
  // the file is there and nothing else is.
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(LoadNew()->Sync.RepeatAnalyze, 99);
}

TEST_F(UserOptionsTest, SaveThatCannotWriteKeepsTheOldFileAndLogs) {
  OpenLog();
  TUserOptions o;
  o.Path = FDataDir + "/options.xml/sub";  // a folder that cannot exist under a file
  // Creates the regular file that stands where the path above needs a folder.
  WriteAll(FFile, "<XMLOptions/>");
  EXPECT_FALSE(o.Save());
  EXPECT_EQ(ReadAll(FFile), "<XMLOptions/>");
  o.Path.clear();  // no data folder known: nothing is written anywhere
  EXPECT_FALSE(o.Save());
  // One line for each of the two failed saves, the blocked folder and the empty path.
  EXPECT_EQ(CountLinesWith(LogLines(), "TUserOptions.Save"), 2u);
}

// A full disk, a failed sync or a refused rename while the options are
// written: the save fails with the system's reason, the file holds the last
// options whole and nothing is left beside it.
TEST_F(UserOptionsTest, AFaultWhileWritingKeepsTheLastOptionsWhole) {
  OpenLog();
  TUserOptions o;
  o.Sync.RepeatAnalyze = 7;
  // A first save without faults gives the content that each failing save has to leave as it is.
  ASSERT_TRUE(o.Save());
  const std::string saved = ReadAll(FFile);
  // Counted from here and not from zero, so only lines added by the failing saves matter.
  size_t logged = CountLinesWith(LogLines(), "TUserOptions.Save");
  const struct {
    platform::TFileStep step;
    int error;
    const char* reason;
  } faults[] = {
      {platform::TFileStep::Write, ENOSPC, "No space left on device"},
      {platform::TFileStep::Sync, EIO, "Input/output error"},
      {platform::TFileStep::Rename, EIO, "Input/output error"},
  };
  for (const auto& f : faults) {
    // Fails just the chosen step on just the options file; zero lets a step go ahead. The lambda
    // refers to the current row, so it must be removed before the row goes out of scope.
    platform::TEST_SetFileFault([&](platform::TFileStep step, const std::string& path) {
      return step == f.step && path == FFile ? f.error : 0;
    });
    // A value other than the saved 7, so a file that was replaced in spite of the fault would show
    // up on loading.
    o.Sync.RepeatAnalyze = 99;
    EXPECT_FALSE(o.Save()) << f.reason;
    // Removed before the checks, which read files and should not meet the fault themselves.
    platform::TEST_SetFileFault(nullptr);
    EXPECT_EQ(ReadAll(FFile), saved) << f.reason;
    EXPECT_EQ(LoadNew()->Sync.RepeatAnalyze, 7) << f.reason;
    // The dot at the end of the prefix leaves out options.xml itself and matches only files named
    // after it.
    for (const auto& e : fs::directory_iterator(FDataDir))
      EXPECT_EQ(e.path().filename().string().rfind("options.xml.", 0), std::string::npos) << e.path();
    const std::vector<std::string> lines = LogLines();
    // The count goes up by one per fault: a failed save logs once, not once for each step it gives
    // up.
    EXPECT_EQ(CountLinesWith(lines, "TUserOptions.Save"), ++logged) << f.reason;
    // At least one, because the lines add up over the loop and two of the faults have the same
    // reason.
    EXPECT_GE(CountLinesWith(lines, f.reason), 1u) << f.reason;
  }
}

TEST_F(UserOptionsTest, DamagedFileGivesDefaultsALogLineAndIsKeptAside) {
  OpenLog();
  // The truncated text has a complete RepeatAnalyze of 55 before the break. The result must still
  // be the default of 10, so nothing is taken from a file that does not parse to its end.
  const std::string damaged[] = {
      "<XMLOptions><SyncOptions><RepeatAnalyze>55</RepeatAnalyze></SyncOptions>",  // truncated
      "\x01\x02 not xml at all",
      "",
  };
  for (const std::string& text : damaged) {
    WriteAll(FFile, text);
    auto o = LoadNew({"-login=switch@example.org", "-test"});
    EXPECT_EQ(o->Sync.RepeatAnalyze, 10) << text;
    EXPECT_EQ(o->Login, "switch@example.org") << "the switches still apply";
    EXPECT_TRUE(o->TestMode);
    // The copy has one fixed name, so each damaged file replaces the one kept before it.
    EXPECT_EQ(ReadAll(FFile + ".damaged"), text) << "the user's file is kept for repair";
  }
  EXPECT_EQ(CountLinesWith(LogLines(), "TUserOptions.Load"), 3u);
}

// Mixes bad values with good ones in the same sections. A bad value falls back to its default and
// is logged, and reading goes on with the next key.
TEST_F(UserOptionsTest, BadValuesLoseOnlyThemselves) {
  OpenLog();
  WriteAll(FFile,
           "<XMLOptions>"
           "<ProxyOptions><Server>p.lan</Server><Port>abc</Port><User>bob</User><Authenticate>-1</Authenticate>"
           "</ProxyOptions>"
           "<UploadOptions><SegmentSize>4294967296</SegmentSize><MaxSpeed>4294967301</MaxSpeed>"
           "<CreateSubDirs>7</CreateSubDirs><IfFileExists>3</IfFileExists><StartUpload>-1</StartUpload>"
           "</UploadOptions>"
           "<DownloadOptions><CreateSubDirs>255</CreateSubDirs><StartDownload>1</StartDownload></DownloadOptions>"
           "<SyncOptions><DeleteOnLocal>4</DeleteOnLocal><RepeatAnalyze>20</RepeatAnalyze></SyncOptions>"
           "</XMLOptions>");
  auto o = LoadNew();
  EXPECT_EQ(o->Proxy.Server, "p.lan");
  EXPECT_EQ(o->Proxy.Port, 8080) << "a number that does not convert keeps the default";
  EXPECT_EQ(o->Proxy.User, "bob") << "and the keys after it are still read";
  EXPECT_TRUE(o->Proxy.Authenticate);
  // The text is 2 to the power of 32, one more than 32 bits can hold, so the default stays.
  EXPECT_EQ(o->Upload.segmentSize, 5120000) << "beyond 32 bits";
  // The text is 4294967301, which is 4294967296 + 5, so the low 32 bits are 5. Unlike the segment
  // size, this value is taken and adds no line to the log.
  EXPECT_EQ(o->Upload.MaxSpeed, 5) << "read as 64 bits, low 32 bits kept";
  EXPECT_EQ(o->Upload.CreateSubDirs, csdAsk) << "out of range";
  EXPECT_EQ(o->Upload.IfFileExists, ifeAsk);
  EXPECT_EQ(o->Upload.StartUpload, sdImmediately) << "negative";
  EXPECT_EQ(o->Download.CreateSubDirs, csdAsk);
  EXPECT_EQ(o->Download.StartDownload, sdManually);
  EXPECT_EQ(o->Sync.DeleteOnLocal, sdlAsk);
  EXPECT_EQ(o->Sync.RepeatAnalyze, 20);
  auto lines = LogLines();
  // The port, the segment size and four enumeration values. Those four are 7, -1, 255 and 4, and
  // they make up the "out of range" lines counted next.
  EXPECT_EQ(CountLinesWith(lines, "TUserOptions.Load"), 6u);
  EXPECT_EQ(CountLinesWith(lines, "out of range"), 4u);
}

TEST_F(UserOptionsTest, BooleansReadAsTheReaderTakesThem) {
  // AutoLogin is true at creation, so the rows that expect false prove that the text was read.
  // "yes" is not known as true and reads as false instead of leaving the default.
  struct {
    const char* text;
    bool value;
  } cases[] = {{"yes", false}, {"1", true}, {"True", true}, {"-1", true}, {"0", false}, {"false", false}};
  for (const auto& c : cases) {
    WriteSection("GeneralOptions", std::string("<AutoLogin>") + c.text + "</AutoLogin>");
    EXPECT_EQ(LoadNew()->General.AutoLogin, c.value) << c.text;
  }
}

// The flag does not come from its own element but from whether the Options section has any
// content, so even an explicit 0 below gives true.
TEST_F(UserOptionsTest, FirstUploadDoneFollowsTheOptionsSection) {
  WriteAll(FFile, "<XMLOptions><Options/></XMLOptions>");
  EXPECT_FALSE(LoadNew()->FirstUploadDone) << "a section without content is skipped";
  // Any key will do; this one has nothing to do with uploads.
  WriteSection("Options", "<RememberMe>-1</RememberMe>");
  auto o = LoadNew();
  EXPECT_TRUE(o->FirstUploadDone);
  EXPECT_TRUE(o->RememberMe);
  WriteSection("Options", "<FirstUploadDone>0</FirstUploadDone>");
  EXPECT_TRUE(LoadNew()->FirstUploadDone) << "the element's text is not consulted";
}

TEST_F(UserOptionsTest, SwitchesTakeTheTextAfterTheFirstEquals) {
  // Text switches take what follows the first equals sign, so "-password=p=q=r" gives "p=q=r", and
  // without a sign or a text they stay empty. Flags count by name alone, as "-signup=1" shows.
  // Names have to match whole: "-loginx" is not "-login".
  struct {
    std::vector<std::string> args;
    std::string login, password, folder;
    bool test, signup;
  } cases[] = {
      {{}, "", "", "", false, false},
      {{"-login=a@b.org", "-password=p=q=r"}, "a@b.org", "p=q=r", "", false, false},
      {{"-login", "-password="}, "", "", "", false, false},
      {{"-sync_folder=/home/me/My Files", "-test", "-signup=1"}, "", "", "/home/me/My Files", true, true},
      {{"-loginx=zz", "-testing"}, "", "", "", false, false},
  };
  for (const auto& c : cases) {
    auto o = LoadNew(c.args);
    EXPECT_EQ(o->Login, c.login);
    EXPECT_EQ(o->Password, c.password);
    EXPECT_EQ(o->SyncFolder, c.folder);
    EXPECT_EQ(o->TestMode, c.test);
    EXPECT_EQ(o->SignUp, c.signup);
  }
}

TEST_F(UserOptionsTest, LoginSwitchWinsAndThePasswordNeverReachesTheLog) {
  OpenLog();
  {
    TUserOptions o;
    o.Login = "file@example.org";
    o.Password = "stored-pw";
    ASSERT_TRUE(o.Save());
  }
  // Without switches the password comes from the secret store as a digest, found under the login
  // in the file.
  EXPECT_EQ(LoadNew()->Password, TMyProcLinks::passwordToMD5("stored-pw"));

  // A damaged value next to the switches, so that Load writes to the log.
  std::string text = ReadAll(FFile);
  // 17 is the length of the element that is replaced. The port must still be at its default of
  // 8080 for the text to be found.
  text.replace(text.find("<Port>8080</Port>"), 17, "<Port>x</Port>");
  WriteAll(FFile, text);
  auto o = LoadNew({"-login=cli@example.org", "-password=Sw0rdf1sh!"});
  EXPECT_EQ(o->Login, "cli@example.org");
  // A password from the command line stays as typed and is not turned into a digest on loading.
  EXPECT_EQ(o->Password, "Sw0rdf1sh!");
  auto lines = LogLines();
  // Proves that Load did write to the log, without which the absence of the password there would
  // mean little.
  EXPECT_EQ(CountLinesWith(lines, "TUserOptions.Load"), 1u);
  EXPECT_EQ(CountLinesWith(lines, "Sw0rdf1sh"), 0u);
}

TEST_F(UserOptionsTest, PasswordOfAnOlderFileMovesToTheSecretStore) {
  // Builds a file that still has the password in it, encoded, as a digest. The flag passed for the
  // login differs from the one for the password, and Load has to undo both.
  WriteSection("Options", "<Login>" + TMyProcLinks::EncodePwd("old@example.org", false) + "</Login><Password>" +
                              TMyProcLinks::EncodePwd(TMyProcLinks::passwordToMD5("pw"), true) + "</Password>");
  auto o = LoadNew();
  EXPECT_EQ(o->Login, "old@example.org");
  EXPECT_EQ(o->Password, TMyProcLinks::passwordToMD5("pw"));
  // Loading alone only reads the old value; it is this save that puts it into the store and
  // empties the element.
  ASSERT_TRUE(o->Save());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(FFile.c_str()));
  EXPECT_STREQ(doc.document_element().child("Options").child_value("Password"), "");
  std::string kept;
  EXPECT_TRUE(FSecrets->Lookup("old@example.org", kept));
  // The element in the file is empty by now, so the value can only come from the store.
  EXPECT_EQ(LoadNew()->Password, TMyProcLinks::passwordToMD5("pw"));

  o->Password.clear();  // forgetting the password removes it from the store
  ASSERT_TRUE(o->Save());
  EXPECT_FALSE(FSecrets->Lookup("old@example.org", kept));
}

TEST_F(UserOptionsTest, ProxyPasswordIsKeptInTheSecretStoreNotTheFile) {
  // Older files may hold this password as plain text, without the encoding used for the account's.
  WriteSection("ProxyOptions", "<User>bob</User><Server>proxy.lan</Server><Password>plain pw</Password>");
  auto o = LoadNew();
  EXPECT_EQ(o->Proxy.Password, "plain pw");  // an older file's value is taken once
  ASSERT_TRUE(o->Save());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(FFile.c_str()));
  EXPECT_STREQ(doc.document_element().child("ProxyOptions").child_value("Password"), "");
  std::string kept;
  // The entry's name is made of "proxy", the user and the server, so it cannot be mixed up with an
  // account, and another user or server has an entry of its own.
  EXPECT_TRUE(FSecrets->Lookup("proxy bob@proxy.lan", kept));
  EXPECT_EQ(kept, "plain pw");
  // A new object finds the password through the user and server, which are still in the file.
  EXPECT_EQ(LoadNew()->Proxy.Password, "plain pw");

  o->Proxy.Password.clear();
  // Saving an empty password removes the entry and does not store an empty one.
  ASSERT_TRUE(o->Save());
  EXPECT_FALSE(FSecrets->Lookup("proxy bob@proxy.lan", kept));
}

TEST_F(UserOptionsTest, CreationValues) {
  TUserOptions o;
  // The path is known from creation on, before anything is loaded or saved.
  EXPECT_EQ(o.FullFileName(), FFile);
  EXPECT_EQ(o.Download.DefaultDirectory, "/user/");
  EXPECT_EQ(o.Upload.currentDirectory, "/user/");
  EXPECT_EQ(o.ComputerName(), "");
  // Stays empty altogether and does not consist of the two bars alone.
  EXPECT_EQ(o.ComputerNameExt(), "");
  EXPECT_FALSE(GetUploaderLoggedIn());
  EXPECT_EQ(o.Proxy.Port, 8080);
  // No file has been written in this test. Load then leaves the creation values and still applies
  // the switches.
  auto missing = LoadNew({"-login=x@y.z"});
  EXPECT_EQ(missing->Login, "x@y.z");
  EXPECT_EQ(missing->Sync.RepeatAnalyze, 10);
  // Without a file there is no Options section, so the flag keeps its value for a first run.
  EXPECT_FALSE(missing->FirstUploadDone);
}
