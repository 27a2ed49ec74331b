// The badge state database "overlay.db" and its state tables.
//
//   TDBOverIcon    the file: schema, configuration rows, presence tests and
//                  the badge state of a path
//   TFolderPath    roots of the synchronised folders whose items get badges (Path)
//   TStatusUpdate  items being transferred, and the folders above them (Updating)
//   TStatusError   items in error with their text, and the folders above them
//                  with an empty text (Error)
//   TStatusEnable  items excluded from synchronisation (Enable)
//
// Paths are keys exactly as the caller gives them (absolute, no trailing "/"
// needed): the file system is case-sensitive, so paths that differ only in
// case are different items, and nothing here changes a path's case. "Below a
// folder" is always on a "/" boundary: "/a/x" is below "/a", "/ab" is not; "%"
// and "_" in a path are ordinary characters.
//
// The file holds nothing lasting: it is replaced at the first sign-in of a
// run (TShellIcon, desktop/uShell.h).
//
// Threading: every operation may be called from any thread. All objects on a
// file share the binding's one connection to it, and every statement runs
// under the module's query lock (OverlayDBLock()); an operation holds it for
// its whole length, walk up included. BeginTransaction on any object takes the
// query lock for the calling thread until the matching EndTransaction, so a
// batch of operations commits once and the painter reads it afterwards. The
// badge refreshes that operations ask for are made after the calling thread
// has left the query lock (after its transaction, when one is open), never
// under it: the refresh callback may take locks of its own, and may read the
// state back, from any thread.
// Lock order: the query lock, then the connection lock. Code that holds a lock
// of its own while it calls in here must never take that lock inside a
// refresh callback or between BeginTransaction and EndTransaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TMurelSqlBase;
class TMurelSqlView;
class TMyCriticalSection;
class TSyncFolder;

// The badge kind that producers queue for a path. Stored nowhere.
enum TOverlayIconType : uint8_t { oitOk = 0, oitLoading = 1, oitError = 2, oitDisabled = 3 };

// The badge state of a path as the database reports it. cisNone: no badge.
// cisUnknnown is never reported here (the painter's own value).
enum TCurrentIconState : uint8_t {
  cisNone = 0,
  cisEnable = 1,
  cisOK = 2,
  cisUpdate = 3,
  cisError = 4,
  cisUnknnown = 5
};

// The query lock of "overlay.db": held around every statement on it.
TMyCriticalSection& OverlayDBLock();

class TDBOverIcon {
 public:
  // The tables of the file (not the application database's kinds).
  enum TTableList : uint8_t { tlConfig = 0, tlPath = 1, tlUpdate = 2, tlError = 3, tlEnable = 4 };
  static constexpr const char* OverlayTableNames[] = {"Config", "Path", "Updating", "Error", "Enable"};

  // Column names of the tables (the application database has records of
  // the same names: these are the badge file's own).
  struct TConfigTable {
    static constexpr const char* Key = "Key";
    static constexpr const char* Value = "Value";
  };
  struct TPathTable {
    static constexpr const char* Path = "PT_Path";
  };
  struct TUpdateTable {
    static constexpr const char* Path = "UT_Path";
  };
  struct TErrorTable {
    static constexpr const char* Path = "ET_Path";
    static constexpr const char* Hint = "ET_Text";
  };
  struct TEnableTable {
    static constexpr const char* Path = "EN_Path";
  };

  // Asks the badge service to repaint the badge of a path (its UpdateShell,
  // not recursive). Called only for refreshes that are asked for, never
  // under the query lock.
  using TBadgeRefresh = std::function<void(const std::string& path)>;

  // `AName` is the full name of the file. Opens nothing.
  explicit TDBOverIcon(std::string AName, TBadgeRefresh ARefresh = nullptr);
  virtual ~TDBOverIcon();
  TDBOverIcon(const TDBOverIcon&) = delete;
  TDBOverIcon& operator=(const TDBOverIcon&) = delete;

  const std::string& DBName() const { return FDBName; }
  // The shared connection of the file, opened (and the file made) on first
  // use. Raises TDBException when it cannot be opened. Statements run on it
  // from outside hold OverlayDBLock().
  TMurelSqlBase& sldb();

  // Creates the five tables when missing and sets both configuration rows
  // ("Active", "UpdateAll") to "0"; existing state rows stay.
  void CreateDB();
  // Empties a state table; tlConfig is left alone.
  void ClearTable(TTableList tbName);
  // Writes one configuration row; false when the write failed.
  bool SetConfigValue(const std::string& AKey, const std::string& AValue);
  // The value of a key; empty when there is none.
  std::string GetConfigValue(const std::string& AKey);
  // Whether the path has a row in the table; false for tlConfig.
  bool IsPresent(const std::string& Path, TTableList Table);
  bool CheckPathInTable(TTableList TableName, const std::string& APath) { return IsPresent(APath, TableName); }
  // The badge state of a path: cisNone while "Active" is "false" or
  // "UpdateAll" is "true"; else cisEnable, cisUpdate, cisError in this order
  // of precedence, cisOK with no row (also outside every synchronised folder).
  // Raises what the database raises (a statement that does not prepare).
  TCurrentIconState GetPathState(const std::string& Path);

