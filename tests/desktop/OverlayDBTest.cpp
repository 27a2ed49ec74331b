// The badge state database "overlay.db" and its state tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/uMacOverlayIcon.h"
#include "foundation/uRWLock.h"
#include "localdb/Murel_SQLite3.h"
#include "model/uZQueue.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/RuntimeFixture.h"

namespace {

using TStrings = std::vector<std::string>;

// The rows of a file's tables.
class TBadgeRows {
 public:
  // Uses a database object of its own, without a refresh function, so checking rows adds nothing
  // to the recorded refreshes.
  explicit TBadgeRows(std::string name) : FDB(std::move(name)) {}
  // Column 0 of every row, with a second column as "path|text"; sorted.
  TStrings Rows(const std::string& sql) {
    TStrings rows;
    // The lock is held while the rows are stepped through. The row object is declared after it and
    // therefore freed first, still under the lock.
    TLockGuard lock(OverlayDBLock(), ltLockForWrite);
    std::unique_ptr<TMurelSqlTable> row;
    // A failed query and one without rows both give an empty list. Otherwise the row object
    // already stands on the first record, hence the do-while loop.
    if (!FDB.sldb().ExecSQL(sql, row) || !row) return rows;
    do {
      rows.push_back(row->GetColumnCount() > 1 ? row->ReadStr(0) + "|" + row->ReadStr(1) : row->ReadStr(0));
    } while (row->NextRecord());
    // Sorting is by byte and includes the joined text: "/r/A/f|E1" comes before "/r/A|" because
    // '/' is less than '|'. The expected lists in the tests have to be written in this order.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TStrings Updating() { return Rows("SELECT UT_Path FROM Updating"); }
  // A folder marked only because of an error below it has an empty text and reads as "/r/A|",
  // while an error of its own reads as "/r/A|own".
  TStrings Error() { return Rows("SELECT ET_Path, ET_Text FROM Error"); }
  TStrings Enable() { return Rows("SELECT EN_Path FROM Enable"); }
  TStrings Roots() { return Rows("SELECT PT_Path FROM Path"); }

 private:
  TDBOverIcon FDB;
};

// A fresh "overlay.db" with one object of each table class, all asking for
// their refreshes here.
class TBadgeFile {
 public:
  TBadgeFile()
      : Name(FDir.Str() + "/overlay.db"),
        DB(Name, Recorder()),
        Folders(Name, Recorder()),
        Busy(Name, Recorder()),
        Errors(Name, Recorder()),
        Off(Name, Recorder()) {
    // The schema has to be there before one of the table objects writes. All of them were given
    // the same file name and so work on one database.
    DB.CreateDB();
  }
  // Runs before the members are destroyed, so the databases are reset while the temporary folder
  // still exists.
  ~TBadgeFile() { DBResetAll(); }

  TStrings Rows(const std::string& sql) { return TBadgeRows(Name).Rows(sql); }
  TStrings Updating() { return TBadgeRows(Name).Updating(); }
  TStrings Error() { return TBadgeRows(Name).Error(); }
  TStrings Enable() { return TBadgeRows(Name).Enable(); }
  TStrings Roots() { return TBadgeRows(Name).Roots(); }

  // Returns a copy made under the lock, in the order in which the refreshes were asked; unlike the
  // rows, it is not sorted.
  TStrings Refreshes() {
    std::lock_guard<std::mutex> g(FLock);
    return FRefreshes;
  }
  // Called after the preparing steps, so that a comparison covers just the step under test.
  void ClearRefreshes() {
    std::lock_guard<std::mutex> g(FLock);
    FRefreshes.clear();
  }
  // Runs in every refresh, after the path is recorded.
  std::function<void(const std::string&)> OnRefresh;

 private:
  // The function keeps a pointer to this object, so the object must stay where it was built.
  // OnRefresh is looked up at each call and can therefore be set after construction.
  TDBOverIcon::TBadgeRefresh Recorder() {
    return [this](const std::string& path) {
      {
        // The inner block ends the lock before OnRefresh runs, so the hook may itself call
        // Refreshes() without blocking on FLock.
        std::lock_guard<std::mutex> g(FLock);
        FRefreshes.push_back(path);
      }
      if (OnRefresh) OnRefresh(path);
    };
  }

