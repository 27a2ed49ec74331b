#include "tests/support/FrameFixture.h"

#include "foundation/uObjects.h"
#include "service/uDesktop.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"

void FrameFixture::SetUp() {
  RuntimeFixture::SetUp();
  OpenLog();
  FService.Start();
  TDesktop& d = Desktop();
  d.SetLoggedIn(true);
  d.Server = FService.Host();
  d.AllowSSLFromAPI = false;
  d.apiAddrDefault = FService.BaseURL() + "/jax3/DesktopApp";
  d.apiAddr = d.apiAddrDefault;
  d.volumeSNMD5 = "0123abcd";
  SetCredentialsProvider([] { return RServiceCredentials{"ann@example.org", "ann-pc", TestPassword}; });
  SetMainWindowPoster([this](uint32_t msg, intptr_t w, intptr_t l) {
    // The poster may be called from worker threads, hence the lock shared with Messages().
    std::lock_guard<std::mutex> g(FMessagesLock);
    FMessages.emplace_back(msg, w, l);
  });
  TEST_SetPingTimeout(2000);
}

void FrameFixture::TearDown() {
  // The ping thread reads the application state: it ends first.
  if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
  ResetInetCheck();
  SetMainWindowPoster(nullptr);
  SetCredentialsProvider(nullptr);
  TEST_SetPingTimeout(6000);
  FService.Stop();
  RuntimeFixture::TearDown();
}

std::vector<FrameFixture::TMessage> FrameFixture::Messages() {
  // Returns a copy made under the lock, so callers can loop over it while more messages arrive.
  std::lock_guard<std::mutex> g(FMessagesLock);
  return FMessages;
}

size_t FrameFixture::CountMessages(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  size_t n = 0;
  for (const auto& m : Messages())
    if (m == TMessage(msg, wParam, lParam)) ++n;
  return n;
}

std::unique_ptr<fakeservice::TFakeAccount> FrameFixture::StandInAccount(fakeservice::TFakeService& soap,
                                                                       const std::string& dataDir,
                                                                       const std::string& login,
                                                                       const std::string& password) {
  auto account = std::make_unique<fakeservice::TFakeAccount>(dataDir, login, password);
  // Attached before UseSoapStandIn starts the service, so no request can arrive ahead of the
  // account.
  account->Attach(soap);
  UseSoapStandIn(soap);
  return account;
}

void FrameFixture::UseSoapStandIn(fakeservice::TFakeService& soap) {
  // Must come first: the port and URL below are read from the started service.
  soap.Start();
  TDesktop& d = Desktop();
  d.Server = "127.0.0.1:" + std::to_string(soap.Port());
  d.apiAddrDefault = soap.SoapURL();
  d.apiAddr = d.apiAddrDefault;
}
