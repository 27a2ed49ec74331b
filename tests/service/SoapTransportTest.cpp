// The SOAP transport against the stand-in: compression, kept-alive
// connections, the proxy and scheme settings of the factory, faults, HTTP
// error statuses, malformed replies, time-outs and dropped connections, each
// as the exception that the call frame classifies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "service/uHTTPRIOEx.h"
#include "tests/fakeservice/FakeService.h"

using fakeservice::TCannedReply;

namespace {

class SoapTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FService.Start();
    FRio = std::make_shared<THTTPRIOEx>();
    FRio->URL = FService.SoapURL();
  }
  void TearDown() override {
    for (const std::string& e : FService.Errors()) ADD_FAILURE() << "stand-in: " << e;
  }
  void Reply(TCannedReply::TKind kind, int status = 200, std::string body = {}) {
    TCannedReply r;
    r.Kind = kind;
    r.Status = status;
    r.Body = std::move(body);
    FService.SetReply("*", r);
  }

  fakeservice::TFakeService FService;
  std::shared_ptr<THTTPRIOEx> FRio;
};

TEST_F(SoapTransportTest, RequestsGzipAndUnpacksGzipReplies) {
  FService.SetGzip(true);
  EXPECT_EQ(FRio->getRoot("l", "p")->id, fakeservice::kSampleInt64);
  auto received = FService.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Headers["accept-encoding"], "gzip");
  EXPECT_TRUE(received[0].ReplyGzipped);

  // A plain proxy (made by the factory without a proxy object) asks for nothing.
  auto plain = GetDesktopAppJax2(false, FService.SoapURL(), nullptr, false, {});
  EXPECT_EQ(plain->getRoot("l", "p")->id, fakeservice::kSampleInt64);
  EXPECT_FALSE(FService.Received().back().ReplyGzipped);
}

TEST_F(SoapTransportTest, ConsecutiveCallsShareOneKeptAliveConnection) {
  FRio->getFreeSpace("l", "p");
  FRio->getFreeSpace("l", "p");
  auto received = FService.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Headers["connection"], "keep-alive");
  EXPECT_EQ(received[0].RemotePort, received[1].RemotePort);
}

TEST_F(SoapTransportTest, ServiceFaultBecomesApiExceptionWithItsRecord) {
  fakeservice::TFaultBean bean;
  bean.code = 17;
  bean.exceptionClass = "com.example.PermissionException";
  bean.message = "Permission denied: folder 5";
  FService.SetFault("renameFile", "Permission denied: folder 5", bean);
  try {
    FRio->renameFile("l", "p", 5, "x");
    FAIL() << "no fault";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.Message(), "Permission denied: folder 5");
    EXPECT_EQ(e.FaultCode, "S:Server");
    EXPECT_EQ(e.code, 17);
    EXPECT_EQ(e.exceptionClass, "com.example.PermissionException");
    EXPECT_FALSE(e.causes.has_value());
  }
}

TEST_F(SoapTransportTest, FaultTextComesFromTheRecordWhenTheFaultStringIsEmpty) {
  fakeservice::TFaultBean bean;
  bean.message = "User inactive";
  FService.SetFault("*", "", bean);
  EXPECT_THROW(
      {
        try {
          FRio->getFreeSpace("l", "p");
        } catch (const ApiException& e) {
          EXPECT_EQ(e.Message(), "User inactive");
          throw;
        }
      },
      ApiException);
}

TEST_F(SoapTransportTest, FaultWithoutRecordIsARemotableException) {
  TCannedReply r;
  r.Kind = TCannedReply::Fault;
  r.FaultString = "DBTimeoutException";
  r.WithBean = false;
  FService.SetReply("*", r);
  try {
    FRio->getFreeSpace("l", "p");
    FAIL() << "no fault";
  } catch (const ApiException&) {
    FAIL() << "no record was sent";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.Message(), "DBTimeoutException");
  }
}

