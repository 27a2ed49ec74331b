// The engine under test, built one way for every engine test: a signed-in
// run with the account's database and the sync engine (enginetest::BuildEngine), and,
// for the tests that reach the service, the stand-in's account on loopback
// with the options and the account object (EngineFixture). Synchronised
// folders are added by AddSyncFolder: the row, the root task and the local
// folder, in the engine's list.
//
// The run-long objects are process-wide: one engine runs per test process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "records/uSyncFolder.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

// A fresh folder inside `parent` (when it exists), removed at the end: the
// account's database kept in memory where the machine offers /dev/shm.
class TShmDir {
 public:
  explicit TShmDir(const std::filesystem::path& parent);
  ~TShmDir();
  TShmDir(const TShmDir&) = delete;
  TShmDir& operator=(const TShmDir&) = delete;
  // Empty when the parent does not exist.
  std::string Str() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

namespace enginetest {

// Signs the run in and builds the account's database in userDir (created),
// runs `beforeEngine` (the objects the engine finds made), then makes the
// engine. REQUIRES: the runtime (RuntimeFixture) is up.
void BuildEngine(const std::string& userDir, const std::function<void()>& beforeEngine = {});
// Frees what BuildEngine built and puts back what the made objects
// installed (ResetModelServices).
void FreeEngine();
// A synchronised folder at <parentDir>/<name> (made) standing for the
// service folder `id`, with its row and synced root task, in the engine's
// list; a sub-folder of parentId when that is not 0.
std::shared_ptr<TSyncFolder> AddSyncFolder(int64_t id, const std::string& name, const std::string& parentDir,
                                           TSyncFolderStatus status, int64_t parentId = 0);

}  // namespace enginetest

class EngineFixture : public FrameFixture {
 protected:
  // What SetUp builds beyond the engine; a test sets it in its constructor.
  struct TEngineSetup {
    int WebPool = 8;          // connections to the service
    bool InMemoryDB = false;  // the database in /dev/shm where there is one
    bool Account = true;      // the account object, with room to spare, its settings read
    std::string ComputerName;  // this computer's name in the options; empty: the default
  };

  void SetUp() override;
  void TearDown() override;

  // Serves the main thread (real time, bounded) until the condition holds;
  // false when the bound passed first.
  static bool WaitUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds bound = std::chrono::seconds(60));

  TEngineSetup FSetup;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  TShmDir FShm{"/dev/shm"};
  // The account's folder: its database and state files.
  std::string FUserDir;
};
