#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uParamFiles.h"
#include "platform/IniFile.h"
#include "service/uDesktop.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

namespace {

// These three names are relative to the top of the archive. An update that lacks the application
// or the marker is refused.
constexpr const char* kAgent = "brelvo/bin/BrelvoAgent";
constexpr const char* kApp = "brelvo/bin/Brelvo";
constexpr const char* kMarker = "brelvo/brelvo-release";

// A name that ends in a slash makes a folder, and its content is then not used.
struct TEntry {
  std::string name;
  std::string content;  // for a link: its target
  bool link = false;
};

// Writes a ZIP archive with the entries as they stand (names unchecked).
void MakeZip(const std::string& path, const std::vector<TEntry>& entries) {
  int error = 0;
  // Truncates an archive left by an earlier call, so its entries do not mix with the new ones.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // The 0 leaves the buffer with the caller. libzip reads it only in zip_close, so `entries` has
    // to live until then.
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t index = e.name.back() == '/' ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW)
                                             : zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    // A successful zip_file_add takes over the source, but zip_dir_add does not use it, so it is
    // freed here.
    if (e.name.back() == '/') zip_source_free(src);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
    // Unix modes go into the upper 16 bits of the attributes. A link is marked by S_IFLNK, and its
    // target is the content. Files get 0644 without an execute bit, so an executable result can
    // only come from the installer.
    const mode_t mode = e.link ? (S_IFLNK | 0777) : (S_IFREG | 0644);
    if (e.name.back() != '/')
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(mode) << 16);
  }
  // The archive is written only here, so its MD5 and size can be taken only after this.
  ASSERT_EQ(zip_close(z), 0);
}

// A complete bundle: folder, marker, both executables, a data file and a relative link that stays
// inside the bundle.
std::vector<TEntry> GoodEntries() {
  return {{"brelvo/", ""},
          {kMarker, "2.0\n"},
          {kAgent, "#!/bin/sh\n"},
          {kApp, "binary"},
          {"brelvo/Resources/readme.txt", "hello"},
          {"brelvo/current", "Resources", true}};
}

class UpdateInstallTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    FUpdateDir = FHome.Str() + "/update";
    fs::create_directories(FUpdateDir);
    fs::create_directories(FDataDir);
    // SavedStatus reads this same file, so the tests see what was really stored.
    SetIniParams(std::make_unique<TIniParams>(FDataDir + "/sync.ini"));
    TUpdate& u = Desktop().Update;
    u.directory = FUpdateDir;
    u.name = "Brelvo_Update.zip";
    // The state after a finished download, although no archive exists until a test makes one.
    u.Status = usDownloaded;
    u.id = 77;
  }
  void TearDown() override {
    // The parameters belong to this test's data folder, so they are dropped before the base class
    // clears up.
    SetIniParams(nullptr);
    RuntimeFixture::TearDown();
  }
  std::string Archive() const { return FUpdateDir + "/Brelvo_Update.zip"; }
  // Makes the archive and announces its true size and MD5.
  void Publish(const std::vector<TEntry>& entries) {
    // Has to come first: the digest and the size below are taken from the finished file.
    MakeZip(Archive(), entries);
    TMD5Digest d{};
    MD5File(Archive(), d);
    Desktop().Update.md5 = MD5DigestToStr(d);  // any case is accepted
    Desktop().Update.fileSize = static_cast<int64_t>(fs::file_size(Archive()));
  }
  int SavedStatus() const {
    // Loads the file from disk again and does not ask the object in memory. -1 means that no
    // status was stored.
    return static_cast<int>(platform::TIniFile::Load(FDataDir + "/sync.ini").ReadInteger("Update", "status", -1));
  }
  std::string FUpdateDir;
  TScopedAppPlatform FApp;
};

