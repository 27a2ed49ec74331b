/*
 * Exercises the SQLite wrapper from single statements up to files and connections. Db() opens the
 * file at FPath when first asked and keeps the connection until DBResetAll closes it, after which
 * the next call opens it again. Constraint violations, a full disk, a file that is no database and
 * a failed commit raise TDBException; syntax errors and missing tables are logged and give false.
 * Transactions nest on one thread, while other threads wait until the outermost level ends. Many
 * tests share one table whose unique index ignores case, which makes it easy to provoke a
 * violation.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uUtf8.h"
#include "tests/localdb/LocalDbFixture.h"

namespace {

bool Contains(const std::string& s, const std::string& sub) { return s.find(sub) != std::string::npos; }

bool LogContains(const std::vector<std::string>& lines, const std::string& sub) {
  for (auto& l : lines)
    if (Contains(l, sub)) return true;
  return false;
}

}  // namespace

// Adds the shared table and its helpers to the base fixture. A test that needs the table calls
// MakeNames first; tests of opening and of the registry do without it.
class SQLiteBindingTest : public LocalDbTest {
 protected:
  void MakeNames() {
    // The id is SQLite's row id, so ORDER BY id gives the order of insertion. UNIQUE works with
    // the collation, so names that differ only in case collide.
    ASSERT_TRUE(Db().ExecSQL("CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT COLLATE UNICODE UNIQUE)"));
  }
  // Gives -1, not 0, when the table does not exist, which one test uses after DROP TABLE.
  int CountNames() { return Db().ExecInt("SELECT count(*) FROM names"); }
  // Binds the name, so quotes in it need no care. A duplicate does not fail the assertion but
  // leaves as TDBException.
  void AddName(const std::string& name) {
    ASSERT_TRUE(Db().ExecSQL("INSERT INTO names(name) VALUES(:n)", {{":n", name}}));
  }
};

// ---- collation and upper() ----------------------------------------------------

TEST_F(SQLiteBindingTest, UnicodeCollationMatchesNamesWithoutRegardToCase) {
  MakeNames();
  for (const char* n : {"Ärger", "école", "straße", "Zebra", "apple", "ΣΟΦΊΑ"}) AddName(n);
  struct {
    const char* lookup;
    const char* stored;
  } cases[] = {
      {"ärger", "Ärger"}, {"ÉCOLE", "école"}, {"STRASSE", "<none>"},  // no full (one-to-many) folding
      {"zebra", "Zebra"}, {"APPLE", "apple"}, {"σοφία", "ΣΟΦΊΑ"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Scalar("SELECT name FROM names WHERE name = :n", {{":n", c.lookup}}), c.stored) << c.lookup;

  // The UNIQUE index uses the collation too: a case variant is a duplicate.
  EXPECT_THROW(Db().ExecSQL("INSERT INTO names(name) VALUES('ÄRGER')"), TDBException);

  std::unique_ptr<TMurelSqlTable> t;
  ASSERT_TRUE(Db().ExecSQL("SELECT name FROM names ORDER BY name", t));
  std::vector<std::string> order;
  // ExecSQL leaves the cursor on the first row, so the row is read before NextRecord; a plain
  // while loop would lose "apple".
  do order.push_back(t->ReadStr(0));
  while (t->NextRecord());
  // Code point order of the folded names, the same on every machine and locale.
  EXPECT_EQ(order, (std::vector<std::string>{"apple", "straße", "Zebra", "Ärger", "école", "ΣΟΦΊΑ"}));
}

// Compares every ordered pair, and the exact results, not just their signs. The underscore sorts
// between upper and lower case letters in ASCII, so it shows which case is folded to. The Kelvin
// sign folds to a plain k, and "a\xff" is invalid UTF-8: neither may be decided by a byte
// comparison alone.
TEST(UnicodeCompare, AgreesWithCompareTextIncludingTheAsciiShortcut) {
  const char* words[] = {"", "a", "A", "ab", "AB", "abc", "abd", "Abc", "b", "_", "Z", "z[", "é", "É", "e", "ea",
                         "aé", "AÉ", "a\xff", "K", "\xE2\x84\xAA" /* Kelvin sign */, "k1", "k"};
  for (const char* a : words)
    for (const char* b : words) EXPECT_EQ(UnicodeCompareUtf8(a, b), CompareText(a, b)) << a << " / " << b;
}

