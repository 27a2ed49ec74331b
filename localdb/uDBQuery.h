// Helpers shared by the database object's row and query sources: running a
// statement under the query lock, turning cursors into owned objects, and
// the written forms of values. Values are always bound, never pasted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "localdb/uDB.h"

namespace dbq {

// Column name and value, in statement order.
using TColumnValues = std::vector<std::pair<const char*, TSqlValue>>;

// A date-time 0 is stored as the empty text.
inline TSqlValue DateValue(TDateTime d) { return d.Val == 0 ? TSqlValue(std::string()) : TSqlValue(d); }

bool ReadBool(TMurelSqlTable& row, int index);

// One of the five account item caches.
inline bool IsItemCache(TTableList kind) {
  return kind == tlFiles || kind == tlFavourites || kind == tlRecycled || kind == tlGetDirItems ||
         kind == tlSearched;
}

// A LIKE pattern that matches `text` literally; the statement says
// ESCAPE '\\'.
inline std::string LikeLiteral(const std::string& text) {
  std::string p;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') p += '\\';
    p += c;
  }
  return p;
}

// "?,?,?" for n placeholders.
std::string Placeholders(size_t n);
// "a=?,b=?" and the values in the same order appended to params.
std::string SetList(const TColumnValues& cols, TSqlParams& params);

// Conditions joined by " AND ", values collected in order.
struct TCondition {
  std::string Text;
  TSqlParams Values;
  void Add(const std::string& part) { Text += (Text.empty() ? "" : " AND ") + part; }
  template <class V>
  void Add(const std::string& part, V value) {
    Add(part);
    Values.push_back(TSqlParam{std::string(), TSqlValue(value)});
  }
  // " WHERE " and the conditions, or nothing without one.
  std::string Where() const { return Text.empty() ? std::string() : " WHERE " + Text; }
};

// INSERT of the columns into the kind's table (failures as Exec, raising
// a TDBException).
bool Insert(TSQLiteDB& db, TTableList kind, const TColumnValues& cols);

// A changing statement under the query lock. Exceptions are logged under
// "TSQLiteDB.<place>"; a TDBException is raised again when raiseDB is set,
// every other exception gives false.
bool Exec(TSQLiteDB& db, TTableList kind, const std::string& sql, const TSqlParams& params, const char* place,
          bool raiseDB = false);

// The positional parameters of a statement, in order.
template <class... Ts>
TSqlParams Params(Ts&&... values) {
  TSqlParams p;
  (p.push_back(TSqlParam{std::string(), TSqlValue(std::forward<Ts>(values))}), ...);
  return p;
}

// Every row through the factory; objects it does not make are skipped. An
// exception is logged under "TSQLiteDB.<place>" and gives an empty list.
template <class T, class F>
TMyList<T> ReadList(TSQLiteDB& db, TTableList kind, const std::string& sql, const TSqlParams& params, F factory,
                    const char* place) {
  TMyList<T> list;
  // Every row is a new object: no search for duplicates.
  list.SetDuplicates(dupAccept);
  try {
    TQueryLockGuard lock(kind);
    std::unique_ptr<TMurelSqlTable> cursor;
    if (!db.SLDB(kind).ExecSQL(sql, params, cursor) || !cursor) return list;
    do {
      if (auto obj = factory(*cursor)) list.Add(std::move(obj));
    } while (cursor->NextRecord());
  } catch (const std::exception& e) {
    TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", true);
    list.Clear();
  }
  return list;
}

// The object of the first row, or none.
template <class T, class F>
std::unique_ptr<T> ReadOne(TSQLiteDB& db, TTableList kind, const std::string& sql, const TSqlParams& params,
                           F factory, const char* place) {
  try {
    TQueryLockGuard lock(kind);
    std::unique_ptr<TMurelSqlTable> cursor;
    if (!db.SLDB(kind).ExecSQL(sql, params, cursor) || !cursor) return nullptr;
    return factory(*cursor);
  } catch (const std::exception& e) {
    TLog::AddException(std::string("TSQLiteDB.") + place, &e, "", true);
    return nullptr;
  }
}

}  // namespace dbq
