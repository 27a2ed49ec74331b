// The list controllers against the stand-in: a runtime with the
// application state pointed at an account of the stand-in, the pool of
// service clients, and a scripted user interface that answers the
// questions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "foundation/uFileType.h"
#include "foundation/uObjects.h"
#include "platform/MainThread.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"

class ListsFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
  }
  void TearDown() override {
    // Workers of the controllers end before the pool and the stand-in go.
    EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return Idle(); }, 10000));
    DoneMyWebPool();
    FSoap.Stop();
    std::filesystem::remove_all(FAccount->DataDir());
    FreeFileTypes();
    FrameFixture::TearDown();
  }
  static bool Idle() {
    const auto& c = ThreadCount();
    return c.FillRecycle + c.RecycleDelete + c.RecycleRestore + c.RecycleDeleteAll + c.FillFileVersion +
               c.FileVersionDelete + c.FileVersionRestore + c.FillTaskList + c.RetryTask ==
           0;
  }
  // Runs the main-thread queue until `done` holds (at most 10 s).
  template <class F>
  static bool RunUntil(F done) {
    return platform::ProcessMainQueueUntil(done, 10000);
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  TScopedUserInterface FUi;
};