  // One transaction of the calling thread over the file, nested calls
  // counted; see the header comment. EndTransaction raises TDBException
  // when the commit fails (the batch is then lost); the query lock is left
  // in every case. An end without a begin of this thread does nothing.
  virtual void BeginTransaction();
  virtual void EndTransaction();

 protected:
  // For stand-ins that override every operation they are asked for.
  TDBOverIcon();

  // Queues a refresh of the path for when the thread leaves the query lock.
  // Nothing without toUpdate or without a refresh callback.
  void Refresh(const std::string& path, bool toUpdate, const char* place);
  // The root of the synchronised folder that holds `path` (the path itself
  // when it is a root): the folder's local root when one is given, else the
  // nearest root in table Path. False when there is none.
  // REQUIRES: the query lock held.
  bool FindRoot(const std::string& path, const TSyncFolder* folder, std::string& root);
  // Runs a changing statement with the path bound to ":path".
  // REQUIRES: the query lock held.
  bool ExecPath(const std::string& sql, const std::string& path);
  // The prepared statement in `view`, made (again, when its connection has
  // closed since) from `sql`. Raises "Fail create view" when it does not
  // prepare. REQUIRES: the query lock held.
  TMurelSqlView& View(std::unique_ptr<TMurelSqlView>& view, const std::string& sql);
  // Deletes the rows of `table` (column `column`) at `root` and below it.
  // REQUIRES: the query lock held.
  void DeleteTree(const char* table, const char* column, const std::string& root);

 private:
  std::string FDBName;
  TBadgeRefresh FRefresh;

  // Prepared on first use, under the query lock.
  std::unique_ptr<TMurelSqlView> FPathView;
  std::unique_ptr<TMurelSqlView> FUpdatingView;
  std::unique_ptr<TMurelSqlView> FErrorView;
  std::unique_ptr<TMurelSqlView> FEnableView;
  std::unique_ptr<TMurelSqlView> FStateView;
};

// Roots of the synchronised folders (table Path).
class TFolderPath : public TDBOverIcon {
 public:
  explicit TFolderPath(std::string AName, TBadgeRefresh ARefresh = nullptr);
  ~TFolderPath() override;
  // Records a root and asks for its refresh. An empty root is stored too.
  virtual void Add(const std::string& APath);
  // Removes the rows of the root and of everything below it from Updating,
  // Error, Enable and Path, in one transaction, without a refresh. An empty
  // root is refused (nothing changes). Database failures reach the caller.
  virtual void Delete(const std::string& APath);

 protected:
  TFolderPath();

 private:
  std::unique_ptr<TMurelSqlView> FAddCmd;
};

// Items being transferred (busy badge).
class TStatusUpdate : public TDBOverIcon {
 public:
  explicit TStatusUpdate(std::string AName, TBadgeRefresh ARefresh = nullptr);
  ~TStatusUpdate() override;
  // Marks the path (a marked path keeps its row); with addParent also every
  // folder above it up to the root of its synchronised folder (PSFolder, or
  // found from table Path), the root included; none outside every root.
  // Refreshes each marked path when toUpdate. `recursive` is accepted for
  // the callers' sake: the walk runs inside the one call. Failures are
  // logged; an empty path does nothing.
  virtual void Add(const std::string& APath, TSyncFolder* PSFolder, bool addParent, bool toUpdate,
                   bool recursive);
  // Clears the path's mark (the folders above keep theirs).
  virtual void Delete(const std::string& APath, bool toUpdate);

 protected:
  TStatusUpdate();

 private:
  std::unique_ptr<TMurelSqlView> FAddCmd;
};

// Items in error, with their text; folders above with an empty text.
class TStatusError : public TDBOverIcon {
 public:
  using TDBOverIcon::TDBOverIcon;
  // A path already in error keeps its text and is not refreshed. Otherwise
  // it is marked, and so is every folder above it up to its root or up to
  // the first folder already marked. `recursive` as in TStatusUpdate::Add.
  virtual void Add(const std::string& APath, const std::string& AHint, bool recursive, TSyncFolder* PSFolder);
  // Clears the path's error, then, from its folder up to its root, the mark
  // of every folder with no error left below it.
  virtual void Delete(const std::string& APath, TSyncFolder* PSFolder);
  // That walk from the folder APath upwards ("" and "/" do nothing).
  void DeleteDir(const std::string& APath, TSyncFolder* PSFolder);

 protected:
  TStatusError() = default;
};

// Items excluded from synchronisation (disabled badge). No walk up.
class TStatusEnable : public TDBOverIcon {
 public:
  using TDBOverIcon::TDBOverIcon;
  // AComment is not stored.
  virtual void Add(const std::string& APath, const std::string& AComment);
  virtual void Delete(const std::string& APath);

 protected:
  TStatusEnable() = default;
};