TEST_F(SQLiteBindingTest, UpperUsesTheProgramsMappingAndKeepsItsNullQuirk) {
  // SQLite's built-in upper() changes only ASCII letters, so the accented and Greek words pass
  // only if the program's own function is registered in its place.
  for (const char* s : {"é", "straße", "ärger", "σοφία", "mixed Case 1", "ǆ"})
    EXPECT_EQ(Scalar("SELECT upper(:s)", {{":s", s}}), Utf8UpperCase(s)) << s;
  std::unique_ptr<TMurelSqlTable> t;
  ASSERT_TRUE(Db().ExecSQL("SELECT upper(NULL), upper(''), typeof(upper('')), upper(12)", t));
  EXPECT_TRUE(t->GetValue("upper(NULL)").IsNull());
  // An empty text comes back from upper() as NULL, not as an empty text, so SQL that compares the
  // result with '' will not match.
  EXPECT_EQ(t->ReadStr(2), "null");
  EXPECT_EQ(t->ReadStr(3), "12");
}

// ---- statements and errors ------------------------------------------------------

TEST_F(SQLiteBindingTest, StatementEdgeCases) {
  MakeNames();
  EXPECT_FALSE(Db().ExecSQL(""));
  // Only the first statement of a text runs.
  EXPECT_TRUE(Db().ExecSQL("INSERT INTO names(name) VALUES('one'); INSERT INTO names(name) VALUES('two');"));
  EXPECT_EQ(CountNames(), 1);
  std::unique_ptr<TMurelSqlTable> t;
  // No rows gives false, the same answer as a logged error, and the cursor pointer stays null, so
  // it must not be used without checking the result.
  EXPECT_FALSE(Db().ExecSQL("SELECT * FROM names WHERE name = 'none'", t));
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(Db().ExecInt("SELECT id FROM names WHERE name = 'none'"), -1);
  EXPECT_EQ(Db().GetColCount("names"), 2);
  ASSERT_TRUE(Db().ExecSQL("CREATE TABLE empty(a, b, c)"));
  EXPECT_EQ(Db().GetColCount("empty"), 3);
  EXPECT_EQ(Db().GetColCount("missing"), -1);
  EXPECT_TRUE(Db().IsEmpty("empty"));
  EXPECT_FALSE(Db().IsEmpty("names"));
  std::vector<std::string> tables;
  ASSERT_TRUE(Db().PopulateTableNames(tables));
  // Names come sorted, not in order of creation: "names" was created first.
  EXPECT_EQ(tables, (std::vector<std::string>{"empty", "names"}));
  EXPECT_TRUE(Db().ClearAll());
  EXPECT_FALSE(Db().PopulateTableNames(tables));
  EXPECT_FALSE(Db().ClearAll());  // no tables
}

TEST_F(SQLiteBindingTest, AStatementRunAgainTakesItsNewValuesAndTheTableAsItIsNow) {
  MakeNames();
  for (const char* n : {"b", "a", "c"}) AddName(n);
  EXPECT_EQ(CountNames(), 3);
  std::unique_ptr<TMurelSqlTable> t;
  ASSERT_TRUE(Db().ExecSQL("SELECT * FROM names", t));
  EXPECT_EQ(t->GetColumnCount(), 2);
  t.reset();
  // A failed run leaves the text usable with other values.
  EXPECT_THROW(AddName("A"), TDBException);
  AddName("d");
  EXPECT_EQ(CountNames(), 4);
  // The same text twice at once: each cursor has its own statement.
  std::unique_ptr<TMurelSqlTable> first, second;
  const std::string ordered = "SELECT name FROM names ORDER BY id";
  ASSERT_TRUE(Db().ExecSQL(ordered, first));
  ASSERT_TRUE(Db().ExecSQL(ordered, second));
  // Only the second cursor moves on. Had the two shared a statement, the first would now read "a"
  // as well.
  ASSERT_TRUE(second->NextRecord());
  EXPECT_EQ(first->ReadStr(0), "b");
  EXPECT_EQ(second->ReadStr(0), "a");
  first.reset();
  second.reset();
  // The table as it is now, not as it was when the text first ran.
  ASSERT_TRUE(Db().ExecSQL("ALTER TABLE names ADD COLUMN extra TEXT"));
  ASSERT_TRUE(Db().ExecSQL("SELECT * FROM names", t));
  EXPECT_EQ(t->GetColumnCount(), 3);
  // The cursor must be closed first: SQLite refuses to drop a table while a SELECT on the same
  // connection is still open.
  t.reset();
  ASSERT_TRUE(Db().ExecSQL("DROP TABLE names"));
  EXPECT_EQ(CountNames(), -1);
}

