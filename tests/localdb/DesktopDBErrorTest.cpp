// The application state's database error callback: only a confirmed
// corruption of a linked account's database unlinks it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/MainThread.h"
#include "tests/localdb/DBSchemaFixture.h"

namespace {

// Both tests count how often the critical error callback runs. FUnlinks goes up only in the
// handler each test installs, so a test must install it before the account is linked and an error
// provoked.
class DesktopDBErrorTest : public DBSchemaFixture {
 protected:
  // Overwrites the root page of STask in the file itself, so the schema still opens but reading
  // the table fails.
  void FillAndDamageSTask() {
    DB().CreateDB();
    DB().BeginTransaction(tlSTask);
    for (int k = 0; k < 200; ++k)
      DB().SLDB(tlSTask).ExecSQL("INSERT INTO STask (ST_id, ST_isFile, ST_Name) VALUES (" +
                                 std::to_string(k) + ", -1, '" + std::string(200, 'x') + "')");
    DB().EndTransaction(tlSTask);
    const int root = RawCount(SyncDB(), "SELECT rootpage FROM sqlite_master WHERE name='STask'");
    const int pageSize = RawCount(SyncDB(), "PRAGMA page_size");
    DBResetAll();
    std::fstream f(SyncDB(), std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1: with root page 5 and a page size of 4096, the write starts at
    // byte 16384.
    f.seekp(static_cast<std::streamoff>(root - 1) * pageSize);
    std::string junk(static_cast<size_t>(pageSize), '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }

  // Runs the calls waiting for the main thread before reading the count, so a queued unlink is not
  // missed.
  int Unlinks() {
    platform::CheckSynchronize(0);
    return FUnlinks;
  }

  int FUnlinks = 0;
};

TEST_F(DesktopDBErrorTest, OrdinaryErrorsOfALinkedAccountChangeNothing) {
  DB().CreateDB();
  Desktop().OnCriticalDBError = [this] { ++FUnlinks; };
  Desktop().SetLinked(true);
  try {
    DB().SLDB(tlSTask).ExecInt("SELECT COUNT(*) FROM NoSuchTable");  // reported to the callback
  } catch (const TDBException&) {
  }
  for (int code : {5, 6, 11, 26}) Desktop().OnDBError(code, "", "");  // healthy file: unconfirmed
  EXPECT_EQ(Unlinks(), 0);
  Desktop().SetLinked(false);
}

TEST_F(DesktopDBErrorTest, ConfirmedCorruptionUnlinksOnceOnTheMainThread) {
  FillAndDamageSTask();
  Desktop().OnCriticalDBError = [this] { ++FUnlinks; };
  Desktop().SetLinked(true);
  // COUNT(ST_Size) needs the column's values, whereas COUNT(*) may be answered from an index that
  // was not damaged.
  EXPECT_THROW(DB().SLDB(tlSTask).ExecInt("SELECT COUNT(ST_Size) FROM STask"), TDBException);
  EXPECT_EQ(Unlinks(), 1);
  OpenLog();
  EXPECT_EQ(CountLinesWith(LogLines(), "Critical DB exception"), 1u);

  // Unlinked, or stopping: no report.
  Desktop().SetLinked(false);
  EXPECT_THROW(DB().SLDB(tlSTask).ExecInt("SELECT COUNT(ST_Size) FROM STask"), TDBException);
  Desktop().SetLinked(true);
  // Linked again, so only stopProcess can hold this report back.
  Desktop().stopProcess = true;
  EXPECT_THROW(DB().SLDB(tlSTask).ExecInt("SELECT COUNT(ST_Size) FROM STask"), TDBException);
  // Three failed queries in all, yet only the first one counted.
  EXPECT_EQ(Unlinks(), 1);
  Desktop().stopProcess = false;
  Desktop().SetLinked(false);
}

}  // namespace
