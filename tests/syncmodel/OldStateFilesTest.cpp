// The state files of earlier releases are carried into a new database once
// and then deleted; damaged parts are dropped on their own.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/uMyProc.h"
#include "sync/uOldStateFiles.h"
#include "tests/syncmodel/SyncModelFixture.h"

namespace fs = std::filesystem;

namespace {

class OldStateFilesTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    // A release that kept no database.
    DBResetAll();
    // Removed after the reset, so ConvertDB starts without a database file and has to make one.
    fs::remove(FUserDir + "/sync.db");
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(FUserDir + "/" + name) << text;
  }
  bool Exists(const std::string& name) { return fs::exists(FUserDir + "/" + name); }
  std::string Folder() const { return FHome.Str() + "/Brelvo"; }

  // Two folders: a sound one with id 100, and one whose path is relative and whose id is not a
  // number. The second must be dropped without taking the first with it. curLocalID is part of the
  // text because a list without it does not load at all.
  std::string SyncXml() const {
    return "<?xml version=\"1.0\"?><Sync><curLocalID>-40</curLocalID><Folders>"
           "<Folder><Name>Brelvo</Name><PCFolder>" + Folder() + "</PCFolder><AccountFolder>/Brelvo</AccountFolder>"
           "<Id>100</Id><Status>1</Status><siteSHId>77</siteSHId><mappedDrive></mappedDrive></Folder>"
           "<Folder><Name>Broken</Name><PCFolder>relative</PCFolder><Id>x</Id></Folder>"
           "</Folders></Sync>";
  }
  // One task of the old format under parent 100. The directory is the placeholder DIR, which the
  // caller must replace before writing the file. Status and Action are written as the numbers of
  // the enum values, doNotSync as 1 or 0.
  static std::string STask(const std::string& name, int64_t id, bool isFile, int status, int action,
                           bool doNotSync = false) {
    return "<Task><name>" + name + "</name><isFile>" + (isFile ? "True" : "False") + "</isFile><id>" +
           std::to_string(id) + "</id><downloadLink>http://d/" + std::to_string(id) +
           "</downloadLink><directLink></directLink><size>5</size><parentId>100</parentId><directory>" +
           "DIR</directory><date>01.02.2015 10:11:12</date><dateLocal></dateLocal><Status>" +
           std::to_string(status) + "</Status><Action>" + std::to_string(action) + "</Action><md5>abc</md5><doNotSync>" +
           (doNotSync ? "1" : "0") + "</doNotSync><retry>1</retry><errorText>e</errorText></Task>";
  }
  // One transfer of the old format, 100 of 300 bytes loaded. It also carries the placeholder DIR,
  // and segments is inserted as raw XML, so an empty string means no finished segment.
  static std::string DTask(int64_t id, int status, const std::string& segments) {
    return "<Task><isFile>True</isFile><Name>a.txt</Name><URL>http://u</URL><FileSize>300</FileSize><LoadSize>100"
           "</LoadSize><Directory>DIR</Directory><Status>" + std::to_string(status) +
           "</Status><SubLevel>0</SubLevel><Elapsed>5</Elapsed><TempFile></TempFile><ErrorText></ErrorText><Id>" +
           std::to_string(id) + "</Id><SegmentsOK>" + segments + "</SegmentsOK><Action>2</Action><parentID>100"
           "</parentID><fileDataCenter>0</fileDataCenter><uploadUrl></uploadUrl><updateFileId>0</updateFileId>"
           "<updateFileName></updateFileName></Task>";
  }
};

