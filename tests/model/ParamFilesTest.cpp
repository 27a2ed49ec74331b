/*
 * Checks the settings kept in ini files: the update record in sync.ini, the test switches read by
 * TTestData, and the ini reader and writer beneath them. The update tests fill Desktop().Update,
 * which TIniParams saves and loads, so the record lives in shared state and not in the parameter
 * object. Input written by hand covers older, damaged and partial files. One test saves from
 * several threads while another thread reads, to show that a save replaces the file as a whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/uObjects.h"
#include "model/uParamFiles.h"
#include "platform/IniFile.h"
#include "service/uDesktop.h"
#include "tests/model/ModelFixture.h"

namespace fs = std::filesystem;

namespace {

class ParamFilesTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // WriteAll opens a plain file stream, which does not create folders, so the data folder must
    // exist first.
    fs::create_directories(FDataDir);
    FIni = FDataDir + "/sync.ini";
  }
  std::string FIni;
};

TEST_F(ParamFilesTest, UpdateRecordSurvivesARestartAndOtherSectionsStay) {
  WriteAll(FIni, "[Window]\nleft=10\n");
  TIniParams params;  // the data folder's "sync.ini"
  EXPECT_EQ(params.path, FIni);
  TUpdate& u = Desktop().Update;
  u.Status = usDownloaded;
  u.directory = "/tmp/upd";
  u.name = "Brelvo_Update.zip";
  u.id = 0x123456789LL;  // beyond 32 bits
  u.Version = {12, 4, 123};
  u.showMessage = false;
  u.fileSize = 4096;
  u.md5 = "0123456789abcdef0123456789abcdef";
  params.Update->Save();

  // Assigns into the record that u refers to, so the checks below see what Load brought back and
  // not the values set above.
  Desktop().Update = TUpdate();
  params.Update->Load();
  EXPECT_EQ(u.Status, usDownloaded);
  EXPECT_EQ(u.directory, "/tmp/upd");
  EXPECT_EQ(u.name, "Brelvo_Update.zip");
  EXPECT_EQ(u.id, 0x123456789LL);
  EXPECT_EQ(u.Version.MajorVer, 12);
  EXPECT_EQ(u.Version.MinorVer, 4);
  EXPECT_EQ(u.Version.Build, 123);
  EXPECT_FALSE(u.showMessage);
  EXPECT_EQ(u.fileSize, 4096);
  EXPECT_EQ(u.md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(platform::TIniFile::Load(FIni).ReadString("Window", "left", ""), "10");
  // No temporary file is left beside it.
  int files = 0;
  // The bool adds 0 or 1, so this counts regular files, and sync.ini must be the only one.
  for (const auto& e : fs::directory_iterator(FDataDir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Values read back as they were written, blanks at their ends and quotes
// included; a hand-written value in quotes loses them.
TEST_F(ParamFilesTest, ValuesKeepTheBlanksAtTheirEnds) {
  const std::vector<std::string> values = {"/home/u/Sync ", " lead", "\t", "\"quoted\"", "\"", "a \"b\" c", "plain"};
  platform::TIniFile ini;
  for (size_t i = 0; i < values.size(); ++i) ini.WriteString("S", "k" + std::to_string(i), values[i]);
  ini.Save(FIni, false);
  const auto back = platform::TIniFile::Load(FIni);
  // The fallback "?" is none of the written values, so a lost key cannot pass for a kept one.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], back.ReadString("S", "k" + std::to_string(i), "?"));
  // Quotes protect the blanks at the ends; without them they are trimmed, and "  7  " reads as the
  // number 7.
  WriteAll(FIni, "[S]\nk=\"  spaced  \"\nn=  7  \n");
  EXPECT_EQ("  spaced  ", platform::TIniFile::Load(FIni).ReadString("S", "k", "?"));
  EXPECT_EQ(7, platform::TIniFile::Load(FIni).ReadInteger("S", "n", 0));
}

TEST_F(ParamFilesTest, MissingFileKeepsTheRecordAndOldFilesAreRead) {
  TIniParams params;
  Desktop().Update.name = "kept";
  params.Update->Load();
  EXPECT_EQ(Desktop().Update.name, "kept");

  // An older file: compact version, 32-bit id, no announcement, Boolean as text.
  WriteAll(FIni, "[Update]\nstatus=3\nid=-5\nversion=24123\nshowMessage=x\n");
  params.Update->Load();
  const TUpdate& u = Desktop().Update;
  EXPECT_EQ(u.Status, usDownloaded);
  EXPECT_EQ(u.id, -5);
  // The compact form 24123 gives major 2 and minor 4, and the build stays 0.
  EXPECT_EQ(u.Version.MajorVer, 2);
  EXPECT_EQ(u.Version.MinorVer, 4);
  EXPECT_EQ(u.Version.Build, 0);
  EXPECT_TRUE(u.showMessage);  // no integer: the default
  EXPECT_EQ(u.fileSize, -1);
  EXPECT_EQ(u.directory, "");
}

TEST_F(ParamFilesTest, ConcurrentSavesNeverLeaveAHalfFileOrLoseAnotherSection) {
  WriteAll(FIni, "[Window]\nleft=10\n");
  TIniParams params;
  // The writers only read the record, and it is not changed while they run, so each file they
  // write must hold these 2000 characters.
  Desktop().Update.directory = std::string(2000, 'd');  // a file of some size
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      auto ini = platform::TIniFile::Load(FIni);
      if (ini.ReadString("Window", "left", "") != "10") ++bad;
      // Before the first save there is no Update section, which is valid. Once it exists, a
      // directory of any other length means the reader caught a partial file.
      if (ini.SectionExists("Update") && ini.ReadString("Update", "directory", "").size() != 2000) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) params.Update->Save();
    });
  // The writers finish before the reader is stopped, so reading goes on through all 75 saves. Both
  // kinds of thread use locals by reference and must be joined before the test returns.
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // Repeated saves replace the eight fields of the record and do not add to them.
  EXPECT_EQ(platform::TIniFile::Load(FIni).EntryCount("Update"), 8u);
}

TEST_F(ParamFilesTest, TestDataFollowsItsSwitch) {
  const std::string file = FHome.Str() + "/test.ini";
  TTestData data;
  data.LoadFrom(file);  // no file
  EXPECT_FALSE(data.useTest);

  WriteAll(file, "[General]\nuseTest=0\n[Account]\nSpace=99\n");
  data.LoadFrom(file);
  EXPECT_FALSE(data.useTest);
  // With the switch off the other sections are ignored, so Space=99 does not arrive.
  EXPECT_EQ(data.accountSpace, 0);

  WriteAll(file, "[General]\nuseTest=1\n");
  data.LoadFrom(file);
  EXPECT_TRUE(data.useTest);
  EXPECT_TRUE(data.accountActive);
  EXPECT_FALSE(data.accountBanned);
  EXPECT_FALSE(data.accountPremium);
  EXPECT_EQ(data.accountSpace, 0);
  EXPECT_EQ(data.updateVersion.MajorVer, 0);

  WriteAll(file,
           "[General]\nuseTest=1\n[Account]\nMaxFileSize=5000000000\nFreeSpace=12\nSpace=oops\n"
           "Premium=1\n[Drive]\nFreeSpace=7\n[Update]\nVersion=3.1.5\n");
  // Starts from a new object so that values from the earlier loads cannot hide what this file
  // supplies.
  TTestData partial;
  partial.LoadFrom(file);
  EXPECT_TRUE(partial.useTest);
  EXPECT_EQ(partial.accountMaxFileSize, 5000000000LL);
  EXPECT_EQ(partial.accountFreeSpace, 12);
  EXPECT_FALSE(partial.accountPremium);  // reading ended at "Space"
  // The bad number in Account ends the reading of later sections too, so the 7 under Drive does
  // not arrive, while values read before it are kept.
  EXPECT_EQ(partial.driveFreeSpace, 0);
}

}  // namespace

// A hand-written entry whose key opens with "[" and whose value closes with
// "]" stays an entry when the file is written back, not a section.
TEST(IniTextTest, AnEntryThatLooksLikeASectionOnceWrittenStaysAnEntry) {
  // Without its quotes the entry would be written as [a]b=c], which opens and closes like a
  // section header. Parsing the written text again shows that the quotes are put back.
  const platform::TIniFile first = platform::TIniFile::Parse("[s]\n[a]b=\"c]\"\n");
  EXPECT_EQ("c]", first.ReadString("s", "[a]b", "none"));
  const platform::TIniFile again = platform::TIniFile::Parse(first.Text());
  EXPECT_EQ("c]", again.ReadString("s", "[a]b", "none"));
  EXPECT_EQ(first.Text(), again.Text());
}