TEST_F(SQLiteBindingTest, ConstraintViolationRaisesWithSQLitesMessageAndTheQueryMasked) {
  MakeNames();
  AddName("alice");
  std::vector<std::string> seen;
  Db().SetOnError([&](int code, const std::string& text, const std::string& query) {
    seen.push_back(std::to_string(code) + "|" + text + "|" + query);
  });
  try {
    // Id 77 is free, so only the name clashes: 'ALICE' equals the stored "alice" under the
    // collation.
    Db().ExecSQL("INSERT INTO names(name, id) VALUES('ALICE', 77)");
    FAIL() << "no exception";
  } catch (const TDBException& e) {
    EXPECT_EQ(e.Message(),
              "SQL Error [19]: \"UNIQUE constraint failed: names.name\"; "
              "Query: \"INSERT INTO names(name, id) VALUES('***', ***)\"");
  }
  // The callback runs once for the error and gets the masked query, so neither the name nor 77
  // reaches it.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "19|UNIQUE constraint failed: names.name|INSERT INTO names(name, id) VALUES('***', ***)");

  // A NOT NULL violation through a bound value raises too.
  ASSERT_TRUE(Db().ExecSQL("CREATE TABLE strict(v TEXT NOT NULL)"));
  // The value is bound, so the fault lies in the data and not in the text: it shows only when the
  // statement runs, and must raise there too.
  EXPECT_THROW(Db().ExecSQL("INSERT INTO strict VALUES(:v)", {{":v", TSqlValue::Null()}}), TDBException);
}

TEST_F(SQLiteBindingTest, OtherErrorsAreLoggedWithoutLiteralsAndGiveFalse) {
  MakeNames();
  // A syntax error gives false and no exception, so a caller that ignores the result would not
  // notice. The log keeps the column names but masks both values.
  EXPECT_FALSE(Db().ExecSQL("SELEC name FROM names WHERE name = 'hunter2' AND id = 4711"));
  EXPECT_FALSE(Db().ExecSQL("INSERT INTO nosuchtable VALUES('s3cr3t')"));
  auto lines = LogLines();
  EXPECT_TRUE(LogContains(lines, "SQL Error [1]: \"near \"SELEC\": syntax error\"")) << lines.size();
  EXPECT_TRUE(LogContains(lines, "name = '***' AND id = ***"));
  EXPECT_TRUE(LogContains(lines, "no such table: nosuchtable"));
  EXPECT_FALSE(LogContains(lines, "hunter2"));
  EXPECT_FALSE(LogContains(lines, "s3cr3t"));
  EXPECT_FALSE(LogContains(lines, "4711"));
}

// A doubled quote stays inside its literal, a blob keeps its x, and a minus sign stays outside the
// mask. Digits in names such as T1 and in parameters such as ?1 are kept. A literal without its
// closing quote is masked to the end of the text.
TEST(MaskSqlLiterals, HidesValuesAndKeepsNames) {
  struct {
    const char* query;
    const char* masked;
  } cases[] = {
      {"SELECT * FROM t WHERE a = 'x'", "SELECT * FROM t WHERE a = '***'"},
      {"VALUES('it''s', x'ABCD', 12, -3.5e+2, .5)", "VALUES('***', x'***', ***, -***, ***)"},
      {"SELECT T1.col2, \"quoted 'name'\", [br 1] FROM t1", "SELECT T1.col2, \"quoted 'name'\", [br 1] FROM t1"},
      {"WHERE p = :password AND q = ?1", "WHERE p = :password AND q = ?1"},
      {"INSERT INTO t VALUES('unterminated", "INSERT INTO t VALUES('***'"},
      {"UPDATE FolderPermission SET FP_Password='pa''ss'", "UPDATE FolderPermission SET FP_Password='***'"},
  };
  for (auto& c : cases) EXPECT_EQ(MaskSqlLiterals(c.query), c.masked) << c.query;
}