TEST_F(OldStateFilesTest, FoldersTasksTransfersAndHistoryBecomeRowsAndTheFilesGo) {
  // Five tasks, each for one rule: 201 is carried over with its transfer, 202 is deleted, 203
  // failed and is marked not to be synchronised, 204 has a slash in its name, and 205 is already
  // synced.
  std::string tasks = "<STasks>" + STask("a.txt", 201, true, stsNew, staDownload) +
                      STask("gone.txt", 202, true, stsDeleted, staNone) +
                      STask("skip.txt", 203, true, stsError, staNone, true) +
                      STask("bad/name", 204, true, stsNew, staNone) +
                      STask("synced.txt", 205, true, stsSynced, staNone) + "</STasks>";
  // Each pass replaces the first DIR that is left, until none is found. The folder's path must not
  // contain DIR itself, or the loop would not end.
  for (size_t p; (p = tasks.find("DIR")) != std::string::npos;) tasks.replace(p, 3, Folder());
  Write("sync.xml", SyncXml());
  Write("sync.stasks.100.xml", "<Doc>" + tasks + "</Doc>");
  // The transfers are matched to the tasks by id: 201 was interrupted after two segments, 205
  // belongs to a synced file, and 203 has finished loading. Only the first is still of use.
  std::string dtasks = "<Doc><DTasks>" + DTask(201, dtsLoading, "<Segment0>0-99</Segment0><Segment1>100-149</Segment1>") +
                       DTask(205, dtsReady, "") + DTask(203, dtsLoaded, "") + "</DTasks></Doc>";
  for (size_t p; (p = dtasks.find("DIR")) != std::string::npos;) dtasks.replace(p, 3, Folder());
  Write("sync.dtasks.100.xml", dtasks);
  // The second entry has no numeric Action and must be dropped alone, so the history ends with one
  // entry.
  Write("shistory.xml",
        "<H><Tasks><T><name>a.txt</name><isFile>True</isFile><url>u</url><directory>d</directory><Action>4</Action>"
        "<size>3</size><Elapsed>1</Elapsed><TimeFinish>01.02.2015 10:11:12</TimeFinish><optionalStr></optionalStr>"
        "<id>201</id><computerName>pc</computerName></T><T><name>b</name><Action>nope</Action></T></Tasks></H>");

  ASSERT_TRUE(Desktop().ConvertDB(TMyProc::GetCleanVersion()));

  // The old files may go only after a successful conversion; left behind, they could be taken for
  // state that is still to be converted.
  for (const char* f : {"sync.xml", "sync.stasks.100.xml", "sync.dtasks.100.xml", "shistory.xml"})
    EXPECT_FALSE(Exists(f)) << f;
  EXPECT_EQ(0, Sync().List.Count());  // emptied after the conversion
  // The list in memory is empty by now, so everything below is read back from the database rows.
  auto folder = DB().GetSFolderById(100);
  ASSERT_TRUE(folder);
  EXPECT_EQ(Folder(), folder->PCFolder);
  EXPECT_EQ(sfsNew, folder->GetStatus());  // was analysing
  EXPECT_EQ(77, folder->siteSHId);
  // The broken folder's id "x" must not be stored as a row with id 0.
  EXPECT_FALSE(DB().GetSFolderById(0));

  auto a = DB().GetSTaskByID(201);
  ASSERT_TRUE(a);
  // The transfer has the same id as its task, so the link is 201 as well.
  EXPECT_EQ(201, a->DTask_id);  // linked to its transfer
  EXPECT_EQ(100, a->SFolder_id);
  // The old date text puts the day first: 01.02.2015 is the first of February.
  EXPECT_EQ(EncodeDateTime(2015, 2, 1, 10, 11, 12).Val, a->date.Val);
  EXPECT_FALSE(DB().GetSTaskByID(202)) << "a deleted task is not carried over";
  EXPECT_FALSE(DB().GetSTaskByID(204)) << "a name that is no single name is dropped";
  auto skipped = DB().GetSTaskByID(203);
  ASSERT_TRUE(skipped);
  // The doNotSync flag together with an error status becomes the stop type for errors, so the task
  // stays excluded for that reason.
  EXPECT_EQ(sstError, skipped->stopType);

  auto d = DB().GetDTaskById(201, true);
  ASSERT_TRUE(d);
  // The transfer was saved as loading but no thread is loading it now, so it comes back as
  // stopped, with its two finished segments kept.
  EXPECT_EQ(dtsStoped, d->Status.load());
  EXPECT_EQ(2, DB().GetSegmentsOk(201).Count());
  EXPECT_FALSE(DB().GetDTaskById(205, true)) << "a synced file's transfer is not carried over";
  // Only the transfer of 203 is dropped; its task was found above.
  EXPECT_FALSE(DB().GetDTaskById(203, true)) << "a finished transfer is not carried over";

  EXPECT_EQ(1, Sync().History.Count());
}

// A crafted state file names places outside the synchronised folder: such
// a task is dropped, and a transfer's incomplete file there is never kept
// for deletion.
TEST_F(OldStateFilesTest, PlacesOutsideTheFolderAreNeverTaken) {
  // Each case is one task that differs only in its directory; kept says whether its row may exist
  // after the conversion.
  struct TCase {
    int64_t id;
    std::string directory;
    bool kept;
  };
  // Comparing the start of the text is not enough. 304 begins with the folder's path but climbs
  // out of it through "..", and 305 continues the folder's name without a slash, which makes it a
  // sibling. 302 shows that a real subfolder is still accepted.
  const std::vector<TCase> cases = {{301, Folder(), true},
                                    {302, Folder() + "/sub", true},
                                    {303, "/etc", false},
                                    {304, Folder() + "/../elsewhere", false},
                                    {305, Folder() + "x", false},
                                    {306, "relative", false}};
  std::string tasks = "<STasks>", dtasks = "<DTasks>";
  for (const TCase& c : cases) {
    std::string t = STask("f" + std::to_string(c.id), c.id, true, stsNew, staDownload);
    t.replace(t.find("DIR"), 3, c.directory);
    tasks += t;
  }
  // The directory of this transfer is fine and only its temporary file lies outside, so the
  // transfer is kept and the file's path is cleared.
  std::string d = DTask(301, dtsLoading, "");
  d.replace(d.find("DIR"), 3, Folder());
  // 21 is the length of the empty TempFile element, so the whole element is replaced.
  d.replace(d.find("<TempFile></TempFile>"), 21, "<TempFile>" + FHome.Str() + "/precious</TempFile>");
  dtasks += d;
  // Here the transfer's own directory lies outside, so the transfer is dropped, although the task
  // with the same id, 302, is kept.
  d = DTask(302, dtsLoading, "");
  d.replace(d.find("DIR"), 3, "/etc");
  dtasks += d;
  Write("sync.xml", SyncXml());
  Write("sync.stasks.100.xml", "<Doc>" + tasks + "</STasks></Doc>");
  Write("sync.dtasks.100.xml", "<Doc>" + dtasks + "</DTasks></Doc>");
  ASSERT_TRUE(Desktop().ConvertDB(TMyProc::GetCleanVersion()));
  for (const TCase& c : cases) EXPECT_EQ(c.kept, DB().GetSTaskByID(c.id) != nullptr) << c.directory;
  auto kept = DB().GetDTaskById(301, true);
  ASSERT_TRUE(kept);
  EXPECT_EQ("", kept->TempFile);
  EXPECT_FALSE(DB().GetDTaskById(302, true));
}

