// The sign-in chain against the stand-in: a runtime with the application
// state, the account, a pool of service clients pointed at a stand-in
// account, the account data folder in the test's home, and the account's
// services recorded (posted messages, opened pages, folders added).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "model/uAccount.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/CallPatches.h"
#include "tests/support/FrameFixture.h"

class AccountFixture : public FrameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The end of one chain step: its resultText once its end handler ran.
  struct TStepEnd {
    bool Done = false;
    bool Started = false;
    std::string ResultText;
  };
  // Runs a step started by `start` (given the end handler) to its end handler.
  TStepEnd RunStep(const std::function<platform::TThread*(TThreadEndHandler)>& start);
  TStepEnd SignIn(const std::string& login, const std::string& password, bool loopSOAP = false);
  TStepEnd GetData(bool loopSOAP = false);
  TStepEnd LoadData();

  std::string DBFile() const;
  std::vector<std::string> OpenedPages();
  std::vector<std::string> AddedFolders();
  size_t CountPosted(uint32_t msg, intptr_t p1, intptr_t p2);

  static constexpr intptr_t WindowHandle = 7;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  int FVerifyChecks = 0;

 private:
  std::mutex FLock;
  std::vector<std::tuple<intptr_t, uint32_t, intptr_t, intptr_t>> FPosted;  // guarded by FLock
  std::vector<std::string> FPages;                                        // guarded by FLock
  std::vector<std::string> FFolders;                                      // guarded by FLock
  std::unique_ptr<TAccountPatch> FAccountCalls;
};