TEST_F(UpdateInstallTest, GoodArchiveReplacesTheOldUnpackFolderMarksExecutablesAndStartsTheAgent) {
  // Stands for what an earlier update left behind; it must be gone after the installation and not
  // be mixed with the new files.
  fs::create_directories(FUpdateDir + "/tmp/old");
  Publish(GoodEntries());
  ASSERT_TRUE(TLocalProc::RunSilentUpdate());

  const std::string unpack = FUpdateDir + "/tmp/";
  EXPECT_FALSE(fs::exists(unpack + "old"));
  for (const char* exe : {kAgent, kApp}) {
    struct stat st {};
    ASSERT_EQ(stat((unpack + exe).c_str(), &st), 0) << exe;
    // The wide mask also covers the setuid, setgid and sticky bits, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << exe;
  }
  // The link has to be unpacked as a link with its own target text, not as a copy of the folder.
  EXPECT_EQ(fs::read_symlink(unpack + "brelvo/current"), "Resources");
  std::ifstream readme(unpack + "brelvo/Resources/readme.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readme), {}), "hello");
  ASSERT_EQ(FApp->Started().size(), 1u);
  EXPECT_EQ(FApp->Started()[0], unpack + kAgent + " -update");
  // Checked in memory here and on disk below, since a restart would read only the stored value.
  EXPECT_EQ(Desktop().Update.Status, usNone);
  EXPECT_EQ(SavedStatus(), usNone);
}

TEST_F(UpdateInstallTest, HostileOrUnannouncedArchivesAreRefusedAndWriteNothing) {
  struct Case {
    const char* what;
    // Added after the good entries, so an installer that checked entry by entry while writing
    // would already have left files behind.
    std::vector<TEntry> extra;
    int sizeDelta;  // added to the announced size
    bool wrongMD5;
    const char* reason;
  } cases[] = {
      {"an entry climbing out with ..", {{"../x", "evil"}}, 0, false, "name leaves the folder"},
      {"an entry deeper that climbs out", {{"brelvo/../../x", "evil"}}, 0, false, "name leaves the folder"},
      {"an absolute entry", {{FHome.Str() + "/x", "evil"}}, 0, false, "absolute name"},
      {"a link leading out", {{"brelvo/out", "../../..", true}}, 0, false, "link leads out"},
      {"an absolute link", {{"brelvo/out", "/", true}}, 0, false, "link leads out"},
      {"a link target longer than a path", {{"brelvo/long", std::string(PATH_MAX + 1, 'a'), true}}, 0, false,
       "link target too long"},
      {"a wrong MD5", {}, 0, true, "MD5 differs"},
      {"a wrong size", {}, 1, false, "size differs"},
  };
  OpenLog();
  // Must survive each refusal, which shows that the check is complete before the old unpack folder
  // is cleared.
  fs::create_directories(FUpdateDir + "/tmp/earlier");
  for (const auto& c : cases) {
    auto entries = GoodEntries();
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    Publish(entries);
    // Publish has announced the true values; only now are size or MD5 spoiled, so each case fails
    // for its own reason.
    Desktop().Update.fileSize += c.sizeDelta;
    if (c.wrongMD5) Desktop().Update.md5 = std::string(32, '0');
    EXPECT_FALSE(TLocalProc::RunSilentUpdate()) << c.what;
    // Where the absolute entry points.
    EXPECT_FALSE(fs::exists(FHome.Path() / "x")) << c.what;
    // Unpacked under update/tmp, both ../x and brelvo/../../x would land here.
    EXPECT_FALSE(fs::exists(FUpdateDir + "/x")) << c.what;
    EXPECT_TRUE(fs::exists(FUpdateDir + "/tmp/earlier")) << c.what;
    EXPECT_TRUE(FApp->Started().empty()) << c.what;
    // A refusal changes nothing in the pending update.
    EXPECT_EQ(Desktop().Update.Status, usDownloaded) << c.what;
    auto lines = LogLines();
    EXPECT_EQ(CountLinesWith(lines, std::string("Update archive refused: ") + c.reason), 1u) << c.what << (lines.empty() ? "" : lines.back());
    // The log is emptied after each case, so that the count of 1 above belongs to one case alone.
    Log().Clear(false);
  }
  // Only the archive and the untouched earlier folder remain.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(FUpdateDir)) left.push_back(e.path().filename());
  // The order of a directory listing is unspecified, so it is sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Brelvo_Update.zip", "tmp"}));
}

// A source of `size` zero bytes made as libzip reads it, so a test archive
// can announce a huge entry without the test holding it.
zip_int64_t Zeros(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  // The state is a number on the heap: how many zero bytes are still to be delivered.
  auto* left = static_cast<zip_uint64_t*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_READ: {
      // Gives at most what is left. Once that is 0 the read returns 0, which libzip takes as the
      // end of the data.
      const zip_uint64_t n = std::min(len, *left);
      std::memset(data, 0, n);
      *left -= n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      // Marks all fields as not set, so the source does not tell its size in advance.
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE:
      // libzip sends this when it drops the source, so the number made with `new` is released here
      // and nowhere else.
      delete left;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The list of supported commands has a variable length and is ended by -1.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_FREE, ZIP_SOURCE_ERROR, -1);
    default:
      return 0;
  }
}