TEST_F(SoapTransportTest, ErrorStatusIsAnInvalidReplyForTheProxyAndAProtocolErrorWithoutIt) {
  Reply(TCannedReply::HttpStatus, 404, "<html><body>Not Found</body></html>");
  try {
    FRio->getFreeSpace("l", "p");
    FAIL() << "no failure";
  } catch (const ESOAPReplyException& e) {
    EXPECT_EQ(e.HTTPStatus, 404);
  }
  auto plain = GetDesktopAppJax2(false, FService.SoapURL(), nullptr, false, {});
  try {
    plain->getFreeSpace("l", "p");
    FAIL() << "no failure";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode, 404);
    EXPECT_NE(e.ErrorMessage.find("Not Found"), std::string::npos);
  }
}

TEST_F(SoapTransportTest, MalformedRepliesNameWhatIsWrong) {
  struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>", "not XML"},
      {"<html><body>busy</body></html>", "not a SOAP 1.1 envelope"},
      {"", SoapEmptyDocumentText},
      {"<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
       "<ns2:getRootResponse xmlns:ns2=\"http://api.brelvo.com/\"/></S:Body></S:Envelope>",
       "expected the element getFreeSpaceResponse"},
      {"<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>"
       "<ns2:getFreeSpaceResponse xmlns:ns2=\"http://api.brelvo.com/\"><return>12kB</return>"
       "</ns2:getFreeSpaceResponse></S:Body></S:Envelope>",
       "return: \"12kB\" is not a valid Int64"},
  };
  for (const auto& c : cases) {
    Reply(TCannedReply::RawBody, 200, c.body);
    try {
      FRio->getFreeSpace("l", "p");
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const ESOAPReplyException& e) {
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("getFreeSpace"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(SoapTransportTest, SilentReplyEndsInAReadTimeout) {
  TCannedReply r;
  r.DelayMs = 5000;  // cut short when the stand-in stops
  FService.SetReply("*", r);
  FRio->TEST_SetTimeouts(150, 1000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(FRio->getFreeSpace("l", "p"), EIdReadTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  FService.Stop();
}

TEST_F(SoapTransportTest, DroppedConnectionIsClosedByPeerAndRefusalIsASocketError) {
  Reply(TCannedReply::Drop);
  EXPECT_THROW(FRio->getFreeSpace("l", "p"), EIdConnClosedGracefully);
  // The next call opens a new connection and succeeds.
  FService.ClearReplies();
  EXPECT_EQ(FRio->getFreeSpace("l", "p"), fakeservice::kSampleInt64);

  std::string url = FService.SoapURL();
  FRio.reset();
  FService.Stop();
  auto rio = std::make_shared<THTTPRIOEx>();
  rio->URL = url;
  EXPECT_THROW(rio->getFreeSpace("l", "p"), EIdSocketError);
}

TEST(SoapConnectTest, HostThatNeverAcceptsEndsInAConnectTimeout) {
  // A listener whose accept queue is full: further connection attempts get
  // no answer, as from a host behind a silent firewall.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int f = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(f, F_SETFL, O_NONBLOCK);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  auto rio = std::make_shared<THTTPRIOEx>();
  rio->TEST_SetTimeouts(5000, 200);
  rio->URL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/jax3/DesktopApp";
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(rio->getFreeSpace("l", "p"), EIdConnectTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  for (int f : fillers) close(f);
  close(listener);
}

TEST(CheckSSLTest, SwitchesTheSchemeOnly) {
  struct {
    const char* url;
    bool secure;
    const char* expected;
  } cases[] = {
      {"http://api.example.com/jax3/DesktopApp", true, "https://api.example.com/jax3/DesktopApp"},
      {"https://api.example.com/jax3/DesktopApp", false, "http://api.example.com/jax3/DesktopApp"},
      {"HTTP://api.example.com/x", true, "https://api.example.com/x"},
      {"https://api.example.com/x", true, "https://api.example.com/x"},
      {"api.example.com/x", true, "api.example.com/x"},
      {"ftp://api.example.com/x", false, "ftp://api.example.com/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckSSL(c.url, c.secure), c.expected) << c.url;
}

TEST(GetDesktopAppJax2Test, AddressFollowsTheSecureFlagAndDefaults) {
  auto rio = GetDesktopAppJax2(false, "http://h.example.com/jax3/DesktopApp", nullptr, true, {});
  EXPECT_EQ(rio->URL, "https://h.example.com/jax3/DesktopApp");
  rio = GetDesktopAppJax2(false, "https://h.example.com/jax3/DesktopApp", nullptr, false, {});
  EXPECT_EQ(rio->URL, "http://h.example.com/jax3/DesktopApp");
  rio = GetDesktopAppJax2(false, "", nullptr, false, {});
  EXPECT_EQ(rio->URL, DesktopAppJax2DefaultURL);
  rio = GetDesktopAppJax2(true, "", nullptr, false, {});
  EXPECT_EQ(rio->WSDLLocation, DesktopAppJax2DefaultWSDL);
  EXPECT_EQ(rio->Service, "DesktopAppJax2Service");
  EXPECT_EQ(rio->Port, "DesktopAppJax2Port");

  // A given proxy object is re-targeted, not replaced.
  auto own = std::make_shared<THTTPRIOEx>();
  auto same = GetDesktopAppJax2(false, "http://other.example.com/jax2/DesktopApp", own, false, {});
  EXPECT_EQ(same.get(), own.get());
  EXPECT_EQ(own->URL, "http://other.example.com/jax2/DesktopApp");
}

TEST(GetDesktopAppJax2Test, ProxySettingsOfTheUserOptions) {
  TProxySettings proxy;
  proxy.UseProxy = true;
  proxy.Server = "proxy.example.com";
  proxy.Port = 3128;
  proxy.User = "pu";
  proxy.Password = "pp";
  auto rio = GetDesktopAppJax2(false, "http://h.example.com/x", nullptr, false, proxy);
  EXPECT_EQ(rio->HTTPWebNode.Proxy, "proxy.example.com:3128");
  EXPECT_EQ(rio->HTTPWebNode.UserName, "");  // authentication is off

  proxy.Authenticate = true;
  GetDesktopAppJax2(false, "http://h.example.com/x", rio, false, proxy);
  EXPECT_EQ(rio->HTTPWebNode.UserName, "pu");
  EXPECT_EQ(rio->HTTPWebNode.Password, "pp");

  proxy.UseProxy = false;
  GetDesktopAppJax2(false, "http://h.example.com/x", rio, false, proxy);
  EXPECT_EQ(rio->HTTPWebNode.Proxy, "");
  EXPECT_EQ(rio->HTTPWebNode.UserName, "");
}

TEST_F(SoapTransportTest, CallsGoThroughTheConfiguredProxy) {
  // The stand-in plays the proxy: the request names the real host in its
  // target, and carries the proxy's basic authentication.
  TProxySettings proxy;
  proxy.UseProxy = true;
  proxy.Server = "127.0.0.1";
  proxy.Port = FService.Port();
  proxy.Authenticate = true;
  proxy.User = "proxyuser";
  proxy.Password = "secret";
  auto rio = GetDesktopAppJax2(false, "http://service.invalid/jax3/DesktopApp",
                               std::make_shared<THTTPRIOEx>(), false, proxy);
  EXPECT_EQ(rio->getFreeSpace("l", "p"), fakeservice::kSampleInt64);
  auto received = FService.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Target, "http://service.invalid/jax3/DesktopApp");
  EXPECT_EQ(received[0].Headers["proxy-authorization"], "Basic cHJveHl1c2VyOnNlY3JldA==");

  proxy.Authenticate = false;
  GetDesktopAppJax2(false, "http://service.invalid/jax3/DesktopApp", rio, false, proxy);
  rio->getFreeSpace("l", "p");
  EXPECT_EQ(FService.Received().back().Headers.count("proxy-authorization"), 0u);
}

}  // namespace
