/*
 * Runs SQL against a local SQLite database and compares what comes back through cursors and
 * through prepared views with the values that were put in. The cursor tests fill one table in
 * SetUp, then read it by name and by position, moving on with NextRecord. The view tests reuse one
 * prepared statement, each run going from BeginExecute through SetParam and NextRecord to
 * EndExecute. The last test closes the connection under a live view and cursor and looks at what
 * each still answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "foundation/uExceptions.h"
#include "tests/localdb/LocalDbFixture.h"

namespace {

// Turns an expected TDBException into its text so a test can compare messages with EXPECT_EQ. When
// nothing is thrown the marker text comes back and the comparison fails readably; an exception of
// another type passes through to the test framework.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TDBException& e) {
    return e.Message();
  }
  return "<no exception>";
}

}  // namespace

class SQLiteCursorTest : public LocalDbTest {
 protected:
  void SetUp() override {
    LocalDbTest::SetUp();
    ASSERT_TRUE(Db().ExecSQL("CREATE TABLE item(id INTEGER, Name TEXT, size REAL, stamp TEXT, data BLOB)"));
    // The rows are picked for their edges: an id above 32 bits, then a NULL name with a
    // zero-length blob, then a NULL blob. Row order matters to the tests: by rowid the ids come as
    // 5000000000, 2, 3, by id as 2, 3, 5000000000.
    ASSERT_TRUE(Db().ExecSQL("INSERT INTO item VALUES(5000000000, 'first', 1.5, '2023-04-05 06:07:08', x'0102')"));
    ASSERT_TRUE(Db().ExecSQL("INSERT INTO item VALUES(2, NULL, NULL, 'not a date', x'')"));
    ASSERT_TRUE(Db().ExecSQL("INSERT INTO item VALUES(3, 'third', 3, '', NULL)"));
  }
};

TEST_F(SQLiteCursorTest, ReadsRowsByNameAndPosition) {
  std::unique_ptr<TMurelSqlTable> t;
  // The cursor already stands on the first row when ExecSQL returns, so NextRecord is first called
  // to reach row 2.
  ASSERT_TRUE(Db().ExecSQL("SELECT id, Name, size, stamp, data FROM item ORDER BY rowid", t));
  EXPECT_EQ(t->GetColumnCount(), 5);
  EXPECT_EQ(t->GetColumn(1).FName, "Name");
  EXPECT_EQ(t->GetColumn(1).FDataType, sctText);

  // Row 1: a value wider than 32 bits reads as its low 32 bits through ReadInt.
  EXPECT_EQ(t->ReadInt64("id"), 5000000000LL);
  // 5000000000 - 4294967296 = 705032704, which still fits a positive int.
  EXPECT_EQ(t->ReadInt(0), static_cast<int>(5000000000LL & 0xffffffff));
  EXPECT_EQ(t->ReadStr("NAME"), "first");  // names match without regard to ASCII case
  EXPECT_EQ(t->ReadStr(1), "first");
  EXPECT_DOUBLE_EQ(t->ReadDouble("Size"), 1.5);
  EXPECT_EQ(t->ReadDateTime("stamp"), EncodeDateTime(2023, 4, 5, 6, 7, 8));
  std::vector<uint8_t> blob;
  EXPECT_EQ(t->ReadBlob("data", &blob), 2);
  EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2}));
  // With no destination the call still returns the size, so a caller can ask for the length alone.
  EXPECT_EQ(t->ReadBlob(4, nullptr), 2);
  // A missing column reads neutral values; only GetValue raises.
  EXPECT_FALSE(t->FieldExists("missing"));
  EXPECT_EQ(t->ReadInt("missing"), 0);
  EXPECT_EQ(t->ReadStr("missing"), "");
  EXPECT_EQ(t->ReadBlob("missing", &blob), 0);
  EXPECT_EQ(MessageOf([&] { t->GetValue("missing"); }), "Field \"missing\" not found");
  EXPECT_EQ(t->GetValue("id"), TSqlValue(5000000000LL));
  EXPECT_EQ(t->GetValue("size"), TSqlValue(1.5));
  // A blob comes out of GetValue as a string holding its raw bytes.
  EXPECT_EQ(t->GetValue("data"), TSqlValue(std::string("\x01\x02")));

  // Row 2: NULLs and unreadable dates.
  ASSERT_TRUE(t->NextRecord());
  EXPECT_EQ(t->ReadStr("Name"), "");
  EXPECT_TRUE(t->GetValue("Name").Is<std::string>());  // type taken from the first row
  EXPECT_EQ(t->ReadDateTime("stamp"), TDateTime());
  // The buffer starts non-empty so that the test can tell a cleared buffer from an untouched one.
  blob = {9};
  EXPECT_EQ(t->ReadBlob("data", &blob), 0);
  EXPECT_TRUE(blob.empty());

  // Row 3: the empty date text.
  ASSERT_TRUE(t->NextRecord());
  EXPECT_EQ(t->ReadDateTime("stamp"), TDateTime());
  EXPECT_FALSE(t->NextRecord());
}

TEST_F(SQLiteCursorTest, BlobsGoInWholeAndComeBackByteForByte) {
  std::vector<uint8_t> data(70000);
  // 31 is odd, so the low byte of i * 31 runs through all 256 values before it repeats, and a
  // shifted or dropped piece would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  data[5] = 0;
  EXPECT_TRUE(Db().ExecInsertBlob("UPDATE item SET data = ? WHERE id = 3", data));
  // SQLite binds NULL when it is given a null blob pointer, and an empty vector may have one. The
  // typeof column read below tells the two outcomes apart.
  EXPECT_TRUE(Db().ExecInsertBlob("UPDATE item SET data = ? WHERE id = 2", {}));
  std::unique_ptr<TMurelSqlTable> t;
  ASSERT_TRUE(Db().ExecSQL("SELECT data, typeof(data) FROM item WHERE id IN (2, 3) ORDER BY id", t));
  std::vector<uint8_t> back{7};
  EXPECT_EQ(t->ReadBlob(0, &back), 0);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(t->ReadStr(1), "blob");  // an empty blob, not NULL
  ASSERT_TRUE(t->NextRecord());
  EXPECT_EQ(t->ReadBlob(0, &back), 70000);
  EXPECT_EQ(back, data);
}

TEST_F(SQLiteCursorTest, AColumnFirstReadAsNullStaysNull) {
  std::unique_ptr<TMurelSqlTable> t;
  ASSERT_TRUE(Db().ExecSQL("SELECT Name FROM item ORDER BY id", t));  // id 2 (NULL) comes first
  EXPECT_TRUE(t->GetValue("Name").IsNull());
  ASSERT_TRUE(t->NextRecord());
  // GetValue keeps the type found on the first row, so it gives null even though this row holds
  // text. ReadStr below reads the current row and does return it.
  EXPECT_TRUE(t->GetValue("Name").IsNull());
  EXPECT_EQ(t->ReadStr(0), "third");
}

class SQLiteViewTest : public LocalDbTest {
 protected:
  void SetUp() override {
    LocalDbTest::SetUp();
    ASSERT_TRUE(Db().ExecSQL(
        "CREATE TABLE li(name TEXT COLLATE UNICODE, dir TEXT COLLATE UNICODE, is_file, stamp, size)"));
  }
};

TEST_F(SQLiteViewTest, NamedParametersAcrossRepeatedRuns) {
  // SQLite numbers the named parameters 1 to 4 in order of appearance, and ?5 takes the fifth
  // place explicitly.
  auto insert = Db().CreateView("INSERT INTO li VALUES(:name, :dir, :is_file, :stamp, ?5)");
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->ParamCount(), 5);
  struct {
    const char* name;
    bool isFile;
    TDateTime stamp;
  } rows[] = {{"Ärger.txt", true, EncodeDateTime(2020, 1, 2, 3, 4, 5)}, {"Docs", false, TDateTime()}};
  for (auto& r : rows) {
    insert->BeginExecute();
    insert->SetParam(":name", r.name);
    insert->SetParam(":dir", "/Home/");
    insert->SetParam(":is_file", r.isFile);
    insert->SetParam(":stamp", r.stamp);
    insert->SetParam(5, 1234567890123LL);
    // An INSERT yields no rows, so false here is the normal result and not a failure; the queries
    // below find the rows.
    EXPECT_FALSE(insert->NextRecord());
    insert->EndExecute();
  }
  // Booleans are stored as "-1"/"0", a zero date as the empty text.
  EXPECT_EQ(Scalar("SELECT is_file || '|' || stamp FROM li WHERE name = 'Docs'"), "0|");
  // The lookup differs in case from the stored name, including the non-ASCII first letter, so it
  // matches through the column's UNICODE collation.
  EXPECT_EQ(Scalar("SELECT is_file || '|' || stamp || '|' || size FROM li WHERE name = 'ärger.TXT'"),
            "-1|2020-01-02 03:04:05|1234567890123");

  auto lookup = Db().CreateView("SELECT name FROM li WHERE name = :name AND dir = :dir AND is_file = :is_file");
  ASSERT_NE(lookup, nullptr);
  for (int run = 0; run < 3; ++run) {
    lookup->BeginExecute();
    lookup->SetParam(":name", "ÄRGER.TXT");
    lookup->SetParam(":dir", "/home/");
    // The is_file column has no declared type, so SQLite converts nothing: the flag has to be
    // bound here in the same form as at the insert, because text '-1' and integer -1 are not
    // equal.
    lookup->SetParam(":is_file", true);
    ASSERT_TRUE(lookup->NextRecord()) << run;
    EXPECT_EQ(lookup->ReadStr("name"), "Ärger.txt");
    EXPECT_FALSE(lookup->NextRecord());
    lookup->EndExecute();
  }
}

TEST_F(SQLiteViewTest, BadParametersRaiseThePartsMessages) {
  auto view = Db().CreateView("SELECT * FROM li WHERE name = :name AND dir = :dir");
  ASSERT_NE(view, nullptr);
  view->BeginExecute();
  EXPECT_EQ(MessageOf([&] { view->SetParam(":nope", 1); }), "Parameter \":nope\" not found in view");
  EXPECT_EQ(MessageOf([&] { view->SetParam(0, 1); }), "Parameter \"0\" not found for view");
  EXPECT_EQ(MessageOf([&] { view->SetParam(3, 1); }), "Parameter \"3\" not found for view");
  // The parameter is set by name but the message gives position 1: the name is resolved first, the
  // value is checked after.
  EXPECT_EQ(MessageOf([&] { view->SetParam(":name", TSqlValue()); }), "Invalid value type for parameter \"1\"");
  view->EndExecute();

  // SQL that cannot be prepared gives a null view instead of an exception, so callers have to test
  // the pointer.
  EXPECT_EQ(Db().CreateView("SELECT * FROM nosuch"), nullptr);
  EXPECT_EQ(MessageOf([&] { Db().ExecSQL("SELECT :a", {{":b", 1}}); }), "Parameter \":b\" not found in view");
}

TEST_F(SQLiteViewTest, ValuesAreBoundNotPasted) {
  // Pasted into the statement, this text would end the literal and start a second command. Bound,
  // it is stored and compared as one value.
  const std::string hostile = "x'); DROP TABLE li; --";
  ASSERT_TRUE(Db().ExecSQL("INSERT INTO li(name) VALUES(:n)", {{":n", hostile}}));
  EXPECT_EQ(Scalar("SELECT name FROM li"), hostile);
  EXPECT_EQ(Db().ExecInt("SELECT count(*) FROM li WHERE name = ?", {{"", hostile}}), 1);
}

TEST_F(SQLiteViewTest, RunsOfOneViewFromTwoThreadsDoNotInterleave) {
  ASSERT_TRUE(Db().ExecSQL("CREATE TABLE n(v INTEGER)"));
  auto insert = Db().CreateView("INSERT INTO n VALUES(:v)");
  auto worker = [&](int base) {
    for (int i = 0; i < 200; ++i) {
      insert->BeginExecute();
      insert->SetParam(":v", base + i);
      insert->NextRecord();
      insert->EndExecute();
    }
  };
  std::thread a(worker, 0), b(worker, 1000);
  a.join();
  b.join();
  // The threads write 0 to 199 and 1000 to 1199. If one run overwrote the other's :v, a value
  // would go in twice and another be lost; DISTINCT shows that, while a plain count could still be
  // 400.
  EXPECT_EQ(Db().ExecInt("SELECT count(DISTINCT v) FROM n"), 400);
}

TEST_F(SQLiteViewTest, ClosingTheConnectionClosesViewsAndCursorsButLeavesThemToTheirOwners) {
  ASSERT_TRUE(Db().ExecSQL("INSERT INTO li(name) VALUES('a')"));
  auto view = Db().CreateView("SELECT name FROM li");
  std::unique_ptr<TMurelSqlTable> cursor;
  ASSERT_TRUE(Db().ExecSQL("SELECT name FROM li", cursor));
  DBResetAll();
  EXPECT_FALSE(view->IsOpen());
  EXPECT_EQ(view->DataBase(), nullptr);
  // After the close a view raises when it is started, but a cursor goes quiet: it reports no
  // further record and reads neutral values.
  EXPECT_THROW(view->BeginExecute(), TDBException);
  EXPECT_FALSE(cursor->NextRecord());
  EXPECT_EQ(cursor->ReadStr(0), "");
  // The owner frees them later without harm; a new view works on the reopened file.
  view.reset();
  cursor.reset();
  auto again = Db().CreateView("SELECT name FROM li");
  again->BeginExecute();
  EXPECT_TRUE(again->NextRecord());
  again->EndExecute();
}
