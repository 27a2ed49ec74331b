// A fresh database file in the test's temporary home, opened through the
// binding's registry and closed again at the end.
#pragma once

#include <string>

#include "localdb/Murel_SQLite3.h"
#include "tests/support/RuntimeFixture.h"

class LocalDbTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    TEST_MurelSQLite3Restart();
    FPath = (FHome.Path() / "test.db").string();
  }
  void TearDown() override {
    DBResetAll();
    RuntimeFixture::TearDown();
  }

  TMurelSqlBase& Db() { return DBConnectMgr(FPath)->GetDefaultconnection(); }

  // The single text value of a query, "<none>" when it yields no row.
  std::string Scalar(const std::string& query, const TSqlParams& params = {}) {
    std::unique_ptr<TMurelSqlTable> t;
    if (!Db().ExecSQL(query, params, t)) return "<none>";
    return t->ReadStr(0);
  }

  std::string FPath;
};