TEST_F(SQLiteBindingTest, DiskFullIsRaisedNotSwallowed) {
  MakeNames();
  int pages = Db().ExecInt("PRAGMA page_count");
  // Holds the file at its present size, so the first insert that needs a new page fails.
  ASSERT_TRUE(Db().ExecSQL("PRAGMA max_page_count = " + std::to_string(pages)));
  std::string big(8000, 'x');
  try {
    // The number at the end keeps the names different; otherwise the unique index could raise
    // error 19 before the disk is full.
    for (int i = 0; i < 10; ++i) Db().ExecSQL("INSERT INTO names(name) VALUES(:n)", {{":n", big + std::to_string(i)}});
    FAIL() << "no exception";
  } catch (const TDBException& e) {
    EXPECT_TRUE(Contains(e.Message(), "SQL Error [13]: \"database or disk is full\"")) << e.Message();
  }
}

TEST_F(SQLiteBindingTest, AFileThatIsNotADatabaseFailsToOpen) {
  {
    std::ofstream out(FPath, std::ios::binary);
    // The block closes the stream, so the bytes are on disk before the open. They lack SQLite's
    // file header, which gives error 26.
    out << std::string(4096, 'G');
  }
  try {
    Db();
    FAIL() << "opened";
  } catch (const TDBException& e) {
    EXPECT_TRUE(Contains(e.Message(), "SQL Error [26]")) << e.Message();
  }
  // Nothing half-made is kept: the next request tries again.
  EXPECT_THROW(Db(), TDBException);
  // SQLite creates a missing file but not a missing directory, so this open fails as well.
  EXPECT_THROW(DBConnectMgr((FHome.Path() / "no" / "such" / "dir.db").string())->GetDefaultconnection(),
               TDBException);
}

// ---- transactions ----------------------------------------------------------------

TEST_F(SQLiteBindingTest, NestedTransactionsOnOneThread) {
  MakeNames();
  TMurelSqlBase& db = Db();
  db.BeginTransaction(btDeferred);
  AddName("outer");
  db.BeginTransaction();
  AddName("inner kept");
  db.BeginTransaction();
  AddName("inner cancelled");
  EXPECT_EQ(db.TransactionLevel(), 3);
  // Takes the level from 3 to 2, and the next end takes it to 1. "outer" and "inner kept" remain,
  // which makes the count 2.
  db.CancelTransaction();  // undoes only its own level
  db.EndTransaction();
  EXPECT_EQ(db.TransactionLevel(), 1);
  EXPECT_EQ(CountNames(), 2);
  db.EndTransaction();
  EXPECT_EQ(db.TransactionLevel(), 0);
  // The inner SELECT sorts by id so that group_concat joins the names in order of insertion.
  EXPECT_EQ(Scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM names ORDER BY id)"), "outer,inner kept");

  // The outermost cancel undoes every level.
  db.BeginTransaction();
  AddName("a");
  db.BeginTransaction();
  AddName("b");
  // Ending an inner level commits nothing for good: "b" is lost with "a" when the outer level is
  // cancelled.
  db.EndTransaction();
  db.CancelTransaction();
  EXPECT_EQ(CountNames(), 2);

  // Unpaired ends change nothing.
  db.EndTransaction();
  db.CancelTransaction();
  // Shows that the unpaired calls left no transaction open and the level not below zero: the write
  // is made as usual.
  AddName("after");
  EXPECT_EQ(CountNames(), 3);
}

