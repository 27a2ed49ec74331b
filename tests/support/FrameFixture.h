// Common ground of the tests that reach the service: a runtime with the
// application state, a simulated clock, the plain endpoints of the stand-in
// answering the pings, credentials, and the messages the main window would
// receive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Clock.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/fakeservice/PlainEndpoints.h"
#include "tests/support/RuntimeFixture.h"

inline constexpr const char* TestPassword = "s3cr3t-Pa55";

class FrameFixture : public RuntimeFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  using TMessage = std::tuple<uint32_t, intptr_t, intptr_t>;
  std::vector<TMessage> Messages();
  size_t CountMessages(uint32_t msg, intptr_t wParam, intptr_t lParam);
  // Starts the SOAP stand-in and points the service addresses at it.
  void UseSoapStandIn(fakeservice::TFakeService& soap);
  // An account behind the SOAP stand-in, its files kept in dataDir; starts
  // the stand-in as UseSoapStandIn does.
  std::unique_ptr<fakeservice::TFakeAccount> StandInAccount(fakeservice::TFakeService& soap,
                                                                   const std::string& dataDir,
                                                                   const std::string& login = "ann@example.org",
                                                                   const std::string& password = TestPassword);

  platform::TScopedFakeClock FClock;
  fakeservice::TFakePlainService FService;
  std::mutex FMessagesLock;
  std::vector<TMessage> FMessages;  // guarded by FMessagesLock
};