  // Members are initialised in the order of declaration: the folder must come before Name, and
  // Name before the tables that take it. The recorder's lock and list also exist before a table
  // can call it.
  TTempDir FDir;
  std::mutex FLock;
  TStrings FRefreshes;  // guarded by FLock

 public:
  const std::string Name;
  TDBOverIcon DB;
  TFolderPath Folders;
  TStatusUpdate Busy;
  TStatusError Errors;
  TStatusEnable Off;
};

}  // namespace

TEST(OverlayDB, CreatesTheSchemaAndResetsTheConfigurationRows) {
  TBadgeFile f;
  EXPECT_EQ((TStrings{"CREATE TABLE Config (Key TEXT,Value TEXT, PRIMARY KEY(Key))",
                      "CREATE TABLE Enable (EN_Path TEXT, PRIMARY KEY(EN_Path))",
                      "CREATE TABLE Error (ET_Path TEXT,ET_Text TEXT, PRIMARY KEY(ET_Path))",
                      "CREATE TABLE Path (PT_Path TEXT, PRIMARY KEY(PT_Path))",
                      "CREATE TABLE Updating (UT_Path TEXT, PRIMARY KEY(UT_Path))"}),
            f.Rows("SELECT sql FROM sqlite_master WHERE type = 'table'"));
  // SQLite lists the indexes it makes for primary keys with a null sql column, so the condition
  // leaves just those made by a CREATE INDEX.
  EXPECT_EQ(TStrings{}, f.Rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
      << "no index besides the primary keys";
  EXPECT_EQ((TStrings{"Active|0", "UpdateAll|0"}), f.Rows("SELECT Key, Value FROM Config"));

  f.Busy.Add("/r/a", nullptr, false, false, false);
  EXPECT_TRUE(f.DB.SetConfigValue("Active", "true"));
  EXPECT_TRUE(f.DB.SetConfigValue("it's", "a 'quoted' value"));
  EXPECT_EQ("a 'quoted' value", f.DB.GetConfigValue("it's"));
  EXPECT_EQ("", f.DB.GetConfigValue("active")) << "keys are matched exactly";
  // Clearing asks for the configuration table and must do nothing. IsPresent below refuses that
  // table too: it answers false although the key "Active" has a row.
  f.DB.ClearTable(TDBOverIcon::tlConfig);
  EXPECT_EQ("true", f.DB.GetConfigValue("Active")) << "the configuration is no state table";
  EXPECT_FALSE(f.DB.IsPresent("Active", TDBOverIcon::tlConfig));

  // A second call puts the two switches back to "0" but leaves the state tables alone, so whoever
  // wants them empty has to call ClearTable or replace the file.
  f.DB.CreateDB();
  EXPECT_EQ("0", f.DB.GetConfigValue("Active"));
  EXPECT_EQ("0", f.DB.GetConfigValue("UpdateAll"));
  EXPECT_EQ(TStrings{"/r/a"}, f.Updating()) << "state rows outlive a second CreateDB";
  f.DB.ClearTable(TDBOverIcon::tlUpdate);
  EXPECT_EQ(TStrings{}, f.Updating());
}

TEST(OverlayDB, StateOfAPathFollowsTheSwitchesAndThePrecedenceOfTheTables) {
  struct Case {
    const char* why;
    const char* active;
    const char* updateAll;
    bool off, busy, error;
    TCurrentIconState state;
  };
  // The checks apply in this order: the two switches, then excluded, busy, error, and ok if no row
  // is found. Active switches badges off with "false", not with the "0" that CreateDB writes, as
  // the second row shows.
  const Case cases[] = {
      {"a path without rows is ok", "true", "false", false, false, false, cisOK},
      {"\"0\" as created switches nothing off", "0", "0", false, true, false, cisUpdate},
      {"switched off: no badge whatever the rows", "false", "false", true, true, true, cisNone},
      {"a full refresh pending: no badge", "true", "true", false, false, true, cisNone},
      {"excluded wins over busy", "true", "false", true, true, false, cisEnable},
      {"busy wins over error", "true", "false", false, true, true, cisUpdate},
      {"an error alone", "true", "false", false, false, true, cisError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new file for each row, because both the switches and the marks would otherwise carry over.
    TBadgeFile f;
    f.DB.SetConfigValue("Active", c.active);
    f.DB.SetConfigValue("UpdateAll", c.updateAll);
    if (c.off) f.Off.Add("/r/x", "");
    // Neither the parents nor a refresh are asked for, so the path's own row is the only one
    // written.
    if (c.busy) f.Busy.Add("/r/x", nullptr, false, false, false);
    if (c.error) f.Errors.Add("/r/x", "E", false, nullptr);
    EXPECT_EQ(c.state, f.DB.GetPathState("/r/x"));
  }
}

TEST(OverlayDB, MarksAreCarriedUpToTheRootAndCleared) {
  struct Case {
    const char* why;
    TStrings roots;
    std::function<void(TBadgeFile&)> act;
    TStrings updating, error, enable;
    TStrings refreshes;  // after the roots were added
  };
  // For a busy item the first flag asks for the walk through its parents and the second for
  // refreshes; the flag of Delete asks for a refresh too. Errors walk up and refresh without being
  // asked.
  const Case cases[] = {
      {"a busy item with its parents marks every folder up to the root, the root included",
       {"/r"},
       [](TBadgeFile& f) { f.Busy.Add("/r/A/B/f.txt", nullptr, true, true, false); },
       {"/r", "/r/A", "/r/A/B", "/r/A/B/f.txt"},
       {},
       {},
       {"/r/A/B/f.txt", "/r/A/B", "/r/A", "/r"}},
      {"a busy item without its parents marks only itself, without refresh when not asked",
       {"/r"},
       [](TBadgeFile& f) { f.Busy.Add("/r/A/B/f.txt", nullptr, false, false, false); },
       {"/r/A/B/f.txt"},
       {},
       {},
       {}},
      {"clearing a busy item keeps the folders above it",
       {"/r"},
       [](TBadgeFile& f) {
         // The add is silent, so the single refresh expected comes from the delete. Deleting takes
         // the item's own row and does not walk up, which leaves /r, /r/A and /r/A/B marked.
         f.Busy.Add("/r/A/B/f.txt", nullptr, true, false, false);
         f.Busy.Delete("/r/A/B/f.txt", true);
       },
       {"/r", "/r/A", "/r/A/B"},
       {},
       {},
       {"/r/A/B/f.txt"}},
      {"the busy walk stops at a nested root",
       {"/r", "/r/n"},
       [](TBadgeFile& f) { f.Busy.Add("/r/n/x/f", nullptr, true, false, false); },
       {"/r/n", "/r/n/x", "/r/n/x/f"},
       {},
       {},
       {}},
      {"the folder given by the caller ends the walk at its root",
       {"/r"},
       [](TBadgeFile& f) {
         // The stored root is /r, but the folder passed in starts at /r/A. Both walks end there
         // and /r gets no mark, so the caller's folder takes precedence over the stored roots.
         TSyncFolder folder;
         folder.PCFolder = "/r/A";
         f.Busy.Add("/r/A/B/f", &folder, true, false, false);
         f.Errors.Add("/r/A/B/g", "E", false, &folder);
       },
       {"/r/A", "/r/A/B", "/r/A/B/f"},
       {"/r/A/B/g|E", "/r/A/B|", "/r/A|"},
       {},
       {"/r/A/B/g", "/r/A/B", "/r/A"}},
      {"an error marks the folders above with an empty text; a second one keeps the first text, unrefreshed",
       {"/r"},
       [](TBadgeFile& f) {
         // The first add writes three rows and asks for three refreshes. The second finds a text
         // already stored and changes nothing, so the lists stay as they were.
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.Errors.Add("/r/A/f", "E2", false, nullptr);
       },
       {},
       {"/r/A/f|E1", "/r/A|", "/r|"},
       {},
       {"/r/A/f", "/r/A", "/r"}},
      {"the error walk stops at a folder marked already",
       {"/r"},
       [](TBadgeFile& f) {
         // The second walk writes /r/A/B/g and /r/A/B, then meets the mark on /r/A and stops. It
         // may do so because the first walk had already marked everything from there up to the
         // root, so /r is refreshed once, not twice.
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.Errors.Add("/r/A/B/g", "E2", false, nullptr);
       },
       {},
       {"/r/A/B/g|E2", "/r/A/B|", "/r/A/f|E1", "/r/A|", "/r|"},
       {},
       {"/r/A/f", "/r/A", "/r", "/r/A/B/g", "/r/A/B"}},
      {"clearing one of two errors in a folder keeps the folder and the root",
       {"/r"},
       [](TBadgeFile& f) {
         // After /r/A/f is gone, /r/A still has /r/A/g below it. The upward walk ends at that
         // folder without a change, hence one refresh and not three.
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.Errors.Add("/r/A/g", "E2", false, nullptr);
         f.ClearRefreshes();
         f.Errors.Delete("/r/A/f", nullptr);
       },
       {},
       {"/r/A/g|E2", "/r/A|", "/r|"},
       {},
       {"/r/A/f"}},
      {"clearing an error below a folder keeps the folder's own error",
       {"/r"},
       [](TBadgeFile& f) {
         // No other error is left below /r/A after the delete, but the text "own" shows that its
         // row is more than a carried mark, so the row stays and keeps /r marked too.
         f.Errors.Add("/r/A", "own", false, nullptr);
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.ClearRefreshes();
         f.Errors.Delete("/r/A/f", nullptr);
       },
       {},
       {"/r/A|own", "/r|"},
       {},
       {"/r/A/f"}},
      {"a folder's own error marked after one below it is kept when that one is cleared",
       {"/r"},
       [](TBadgeFile& f) {
         // The first add leaves /r/A with an empty text, and the second fills it in. An empty text
         // may thus be replaced, while a text already set is kept, as in the case of E1 and E2
         // above.
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.Errors.Add("/r/A", "own", false, nullptr);
         f.ClearRefreshes();
         f.Errors.Delete("/r/A/f", nullptr);
       },
       {},
       {"/r/A|own", "/r|"},
       {},
       {"/r/A/f"}},
      {"clearing a folder's own error keeps it marked for the error below it",
       {"/r"},
       [](TBadgeFile& f) {
         // The row of /r/A is not removed but goes back to an empty text, since /r/A/f still needs
         // the mark. The folder's badge is an error before and after, and no refresh is asked.
         f.Errors.Add("/r/A", "own", false, nullptr);
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.ClearRefreshes();
         f.Errors.Delete("/r/A", nullptr);
       },
       {},
       {"/r/A/f|E1", "/r/A|", "/r|"},
       {},
       {}},
      {"clearing the last error clears the folders up to the root",
       {"/r"},
       [](TBadgeFile& f) {
         // The first delete changes only its own path because /r/A/g remains. The second finds
         // nothing left below /r/A and then nothing below /r, so all three rows go, each with a
         // refresh, from the item upwards.
         f.Errors.Add("/r/A/f", "E1", false, nullptr);
         f.Errors.Add("/r/A/g", "E2", false, nullptr);
         f.Errors.Delete("/r/A/f", nullptr);
         f.ClearRefreshes();
         f.Errors.Delete("/r/A/g", nullptr);
       },
       {},
       {},
       {},
       {"/r/A/g", "/r/A", "/r"}},
      {"an error outside every synchronised folder marks only its path",
       {"/r"},
       [](TBadgeFile& f) { f.Errors.Add("/elsewhere/x", "E", false, nullptr); },
       {},
       {"/elsewhere/x|E"},
       {},
       {"/elsewhere/x"}},
      {"an exclusion added twice is one row; it has no walk",
       {"/r"},
       [](TBadgeFile& f) {
         // The primary key keeps a single row, but the refresh is asked on both calls. The reason
         // text is not stored: the Enable table has a path column only.
         f.Off.Add("/r/A/x", "why");
         f.Off.Add("/r/A/x", "why");
       },
       {},
       {},
       {"/r/A/x"},
       {"/r/A/x", "/r/A/x"}},
      {"an exclusion is cleared",
       {"/r"},
       [](TBadgeFile& f) {
         f.Off.Add("/r/x", "");
         f.Off.Delete("/r/x");
       },
       {},
       {},
       {},
       {"/r/x", "/r/x"}},
      {"empty paths change nothing and ask for no refresh",
       {"/r"},
       [](TBadgeFile& f) {
         // The empty path is turned away before anything else happens, even where the walk and the
         // refresh are asked for.
         f.Busy.Add("", nullptr, true, true, false);
         f.Busy.Delete("", true);
         f.Errors.Add("", "E", false, nullptr);
         f.Errors.Delete("", nullptr);
         f.Off.Add("", "");
         f.Off.Delete("");
       },
       {},
       {},
       {},
       {}},
      {"a single quote in a name is written and deleted",
       {"/r"},
       [](TBadgeFile& f) {
         // Put into an SQL string as it is, the quote would end the literal early. The names test
         // this in the path, in the parent folder reached by the walk, and in the error text.
         f.Busy.Add("/r/it's/f'", nullptr, true, false, false);
         f.Busy.Delete("/r/it's/f'", false);
         f.Errors.Add("/r/it's/g", "can't", false, nullptr);
       },
       {"/r", "/r/it's"},
       {"/r/it's/g|can't", "/r/it's|", "/r|"},
       {},
       {"/r/it's/g", "/r/it's", "/r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TBadgeFile f;
    // The roots must be stored before the action, because the walks look them up to know where to
    // end.
    for (const std::string& root : c.roots) f.Folders.Add(root);
    EXPECT_EQ(c.roots, f.Refreshes()) << "a root asks for its refresh";
    // Drops the refreshes of the roots, so the list compared below holds those of the action
    // alone.
    f.ClearRefreshes();
    c.act(f);
    EXPECT_EQ(c.updating, f.Updating());
    EXPECT_EQ(c.error, f.Error());
    EXPECT_EQ(c.enable, f.Enable());
    EXPECT_EQ(c.refreshes, f.Refreshes());
  }
}

TEST(OverlayDB, PathsThatDifferOnlyInCaseAreKeptApart) {
  TBadgeFile f;
  f.Folders.Add("/Sync");
  f.Busy.Add("/Sync/A.txt", nullptr, true, false, false);
  // Its parent /sync differs from the root /Sync in case, so it counts as lying outside and gets a
  // single row.
  f.Busy.Add("/sync/a.txt", nullptr, true, false, false);
  EXPECT_EQ((TStrings{"/Sync", "/Sync/A.txt", "/sync/a.txt"}), f.Updating())
      << "/sync/a.txt lies in no synchronised folder: no walk";
  f.Errors.Add("/Sync/a.txt", "E", false, nullptr);
  EXPECT_EQ(cisUpdate, f.DB.GetPathState("/Sync/A.txt"));
  EXPECT_EQ(cisError, f.DB.GetPathState("/Sync/a.txt"));
  // A third spelling matches neither row and reads as ok, so the lookup does not fold case.
  EXPECT_EQ(cisOK, f.DB.GetPathState("/SYNC/A.TXT"));

  // Both deletes name a path that has no row in that exact spelling, so they must leave the tables
  // as they are.
  f.Busy.Delete("/SYNC/A.TXT", false);
  f.Errors.Delete("/Sync/A.txt", nullptr);
  EXPECT_EQ((TStrings{"/Sync", "/Sync/A.txt", "/sync/a.txt"}), f.Updating());
  EXPECT_EQ((TStrings{"/Sync/a.txt|E", "/Sync|"}), f.Error());

  // Removing a root also removes the busy and error rows of the root itself and of everything
  // below it.
  f.Folders.Delete("/Sync");
  EXPECT_EQ(TStrings{}, f.Roots());
  EXPECT_EQ((TStrings{"/sync/a.txt"}), f.Updating()) << "the other case is another folder";
  EXPECT_EQ(TStrings{}, f.Error());
}

TEST(OverlayDB, DeletingTheEmptyRootIsRefused) {
  TBadgeFile f;
  f.Folders.Add("/r");
  // Puts rows into each of the state tables first. Taken as a prefix, the empty path would cover
  // every one of them, so a delete that was let through would show in all four checks.
  f.Busy.Add("/r/a", nullptr, true, false, false);
  f.Errors.Add("/r/b", "E", false, nullptr);
  f.Off.Add("/r/c", "");
  f.Folders.Delete("");
  EXPECT_EQ((TStrings{"/r"}), f.Roots());
  EXPECT_EQ((TStrings{"/r", "/r/a"}), f.Updating());
  EXPECT_EQ((TStrings{"/r/b|E", "/r|"}), f.Error());
  EXPECT_EQ((TStrings{"/r/c"}), f.Enable());
}

TEST(OverlayDB, PrefixesMatchOnAFolderBoundaryWithWildcardsTakenLiterally) {
  struct Case {
    const char* why;
    const char* root;
    TStrings kept;
  };
  // Written in the byte order in which Rows returns them: '%' sorts before '/', '/' before '_',
  // and '_' before 'b'. The kept lists are this list without the removed tree.
  const TStrings stored = {"/A/x", "/a", "/a%", "/a%/x", "/a/x", "/a/x/y", "/a_", "/a_/x", "/ab", "/ab/x"};
  const Case cases[] = {
      {"/a takes its own tree, not /ab nor the other case",
       "/a",
       {"/A/x", "/a%", "/a%/x", "/a_", "/a_/x", "/ab", "/ab/x"}},
      {"_ is no single-character wildcard", "/a_", {"/A/x", "/a", "/a%", "/a%/x", "/a/x", "/a/x/y", "/ab", "/ab/x"}},
      {"% is no wildcard", "/a%", {"/A/x", "/a", "/a/x", "/a/x/y", "/a_", "/a_/x", "/ab", "/ab/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TBadgeFile f;
    // Without the walk, the table holds exactly the paths listed and no parents added on the way.
    for (const std::string& p : stored) f.Busy.Add(p, nullptr, false, false, false);
    f.Folders.Add(c.root);
    // As an SQL LIKE pattern, "/a_/%" would also match /ab/x, and "/a%/%" would match /a/x. The
    // cases expect just the root's own row and those that begin with the root and a slash to go.
    f.Folders.Delete(c.root);
    EXPECT_EQ(c.kept, f.Updating());
  }

  TBadgeFile f;
  f.Folders.Add("/a");
  // "/a" is a prefix of "/ab/x" as text, but no slash follows it, so the path has no root and the
  // error is not carried up.
  f.Errors.Add("/ab/x", "E", false, nullptr);
  f.Busy.Add("/ab/y", nullptr, true, false, false);
  EXPECT_EQ((TStrings{"/ab/x|E"}), f.Error()) << "/ab lies in no synchronised folder";
  EXPECT_EQ((TStrings{"/ab/y"}), f.Updating());

  f.Folders.Add("/r");
  f.Errors.Add("/r/a_/f", "E1", false, nullptr);
  f.Errors.Add("/r/ab/g", "E2", false, nullptr);
  // With '_' read as a wildcard, /r/ab/g would pass for an error below /r/a_ and keep that folder
  // marked. Here /r/a_ is cleared, while /r keeps its mark because of /r/ab/g.
  f.Errors.Delete("/r/a_/f", nullptr);
  EXPECT_EQ((TStrings{"/ab/x|E", "/r/ab/g|E2", "/r/ab|", "/r|"}), f.Error())
      << "an error below /r/ab keeps no mark on /r/a_";
}

TEST(OverlayDB, RefreshesAreAskedAfterTheBatchCommitsAndOutsideTheLock) {
  TBadgeFile f;
  f.Folders.Add("/r");
  std::vector<TCurrentIconState> seen;
  // The painter reads the state on its own thread; it would wait for ever
  // if the refresh came under the query lock. (The reads are kept out here,
  // so that a read that waits can end once the lock is left.)
  std::vector<std::future<TCurrentIconState>> reads;
  // Set after the root was added, so the hook does not run for the root's own refresh.
  f.OnRefresh = [&](const std::string& path) {
    // The future is stored outside the hook because the destructor of one from std::async waits
    // for its thread, which would block here while a lock is held. The vector is declared after f,
    // so a late read ends before f is destroyed.
    reads.push_back(std::async(std::launch::async, [&f, path] { return f.DB.GetPathState(path); }));
    // The time limit turns a deadlock into a failed test; the early return lets the caller go on
    // and leave the lock.
    if (reads.back().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the state of " << path << " cannot be read while its refresh is asked";
      return;
    }
    seen.push_back(reads.back().get());
  };
  f.ClearRefreshes();
  f.DB.BeginTransaction();
  f.Busy.Add("/r/a", nullptr, true, true, false);
  f.Errors.Add("/r/b", "E", false, nullptr);
  EXPECT_EQ(TStrings{}, f.Refreshes()) << "nothing before the commit";
  f.DB.EndTransaction();
  // The refreshes held back keep their order and are not merged: /r comes once for the busy walk
  // and once for the error walk.
  EXPECT_EQ((TStrings{"/r/a", "/r", "/r/b", "/r"}), f.Refreshes());
  // Each state is read after both writes are committed. For /r that means a busy row and an error
  // row together, and busy wins both times.
  EXPECT_EQ((std::vector<TCurrentIconState>{cisUpdate, cisUpdate, cisError, cisUpdate}), seen);
}

TEST(OverlayDB, KeepsWorkingAfterTheDatabasesAreReset) {
  TBadgeFile f;
  f.Busy.Add("/r/a", nullptr, false, false, false);
  EXPECT_EQ(cisUpdate, f.DB.GetPathState("/r/a"));
  // The objects in f are not rebuilt and must go on working after the reset. It does not touch the
  // file's rows: /r/a, written before it, is still found at the end.
  DBResetAll();  // as an unlinked account does
  f.Busy.Add("/r/b", nullptr, false, false, false);
  EXPECT_EQ(cisUpdate, f.DB.GetPathState("/r/b"));
  EXPECT_TRUE(f.DB.IsPresent("/r/a", TDBOverIcon::tlUpdate));
}

// ---- start-up at sign-in

class ShellIconTest : public RuntimeFixture {};

TEST_F(ShellIconTest, TheFirstSignInReplacesTheFileAndLaterOnesKeepIt) {
  const std::string name = TShellIcon::DBFileName(FDataDir);
  std::filesystem::create_directories(FDataDir);
  // Leaves a file as an earlier run would, with one busy row that must not survive the first
  // sign-in.
  TDBOverIcon(name).CreateDB();
  TStatusUpdate(name).Add("/last/run", nullptr, false, false, false);
  DBResetAll();  // the last run has ended

  TStrings made;
  auto service = std::make_shared<TNoOverlayIcon>();
  Desktop().OnCreateOverlayIcon = [&](const std::string& file) -> std::shared_ptr<IOverlayIcon> {
    made.push_back(file);
    // CreateDB keeps the state rows of a file that is already there. That the old row is missing
    // below is therefore the work of the sign-in, not of this hook.
    TDBOverIcon(file).CreateDB();
    return service;
  };
  Desktop().SetUserPath("alice");
  ASSERT_EQ(TStrings{name}, made);
  ASSERT_TRUE(Desktop().ShellIcon);
  EXPECT_EQ(service, Desktop().ShellIcon->ShareMem);
  TDBOverIcon db(name);
  EXPECT_FALSE(db.IsPresent("/last/run", TDBOverIcon::tlUpdate)) << "the rows of the last run are gone";

  TStatusUpdate(name).Add("/this/run", nullptr, false, false, false);
  // The hook is still set, so making the service again would add a second name to the list.
  Desktop().SetUserPath("bob");
  EXPECT_EQ(TStrings{name}, made) << "a second sign-in makes no service";
  EXPECT_TRUE(db.IsPresent("/this/run", TDBOverIcon::tlUpdate)) << "and keeps the file";

  // Switched on first, so that the check after the reset sees a change. The test holds its own
  // reference and can still ask the service once ShellIcon is gone.
  service->SetActive(true);
  Desktop().ShellIcon.reset();
  EXPECT_FALSE(service->GetActive()) << "badges are switched off at the end";
  DBResetAll();
}

// ---- the badge queue writing through the tables

namespace {

// A badge service with the real tables on one file; refreshes and paints
// are recorded.
class TTableService : public IOverlayIcon {
 public:
  // The log and its lock are declared before the tables, so they already exist if a refresh comes
  // while the tables are set up. The schema is created here, before the service is handed to a
  // queue.
  explicit TTableService(const std::string& name)
      : FDB(name, Refresher()),
        FFolderPath(name, Refresher()),
        FUpdate(name, Refresher()),
        FError(name, Refresher()),
        FEnable(name, Refresher()) {
    FDB.CreateDB();
  }
  // The words "paint", "repaint" and "refresh" keep the kinds of call apart in the log, so the
  // test can count one kind for one path.
  void AddToIconsList(const std::string& path) override { Add("paint " + path); }
  void UpdateIconsList() override { Add("repaint"); }
  bool GetActive() override { return true; }
  void SetActive(bool) override {}
  bool GetUpdateAll() override { return false; }
  void SetUpdateAll(bool) override {}
  void UpdateShell(const std::string& path, bool, bool) override { Add("refresh " + path); }
  void UpdateShellItemsInOpenFolder(const std::string&) override {}
  void ResetShellDirItems(const std::string&) override {}
  // The getters hand out pointers to members, so the service has to outlive whoever uses them.
  TDBOverIcon* GetDB() override { return &FDB; }
  TFolderPath* GetFolderPath() override { return &FFolderPath; }
  TStatusUpdate* GetSUpdate() override { return &FUpdate; }
  TStatusError* GetSError() override { return &FError; }
  TStatusEnable* GetSEnable() override { return &FEnable; }

  TStrings Log() {
    std::lock_guard<std::mutex> g(FLock);
    return FLog;
  }

 private:
  // Refreshes asked by the tables go through UpdateShell and so land in the same log as direct
  // calls to it.
  TDBOverIcon::TBadgeRefresh Refresher() {
    return [this](const std::string& path) { UpdateShell(path, true, false); };
  }
  // Lines can come from a thread other than the one that reads the log, hence the lock here and
  // the copy in Log().
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> g(FLock);
    FLog.push_back(line);
  }

  std::mutex FLock;
  TStrings FLog;  // guarded by FLock
  TDBOverIcon FDB;
  TFolderPath FFolderPath;
  TStatusUpdate FUpdate;
  TStatusError FError;
  TStatusEnable FEnable;
};

}  // namespace

class BadgeQueueTablesTest : public RuntimeFixture {};

TEST_F(BadgeQueueTablesTest, TheQueueWritesThroughTheTablesWhileThePainterReads) {
  std::filesystem::create_directories(FDataDir);
  const std::string name = TShellIcon::DBFileName(FDataDir);
  auto service = std::make_shared<TTableService>(name);
  // ShellIcon is put together by hand with the test's service, and before the queue exists, so the
  // queue's writes end up in these tables.
  Desktop().ShellIcon = std::make_unique<TShellIcon>();
  Desktop().ShellIcon->ShareMem = service;
  service->GetFolderPath()->Add("/r");

  // A painter that keeps asking while the queue writes.
  std::atomic<bool> done{false};
  // The states it reads are not checked, since they depend on timing. It is there to make reads
  // and writes compete for the same file.
  std::thread painter([&] {
    while (!done.load()) service->GetDB()->GetPathState("/r/a");
  });
  {
    TIconQueueMan queue;
    queue.SetIcon(oitLoading, nullptr, true, true, "/r/a/f", "");
    // The error is given no folder, so its walk ends at the stored root /r and marks /r/b and /r
    // on the way.
    queue.SetIcon(oitError, nullptr, false, true, "/r/b/g", "E");
    queue.SetIcon(oitDisabled, nullptr, false, false, "/r/c", "");
    // Moves the busy mark to a new name: /r/a/f loses its row and /r/a/h gets one, while /r and
    // /r/a keep the marks from the first request.
    queue.UpdateIcon(oitLoading, "/r/a/f", "/r/a/h");
    // Waits for the row of the request that was queued last; the row checks below count on the
    // earlier ones being done by then.
    EXPECT_TRUE(WaitUntil([&] { return service->GetDB()->IsPresent("/r/a/h", TDBOverIcon::tlUpdate); }));
  }
  // The painter is stopped after the queue has gone and joined before the service is released,
  // because it reads through the service's database.
  done = true;
  painter.join();

  TBadgeRows rows(name);
  EXPECT_EQ((TStrings{"/r", "/r/a", "/r/a/h"}), rows.Updating());
  EXPECT_EQ((TStrings{"/r/b/g|E", "/r/b|", "/r|"}), rows.Error());
  EXPECT_EQ((TStrings{"/r/c"}), rows.Enable());
  const TStrings log = service->Log();
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "refresh /r/a/f")) << "cleared with a refresh";
  // The root is no use for this count, as adding it had already logged a refresh for /r.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "refresh /r/b")) << "the error carried up";
  // ShellIcon holds a reference to the service, so it goes first; then the test drops its own, and
  // the databases are reset last.
  Desktop().ShellIcon.reset();
  service.reset();
  DBResetAll();
}