TEST_F(OldStateFilesTest, AnEmptyFolderListStillConvertsTheHistory) {
  // No folder is listed, but curLocalID is there, so the list counts as loaded and the conversion
  // goes on to the history.
  Write("sync.xml", "<Sync><curLocalID>-3</curLocalID><Folders/></Sync>");
  Write("shistory.xml", "<H><Tasks><T><name>a</name><isFile>1</isFile><Action>3</Action><size>1</size>"
                        "<Elapsed>0</Elapsed><TimeFinish></TimeFinish></T></Tasks></H>");
  ASSERT_TRUE(Desktop().ConvertDB(TMyProc::GetCleanVersion()));
  EXPECT_FALSE(Exists("sync.xml"));
  EXPECT_FALSE(Exists("shistory.xml"));
  EXPECT_EQ(1, Sync().History.Count());
  EXPECT_TRUE(Exists("sync.db"));
  // ConvertDB succeeds without making the stored version equal to the one it was given.
  EXPECT_FALSE(TMyProc::IsVersionEqual(DB().GetConfigValue("version"), TMyProc::GetCleanVersion(), false));
}

TEST_F(OldStateFilesTest, DamagedFilesAreLoggedAndLoseOnlyThemselves) {
  // The folder list is sound; only the task file below is damaged. Besides the entity, that file
  // lacks its closing Doc tag.
  Write("sync.xml", SyncXml());
  // A document type with an external entity is never followed.
  Write("sync.stasks.100.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                               "<Doc><STasks><Task><name>&x;</name></Task></STasks>");
  Write("shistory.xml", "<H><Tasks><T><name>a</name><isFile>1</isFile><Action>3</Action><size>1</size>"
                        "<Elapsed>0</Elapsed><TimeFinish></TimeFinish></T></Tasks></H>");
  ASSERT_TRUE(Desktop().ConvertDB(TMyProc::GetCleanVersion()));
  auto folder = DB().GetSFolderById(100);
  ASSERT_TRUE(folder);
  // The folder's tasks are lost (its root task is made when the folders
  // load); the folder and the history are not.
  EXPECT_EQ(1, Sync().History.Count());
  // Exactly one line names the damaged file, so the loss is reported once.
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "sync.stasks.100.xml is damaged"));
}

TEST_F(OldStateFilesTest, AFolderWithoutTasksGetsASyncedRootTask) {
  auto folder = std::make_shared<TSyncFolder>();
  folder->ID = 9;
  folder->Name = "Brelvo";
  folder->PCFolder = Folder();
  folder->SetStatus(sfsSynced);
  // Called directly on a folder that is not in the list, with no task file in the directory. The
  // result is a list holding just the root task, not null.
  auto tasks = LoadSTasksXML(*folder, FUserDir);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(1u, tasks->size());
  const TSyncTask& root = *tasks->front();
  EXPECT_EQ(9, root.id);
  EXPECT_FALSE(root.isFile);
  EXPECT_EQ(stsSynced, root.Status);
  // The root task stands for the folder itself, so its id is the folder's id and its directory is
  // the parent of PCFolder.
  EXPECT_EQ(FHome.Str(), root.directory);
  // The folder was set to synced above. Without its tasks that no longer holds, so it goes back to
  // new and is analysed again.
  EXPECT_EQ(sfsNew, folder->GetStatus());
}

TEST_F(OldStateFilesTest, MissingLastLocalIdFailsTheFolderList) {
  // The same empty folder list as in the history test, but without curLocalID. The last local id
  // is then unknown, so LoadXML reports failure and leaves the list empty.
  Write("sync.xml", "<Sync><Folders/></Sync>");
  EXPECT_FALSE(Sync().List.LoadXML());
  EXPECT_EQ(0, Sync().List.Count());
}

}  // namespace