TEST_F(UpdateInstallTest, EntriesBeyondTheSizeCapsAreRefusedBeforeAnythingIsWritten) {
  // A small archive whose one file unpacks to more than a bundle may hold;
  // the good entries come first so that an unchecked unpack would write them.
  MakeZip(Archive(), GoodEntries());
  int error = 0;
  zip_t* z = zip_open(Archive().c_str(), 0, &error);
  ASSERT_NE(z, nullptr);
  // 256 << 20 is 268435456 bytes, so the entry is a single byte over 256 MiB.
  zip_source_t* src = zip_source_function(z, Zeros, new zip_uint64_t((zip_uint64_t{256} << 20) + 1));
  const zip_int64_t index = zip_file_add(z, "brelvo/big", src, 0);
  ASSERT_GE(index, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  ASSERT_EQ(zip_close(z), 0);
  // Zeros compress so well that the archive stays below 2097152 bytes; its size on disk gives no
  // hint of what it unpacks to.
  ASSERT_LT(fs::file_size(Archive()), 2u << 20);
  TMD5Digest d{};
  MD5File(Archive(), d);
  // MD5 and size are announced correctly, so the refusal can only come from the entry's unpacked
  // size.
  Desktop().Update.md5 = MD5DigestToStr(d);
  Desktop().Update.fileSize = static_cast<int64_t>(fs::file_size(Archive()));

  OpenLog();
  EXPECT_FALSE(TLocalProc::RunSilentUpdate());
  EXPECT_EQ(CountLinesWith(LogLines(), "Update archive refused: entry too large"), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(FUpdateDir)) left.push_back(e.path().filename());
  // Not even the unpack folder was created.
  EXPECT_EQ(left, (std::vector<std::string>{"Brelvo_Update.zip"}));
  // The check itself reports by exception; the silent update turned the same refusal into false
  // and a log line.
  EXPECT_THROW(TLocalProc::CheckUpdateArchive(Archive(), Desktop().Update), TLocalException);
}

TEST_F(UpdateInstallTest, ArchiveWithoutAnnouncementOrExecutableIsNotInstalled) {
  MakeZip(Archive(), GoodEntries());
  // The archive is good, but with no MD5 and a size of -1 there is nothing to check it against.
  Desktop().Update.md5.clear();
  Desktop().Update.fileSize = -1;
  EXPECT_FALSE(TLocalProc::RunSilentUpdate());

  Publish({{"brelvo/", ""}, {kMarker, "2.0"}, {kAgent, "x"}});  // the application is missing
  EXPECT_FALSE(TLocalProc::RunSilentUpdate());
  Publish({{"brelvo/", ""}, {kAgent, "x"}, {kApp, "x"}});  // no release marker: the agent would refuse it
  EXPECT_FALSE(TLocalProc::RunSilentUpdate());
  // Holds after all three attempts: none of them got as far as unpacking.
  EXPECT_FALSE(fs::exists(FUpdateDir + "/tmp"));
  EXPECT_TRUE(FApp->Started().empty());
}

TEST_F(UpdateInstallTest, MissingArchiveDropsThePendingUpdate) {
  // The status says downloaded but there is no file. Unlike a refused archive, this resets the
  // update, and the id goes from 77 to 0.
  EXPECT_FALSE(TLocalProc::RunSilentUpdate());
  EXPECT_EQ(Desktop().Update.Status, usNone);
  EXPECT_EQ(Desktop().Update.id, 0);
  EXPECT_EQ(SavedStatus(), usNone);
}

TEST(LocalProcHelpersTest, EmailChecks) {
  struct Case {
    const char* text;
    bool valid, validated;
  } cases[] = {
      {"a@b.cd", true, true},
      {"John.Smith@Example.com", true, false},  // capitals only in the first
      {"a@.bcd", false, true},                  // dot in the first position
      {"a@bc.d", false, false},                 // dot too far right
      {"@b.cd", false, false},                  // empty local part
      {"a@b.c", false, false},                  // domain too short
      {"a b@b.cd", false, false},               // blank
      {"John@b.cd", true, false},
      {"a..b@b.cd", true, false},
      {"a@b@c.de", false, false},               // the second "@" is in the domain
      {"plain", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TLocalProc::IsValidEMail(c.text), c.valid) << c.text;
    EXPECT_EQ(TLocalProc::ValidateEmail(c.text), c.validated) << c.text;
  }
}

TEST(LocalProcHelpersTest, FixedFoldersAndInertOperations) {
  EXPECT_EQ(TLocalProc::GetSystemDirEx(mcfPersonal), "");
  EXPECT_EQ(TLocalProc::GetSystemDirEx(mcfSystem), "/");
  EXPECT_EQ(TLocalProc::GetSystemDirEx(mcfCommand), "/cmd.exe");
  EXPECT_EQ(TLocalProc::GetSystemDir(mcfAppData), "/user");
  EXPECT_EQ(TLocalProc::GetDriveRoot(true), "C:\\");

  TTempDir dir;
  fs::create_directories(dir.Path() / "a/b");
  // Starts with one element, so the check for an empty result proves that the call clears the list
  // on success.
  TFolderIconInfoArr icons{TFolderIconInfo{}};
  EXPECT_TRUE(TLocalProc::GetFolderIconInfo(dir.Str(), icons));
  EXPECT_TRUE(icons.empty());
  TFolderIconInfoArr untouched{TFolderIconInfo{}};
  EXPECT_FALSE(TLocalProc::GetFolderIconInfo(dir.Str() + "/none", untouched));
  // On failure the caller's list stays as it was.
  EXPECT_EQ(untouched.size(), 1u);

  const std::string link = dir.Str() + "/x.lnk";
  std::ofstream(link) << "x";
  EXPECT_TRUE(TLocalProc::DeleteLink(link));
  // The file is already gone, so the second attempt reports false.
  EXPECT_FALSE(TLocalProc::DeleteLink(link));
  // Succeeds although the link was deleted just before.
  EXPECT_TRUE(TLocalProc::SetShortcutTarget(link, "/y"));
}

TEST_F(UpdateInstallTest, LaunchFileWarnsOnlyAboutAMissingFile) {
  TScopedUserInterface ui;
  TLocalProc::LaunchFile(Archive() + ".none");
  // The same missing file again: the warning has to appear a second time, which gives two dialogs.
  TLocalProc::LaunchFile(Archive() + ".none");
  MakeZip(Archive(), GoodEntries());
  // This file exists, so no third dialog may follow.
  TLocalProc::LaunchFile(Archive());
  const auto shown = ui->Dialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Caption, "File is missing");
  EXPECT_EQ(shown[0].Text, "Unable to open downloaded file. The file is missing:\n" + Archive() + ".none");
  EXPECT_EQ(shown[0].DlgType, mtError);
  EXPECT_EQ(shown[0].DontAskID, NoDontAskID);
}