TEST_F(SQLiteBindingTest, OneThreadsRollbackKeepsAnotherThreadsWrites) {
  MakeNames();
  TMurelSqlBase& db = Db();
  db.BeginTransaction();
  AddName("mine, rolled back");

  std::atomic<bool> started{false};
  std::atomic<int> otherLevelInside{-1};
  std::thread other([&] {
    started = true;
    db.BeginTransaction();  // waits for the first thread's transaction to end
    otherLevelInside = db.TransactionLevel();
    db.ExecSQL("INSERT INTO names(name) VALUES('theirs, in a transaction')");
    db.EndTransaction();
    db.ExecSQL("INSERT INTO names(name) VALUES('theirs, plain')");
  });
  while (!started) std::this_thread::yield();
  // The sleep only makes it likely that the other thread is waiting. If it is late, the test still
  // passes but proves less.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let it reach the lock
  EXPECT_EQ(db.TransactionLevel(), 1);
  db.CancelTransaction();
  other.join();

  // The other thread starts at level 1 of its own: the level is not carried over from the
  // transaction it waited for.
  EXPECT_EQ(otherLevelInside, 1);
  EXPECT_EQ(Scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM names ORDER BY id)"),
            "theirs, in a transaction,theirs, plain");
}

TEST_F(SQLiteBindingTest, StatementsOfOtherThreadsWaitForAnOpenTransaction) {
  MakeNames();
  TMurelSqlBase& db = Db();
  db.BeginTransaction();
  AddName("mine");
  std::atomic<bool> done{false};
  std::thread other([&] {
    db.ExecSQL("INSERT INTO names(name) VALUES('theirs')");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(done);
  // The thread that holds the transaction can still run statements, and sees its own uncommitted
  // row.
  EXPECT_EQ(CountNames(), 1);  // nothing of theirs inside our transaction
  db.CancelTransaction();
  other.join();
  // "mine" went with the cancel. The waiting insert ran afterwards, so it is not undone with it.
  EXPECT_EQ(Scalar("SELECT group_concat(name) FROM names"), "theirs");
}

TEST_F(SQLiteBindingTest, CloseRollsBackAnOpenTransactionAndSaysSo) {
  MakeNames();
  AddName("committed");
  Db().BeginTransaction();
  Db().BeginTransaction();
  AddName("open");
  // Closes the connection with two levels open. The count below opens the file again and finds
  // just the row written before the transaction.
  DBResetAll();
  EXPECT_EQ(CountNames(), 1);
  auto lines = LogLines();
  EXPECT_TRUE(LogContains(lines, FPath + " - Lost transactions: 2"));
}

TEST_F(SQLiteBindingTest, AFailedCommitIsRaised) {
  MakeNames();
  // A deferred foreign key is checked at commit: the commit fails.
  ASSERT_TRUE(Db().ExecSQL("PRAGMA foreign_keys = ON"));
  ASSERT_TRUE(Db().ExecSQL(
      "CREATE TABLE child(pid INTEGER REFERENCES names(id) DEFERRABLE INITIALLY DEFERRED)"));
  Db().BeginTransaction();
  // Succeeds although names has no id 999, since the deferred key is not checked yet.
  ASSERT_TRUE(Db().ExecSQL("INSERT INTO child VALUES(999)"));
  EXPECT_THROW(Db().EndTransaction(), TDBException);
  // SQLite keeps a transaction open when such a commit fails, so EndTransaction must also roll
  // back before it raises. Level 0 and the empty table show that it does.
  EXPECT_EQ(Db().TransactionLevel(), 0);
  EXPECT_EQ(Db().ExecInt("SELECT count(*) FROM child"), 0);
  // The connection is free again for everybody.
  std::thread other([&] { Db().ExecSQL("INSERT INTO names(name) VALUES('x')"); });
  other.join();
  EXPECT_EQ(CountNames(), 1);
}

// ---- files, registry and module ----------------------------------------------------

TEST_F(SQLiteBindingTest, FilesOpenInWalAndCloseInDeleteMode) {
  EXPECT_EQ(Db().JournalModeType(), ttWAL);
  EXPECT_EQ(Scalar("PRAGMA journal_mode"), "wal");
  DBResetAll();
  sqlite3* raw = nullptr;
  // Opened without the wrapper, which would switch the file to WAL again. WAL mode is recorded in
  // the file, so "delete" here proves that closing changed it back.
  ASSERT_EQ(sqlite3_open(FPath.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "delete");
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

// A bulk update turns synchronous writing off and, at its outermost end,
// back to what it was: NORMAL in WAL, FULL in the rollback journal.
TEST_F(SQLiteBindingTest, BulkUpdateRestoresTheSynchronousModeItFound) {
  for (TSQLJournalModeType mode : {ttWAL, ttDelete}) {
    Db().SetJournalModeType(mode);
    // SQLite reports the mode as a number: 1 is NORMAL, 2 is FULL, and 0 below is OFF.
    const std::string before = mode == ttWAL ? "1" : "2";
    ASSERT_EQ(Scalar("PRAGMA synchronous"), before);
    Db().BeginUpdate();
    Db().BeginUpdate();
    EXPECT_EQ(Scalar("PRAGMA synchronous"), "0");
    Db().EndUpdate();
    EXPECT_EQ(Scalar("PRAGMA synchronous"), "0") << "an inner end keeps it off";
    Db().EndUpdate();
    EXPECT_EQ(Scalar("PRAGMA synchronous"), before);
  }
}

TEST_F(SQLiteBindingTest, RegistryGivesOneManagerPerPathUntilTheModuleEnds) {
  TMurelSqlConnectMgr* mgr = DBConnectMgr(FPath);
  EXPECT_EQ(DBConnectMgr(FPath), mgr);
  EXPECT_EQ(&mgr->GetDefaultconnection(), &mgr->GetDefaultconnection());
  // Linux file names differ by case: another file, another manager.
  std::string upperPath = (FHome.Path() / "TEST.db").string();
  EXPECT_NE(DBConnectMgr(upperPath), mgr);
  MurelSQLite3Finalize();
  // After the module has ended even a path known before gives null, so callers must not rely on a
  // manager at that stage.
  EXPECT_EQ(DBConnectMgr(FPath), nullptr);
}

TEST_F(SQLiteBindingTest, CompressReportsTheSavedShare) {
  MakeNames();
  TMurelSqlBaseCompressInfo info;
  Db().Compress(info);
  // A database with nothing to give back reports 0.
  EXPECT_EQ(info.Compression, 0);
  Db().BeginTransaction();
  for (int i = 0; i < 300; ++i) AddName(std::string(500, 'n') + std::to_string(i));
  Db().EndTransaction();
  // Deleting rows only marks their pages as free; the file stays as large until it is compressed.
  ASSERT_TRUE(Db().ExecSQL("DELETE FROM names"));
  // Moves the pages from the WAL into the main file, so the freed space is in that file before its
  // size is compared.
  ASSERT_TRUE(Db().ExecSQL("PRAGMA wal_checkpoint(TRUNCATE)"));
  Db().Compress(info);
  EXPECT_GT(info.OldSize, info.NewSize);
  EXPECT_GT(info.Compression, 50);
}

TEST(SQLiteDateText, StoredFormRoundTrips) {
  EXPECT_EQ(sqlite_DateTimeToStr(TDateTime()), "");
  // Empty text and text in another form, as in the last line, both give the default passed in and
  // no error.
  EXPECT_EQ(sqlite_StrToDateTime("", TDateTime(5)), TDateTime(5));
  TDateTime d = EncodeDateTime(2024, 2, 29, 23, 5, 9);
  EXPECT_EQ(sqlite_DateTimeToStr(d), "2024-02-29 23:05:09");
  EXPECT_EQ(sqlite_StrToDateTime(sqlite_DateTimeToStr(d), TDateTime()), d);
  // The stored form has whole seconds, so 23:05:09.4 is read back as 23:05:09.
  EXPECT_EQ(sqlite_StrToDateTime(sqlite_DateTimeToStr(d + 0.4 * OneSecond), TDateTime()), d);
  EXPECT_EQ(sqlite_StrToDateTime("29.02.2024", TDateTime(7)), TDateTime(7));
}
