// Fixture of the database object's tests: an account data folder in a
// temporary home, the global database object, and raw access to the files
// with the SQLite C API to inspect or damage them behind the object's back.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/uObjects.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"

// A fresh folder inside `parent`, removed at the end.
class TTempDirIn {
 public:
  explicit TTempDirIn(const std::filesystem::path& parent) {
    std::random_device rd;
    for (;;) {
      auto p = parent / ("brelvo-test-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        FPath = p;
        break;
      }
    }
  }
  ~TTempDirIn() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string Str() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

class DBSchemaFixture : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // The account folder lives in memory when the machine offers it: the
    // schema operations commit statement by statement, each with a sync.
    if (std::filesystem::is_directory("/dev/shm")) {
      FShm = std::make_unique<TTempDirIn>("/dev/shm");
      FUserDir = FShm->Str();
    } else {
      FUserDir = FDataDir + "/account";
      std::filesystem::create_directories(FUserDir);
    }
    Desktop().Path.myUserDir = FUserDir;
    InitGlobalDB(SyncDB());
  }

  void TearDown() override {
    FreeGlobalDB();
    DBResetAll();
    FShm.reset();
    RuntimeFixture::TearDown();
  }

  std::string SyncDB() const { return FUserDir + "/sync.db"; }
  std::string QueueDB() const { return FUserDir + "/sync_queue.db"; }


 public:
  // Every row of a statement, each value as text ("" for NULL). The
  // binding's connections are closed first so both sides see one file.
  static std::vector<std::vector<std::string>> Raw(const std::string& file, const std::string& sql) {
    DBResetAll();
    sqlite3* db = nullptr;
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &db));
    // Enough of the program's collation for the tests' own statements.
    sqlite3_create_collation(db, "UNICODE", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                               int c = sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b),
                                                        std::min(n1, n2));
                               return c != 0 ? c : n1 - n2;
                             });
    sqlite3_stmt* stmt = nullptr;
    const char* tail = sql.c_str();
    while (tail && *tail) {
      if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
        break;
      }
      if (!stmt) break;
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          const unsigned char* t = sqlite3_column_text(stmt, i);
          row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        rows.push_back(std::move(row));
      }
      if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
  }

  static std::string RawValue(const std::string& file, const std::string& sql) {
    auto rows = Raw(file, sql);
    return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
  }

  static int RawCount(const std::string& file, const std::string& sql) { return std::stoi(RawValue(file, sql)); }

 protected:
  std::unique_ptr<TTempDirIn> FShm;
  std::string FUserDir;
};
