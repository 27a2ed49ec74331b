#include "tests/acthreads/ActThreadsFixture.h"

#include "foundation/uFileType.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"

void ActThreadsFixture::SetUp() {
  FrameFixture::SetUp();
  CreateFileTypes();
  FStand = StandInAccount(FSoap, (FHome.Path() / "stand-in").string(), Login);
  InitMyWebPool(20);
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Runtime().Sync.Set(std::make_unique<TSync>());
  CreateGlobalAccount();
  Account().SetLogin(Login);
  // The account signs every call with its own login and password.
  Account().SetPassword(TestPassword);
  AccountServices().PostMessage = [this](intptr_t h, uint32_t msg, intptr_t p1, intptr_t p2) {
    // Worker threads may post while the test is counting, so both sides take the lock.
    std::lock_guard<std::mutex> g(FLock);
    FPosted.emplace_back(h, msg, p1, p2);
    return true;
  };
}

void ActThreadsFixture::TearDown() {
  // The recorder holds a pointer to this fixture, so the services are reset before anything it
  // stands on is taken down.
  ResetAccountServices();
  DoneMyWebPool();
  FSoap.Stop();
  FreeFileTypes();
  FrameFixture::TearDown();
}

size_t ActThreadsFixture::CountPosted(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2) {
  std::lock_guard<std::mutex> g(FLock);
  size_t n = 0;
  for (const auto& [h, m, a, b] : FPosted)
    if (h == handle && m == msg && a == p1 && b == p2) ++n;
  return n;
}