TEST_F(UpdateInstallTest, DesktopRequestsReachThePlatform) {
  // With this set, the bookmarks file would not be looked for under .config in the home folder.
  unsetenv("XDG_CONFIG_HOME");
  TLocalProc::BrowseFolderAndSelectItem("/data/docs/report.txt");
  // The request comes from another thread, so the calls must not be read before one has arrived.
  ASSERT_TRUE(FApp->WaitForCalls(1));  // on a thread of its own
  ASSERT_EQ(FApp->Calls().size(), 1u);
  // The platform is asked to show the folder that holds the file, not the file itself.
  EXPECT_EQ(FApp->Calls()[0], "Browse(/data/docs)");

  const std::string bookmarks = FHome.Str() + "/.config/gtk-3.0/bookmarks";
  // Opens the file anew each time, so each check sees what is on disk at that moment.
  auto read = [&] {
    std::ifstream in(bookmarks);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  TLocalProc::AddShortcutToFavorites("/data/My Sync");
  // The trailing slash does not make it a different folder.
  TLocalProc::AddShortcutToFavorites("/data/My Sync/");  // once only
  // One line per bookmark, written as a file URL with the blank as %20.
  EXPECT_EQ(read(), "file:///data/My%20Sync\n");
  TLocalProc::DeleteShortcutFromFavorites("/data/My Sync");
  EXPECT_EQ(read(), "");

  std::string dir = "/start";
  EXPECT_FALSE(TLocalProc::AdvSelectDirectory("Pick", dir));  // no window layer here
  EXPECT_FALSE(TLocalProc::GetComputerName().empty());
}

}  // namespace
