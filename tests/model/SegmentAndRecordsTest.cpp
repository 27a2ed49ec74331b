/*
 * Checks download and upload segments, mainly how their part files are named and when a finished
 * segment is stored, and the starting values of several answer records. Segments are built by
 * Range and saved with different purposes, while TRowsPatch stands in for the database and either
 * notes the row or throws. Without a patch there is no database, which the tests use as a failure
 * case of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CallPatches.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "records/uMyObjects.h"
#include "records/uSegment.h"
#include "tests/model/ModelFixture.h"

namespace {

class SegmentTest : public ModelFixture {};

TSegment Range(int64_t task, int64_t start, int64_t finish) {
  TSegment s;
  s.DTask_Id = task;
  s.Start = start;
  s.Finish = finish;
  return s;
}

}  // namespace

TEST_F(SegmentTest, PartFileNamesFollowTaskAndRange) {
  // A name is the task id followed by the MD5 of "task_start-finish": task 12 with bytes 0 to 99
  // gives "12" plus the digest of "12_0-99".
  struct {
    int64_t task, start, finish;
    std::string digestOf, prefix;
  } cases[] = {
      {12, 0, 99, "12_0-99", "12"},
      {12, 100, 199, "12_100-199", "12"},
      {13, 0, 99, "13_0-99", "13"},
      {-3, 0, 5119999, "-3_0-5119999", "-3"},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    TSegment s = Range(c.task, c.start, c.finish);
    std::string name;
    s.GetFileName(false, name);
    EXPECT_EQ(name, c.prefix + TLocalProc::GetStringMD5(c.digestOf));
    names.push_back(name);
  }
  EXPECT_NE(names[0], names[1]) << "two ranges of one task";
  // Dropping the two-digit task id leaves the digests, which must differ by themselves because the
  // task is part of the hashed text.
  EXPECT_NE(names[0].substr(2), names[2].substr(2)) << "the same range of another task";
  EXPECT_EQ(names[3].rfind("-3", 0), 0u) << "a local id gives a leading minus";
}

TEST_F(SegmentTest, StoredNameStaysUntilForced) {
  TSegment s = Range(7, 0, 9);
  const std::string first = s.GetFileName();
  s.Start = 5;
  // The name is kept from the first call, so moving Start does not rename a part file already in
  // use; passing true makes it anew from "7_5-9".
  EXPECT_EQ(s.GetFileName(), first);
  EXPECT_EQ(s.GetFileName(true), "7" + TLocalProc::GetStringMD5("7_5-9"));
}

TEST_F(SegmentTest, SaveStoresFinishedSegmentsOfRealTransfersOnly) {
  std::vector<std::string> rows;
  TRowsPatch patch;
  patch.OnAddSegmentOk = [&](const TSegment& s) {
    rows.push_back(s._FileName);
    return true;
  };
  TSegment s = Range(4, 0, 99);
  s.Save(ptUpdate);
  s.Save(ptNone);
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(s._FileName.empty()) << "the name is made even when nothing is stored";
  s.Save(ptSync);
  s.Save(ptSync);
  s.Save(ptDownload);
  s.Save(ptUpload);
  // Sync, download and upload are stored. The second ptSync save adds a row again, so Save does
  // not filter repeats.
  EXPECT_EQ(rows, std::vector<std::string>(4, s._FileName));
}

TEST_F(SegmentTest, DatabaseFailureIsLoggedAndRaisedAgain) {
  OpenLog();
  EXPECT_THROW(Range(1, 0, 1).Save(ptSync), TDBException) << "no database yet";
  TRowsPatch patch;
  patch.OnAddSegmentOk = [](const TSegment&) -> bool { throw TDBException("disk I/O error"); };
  EXPECT_THROW(Range(1, 0, 1).Save(ptDownload), TDBException);
  // An error of another type is logged but not passed on, so the caller sees no failure.
  patch.OnAddSegmentOk = [](const TSegment&) -> bool { throw std::runtime_error("other"); };
  EXPECT_NO_THROW(Range(1, 0, 1).Save(ptDownload));
  auto lines = LogLines();
  // One line each for the missing database, the disk error and the other error.
  EXPECT_EQ(CountLinesWith(lines, "TSegment.Save"), 3u);
  for (const auto& l : lines) {
    if (l.find("TSegment.Save") == std::string::npos) continue;
    bool db = l.find("|||other|||") == std::string::npos;
    // Database failures start with "!" in the log, and the other error must not.
    EXPECT_EQ(l.rfind("!", 0) == 0, db) << "only database failures go unmarked for sending: " << l;
  }
}

TEST_F(SegmentTest, AnswerRecordsStartUnknown) {
  TFolderProperties props;
  // 255 and -1 stand for "not answered yet", so 0 remains usable as a real value.
  EXPECT_EQ(props.ShareMode, 255);
  EXPECT_EQ(props.Access, 255);
  EXPECT_FALSE(props.SharedWithMe);
  TFileUploadInfoEx slot;
  EXPECT_EQ(slot.freeSpace, -1);
  EXPECT_EQ(slot.maxFileSize, -1);
  EXPECT_TRUE(TExifInfo().empty);
  EXPECT_TRUE(TMp3Info().empty);
  EXPECT_EQ(TMySettingsGroup().groupId, -1);

  slot.DTaskId = 42;
  EXPECT_FALSE(slot.Delete()) << "no database yet: false, no error";
  int64_t deleted = 0;
  TRowsPatch patch;
  patch.OnDeleteFileUploadInfo = [&](int64_t id) {
    deleted = id;
    return true;
  };
  EXPECT_TRUE(slot.Delete());
  EXPECT_EQ(deleted, 42);

  TMyUserSettings group;  // frees the entries it owns
  group.settings->Add(std::make_unique<TMyUserSetting>());
  group.settings->Add(std::make_unique<TMyUserSetting>());
  EXPECT_EQ(group.settings->Count(), 2);
}
