/*
 * Checks the local ids given to new transfers and the XML histories of finished ones. Ids count
 * downwards from -3 in each list, and the download side is reached through a service hook that
 * exists only while a global download is set. A history is filled with tasks, saved to Path and
 * FileName, and read back with pugixml to see which tasks and keys were written. A save that fails
 * must leave the tasks in memory for the next attempt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>

#include "foundation/uDateTime.h"
#include "records/uModelServices.h"
#include "model/uTransferLists.h"
#include "tests/model/ModelFixture.h"
#include "records/uDownloadTask.h"
#include "transfer/uTransfer.h"

namespace {

class TransferListsTest : public ModelFixture {
 protected:
  // Fills more fields than either history writes, so that a key missing from the file was left out
  // by the history and not for want of a value.
  static std::unique_ptr<TDownloadTask> Task(const std::string& name, TDownloadTaskStatus status, bool isFile = true) {
    auto t = std::make_unique<TDownloadTask>();
    t->name = name;
    t->Status = status;
    t->isFile = isFile;
    t->URL = "https://x/" + name;
    t->FileSize = 10;
    t->directory = "/d";
    t->Elapsed = 5;
    t->parentID = 42;
    t->TimeFinish = EncodeDateTime(2024, 3, 1);  // midnight
    return t;
  }
};

TEST_F(TransferListsTest, LocalIdsStartAtMinusThreeInEachRun) {
  SetGlobalDownload(std::make_unique<TDownload>());
  EXPECT_EQ(NextDownloadLocalID(), -3);
  EXPECT_EQ(NextDownloadLocalID(), -4);
  // The field holds the last id handed out, not the next one.
  EXPECT_EQ(DownloadOrNull()->List->curLocalID, -4);
  SetGlobalDownload(std::make_unique<TDownload>());  // a new run
  EXPECT_EQ(NextDownloadLocalID(), -3);
  SetGlobalDownload(nullptr);
  // Taking the global download away also clears the hook, so callers have to test it before use.
  EXPECT_FALSE(ModelServices().NextDownloadLocalID);

  // The upload list has its own counter, untouched by the download ids above.
  TUploadList uploads;
  EXPECT_EQ(uploads.GetNextLocalID(), -3);
  EXPECT_EQ(uploads.GetNextLocalID(), -4);
}

TEST_F(TransferListsTest, HistoriesSkipTheirTasksAndWriteTheirKeys) {
  TDownloadHistory down;
  down.Path = FHome.Str() + "/hist/deep";
  down.FileName = "down.xml";
  down.Tasks->Add(Task("gone", dtsDeleted));
  down.Tasks->Add(Task("done", dtsLoaded));
  down.Tasks->Add(Task("folder", dtsFolder, false));
  down.Save();

  pugi::xml_document d;
  ASSERT_TRUE(d.load_file((down.Path + "/down.xml").c_str()));
  auto tasks = d.child("XMLDownloadHistory").child("Tasks");
  ASSERT_TRUE(tasks);
  // The number in an element name is the task's index in the list, so the skipped tasks at 0 and 2
  // leave gaps and the kept one stays Task1.
  EXPECT_FALSE(tasks.child("Task0"));
  EXPECT_FALSE(tasks.child("Task2"));
  auto t1 = tasks.child("Task1");
  std::vector<std::string> keys;
  for (auto k : t1.children()) keys.push_back(k.name());
  // parentID is set on the task but belongs only to the upload history, so it must not appear
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"Name", "URL", "FileSize", "Directory", "Status", "Elapsed",
                                            "TimeFinish"}));
  EXPECT_STREQ(t1.child_value("Status"), "2");
  EXPECT_STREQ(t1.child_value("TimeFinish"), "01.03.2024");  // the date alone at midnight

  TUploadHistory up;
  up.Path = FHome.Str() + "/hist";
  up.FileName = "up.xml";
  // The status alone would let this task through; it is skipped because it is not a file.
  up.Tasks->Add(Task("folder", dtsLoaded, false));
  up.Tasks->Add(Task("file", dtsLoaded));
  up.Save();
  pugi::xml_document u;
  ASSERT_TRUE(u.load_file((up.Path + "/up.xml").c_str()));
  auto ut = u.child("XMLUploadHistory").child("Tasks");
  EXPECT_FALSE(ut.child("Task0"));
  EXPECT_FALSE(ut.child("Task1").child("URL"));
  EXPECT_STREQ(ut.child("Task1").child_value("parentID"), "42");
}

TEST_F(TransferListsTest, FailedSaveKeepsTheHistoryAndTriesAgainNextTime) {
  OpenLog();
  TDownloadHistory h;
  h.Path = FHome.Str() + "/blocker";
  h.FileName = "h.xml";
  // A regular file takes the folder's name, so the folder cannot be created. The temporary stream
  // closes at the end of the statement, before Save runs.
  std::ofstream(h.Path) << "a file where the folder should be";
  h.Tasks->Add(Task("a", dtsLoaded));
  h.Save();
  EXPECT_EQ(h.Tasks->Count(), 1);
  EXPECT_EQ(CountLinesWith(LogLines(), "TDownloadHistory.Save"), 1u);
  // With the obstacle gone, the same object saves without its tasks being added again.
  std::filesystem::remove(h.Path);
  h.Save();
  EXPECT_TRUE(std::filesystem::exists(h.Path + "/h.xml"));
}

}  // namespace
