#include <gtest/gtest.h>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWebJax.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

// The frame against the SOAP stand-in: real envelopes, faults and statuses.
class FrameWireTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    UseSoapStandIn(FSoap);
  }
  void TearDown() override {
    FSoap.Stop();
    FrameFixture::TearDown();
  }
  // Counts from the start of the test. Clearing the replies does not reset it, so later
  // expectations include earlier calls.
  size_t Requests(const std::string& op) {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      if (r.Operation == op) ++n;
    return n;
  }
  fakeservice::TFakeService FSoap;
};

TEST_F(FrameWireTest, CallsCarryCredentialsFaultsEndOrRetryAsClassified) {
  // Bound as the client pool binds its clients: error statuses reach the
  // SOAP reading, so faults are classified by their text.
  TMyWebJax c;
  c.GetDesktopApp(Desktop().apiAddr, std::make_shared<THTTPRIOEx>());
  // An empty reply of an operation without result: success at once.
  c.Execute("deleteFile", FrameOptionsFor("deleteFile"),
            [](DesktopAppJax2& w, const std::string& a0, const std::string& a1) { w.deleteFile(a0, a1, 5); });
  ASSERT_EQ(Requests("deleteFile"), 1u);
  // The credentials travel as arguments in the envelope; the request target must not carry the
  // password.
  const std::string body = FSoap.Received().back().Body;
  EXPECT_NE(body.find("<arg0>ann@example.org||ann-pc||0123abcd</arg0>"), std::string::npos);
  EXPECT_EQ(FSoap.Received().back().Target.find(TestPassword), std::string::npos);

  FSoap.SetFault("renameFile", "Permission denied: file 5");
  EXPECT_THROW(c.Call<int64_t>("renameFile", FrameOptionsFor("renameFile"), -1,
                               [](DesktopAppJax2& w, const std::string& a0, const std::string& a1) {
                                 return w.renameFile(a0, a1, 5, "b.txt");
                               }),
               ApiException);
  // A single request: the permission fault was raised without a retry.
  EXPECT_EQ(Requests("renameFile"), 1u);

  FSoap.SetFault("getSpaceLimit", "No such account");
  // The text matches no known class, so the call ends with its default -1 after one request.
  EXPECT_EQ(c.Call<int64_t>("getSpaceLimit", FrameOptionsFor("getSpaceLimit"), -1,
                            [](DesktopAppJax2& w, const std::string& a0, const std::string& a1) {
                              return w.getSpaceLimit(a0, a1);
                            }),
            -1);
  EXPECT_EQ(Requests("getSpaceLimit"), 1u);
}

TEST_F(FrameWireTest, NotFoundOnAMovedEndpointSwitchesToTheFallback) {
  TDesktop& d = Desktop();
  d.apiAddr = "http://" + d.Server + "/jax9/DesktopApp";  // the stand-in has no such path: 404
  // A proxy of the factory's own raises HTTP statuses as protocol errors.
  TMyWebJax c;
  c.GetDesktopApp(d.apiAddr);
  FSoap.SetReturn("getSpaceLimit", "1234");
  EXPECT_EQ(c.Call<int64_t>("getSpaceLimit", FrameOptionsFor("getSpaceLimit"), -1,
                            [](DesktopAppJax2& w, const std::string& a0, const std::string& a1) {
                              return w.getSpaceLimit(a0, a1);
                            }),
            1234);
  EXPECT_EQ(d.apiAddr, d.apiAddrDefault);
  EXPECT_EQ(c.ApiAddr(), d.apiAddrDefault);
  // The request to the moved path is not counted under the operation; the one counted is the
  // repeat on the fallback.
  EXPECT_EQ(Requests("getSpaceLimit"), 1u);
}

TEST_F(FrameWireTest, AFaultToEveryCallIsAnOutageTriedAgainAndAFaultToOneCallIsItsAnswer) {
  TMyWebJax c;
  c.GetDesktopApp(Desktop().apiAddr, std::make_shared<THTTPRIOEx>());
  auto create = [&] {
    return c.Call<int64_t>("createNewFolder", FrameOptionsFor("createNewFolder"), -1,
                           [](DesktopAppJax2& w, const std::string& a0, const std::string& a1) {
                             return w.createNewFolder(a0, a1, 5, "New");
                           });
  };
  // Both halves use the same fault text, so the text cannot be what separates them; what differs
  // is whether other operations fault too.
  FSoap.SetFault("createNewFolder", "Internal error");
  EXPECT_EQ(create(), -1);
  EXPECT_EQ(Requests("createNewFolder"), 1u);

  // Removes the fault set for the single operation, leaving the wildcard reply to answer
  // everything.
  FSoap.ClearReplies();
  FSoap.SetReply("*", fakeservice::TCannedReply::Faulting("Internal error"));
  try {
    create();
    ADD_FAILURE() << "no exception";
  } catch (const TExecuteException& e) {
    EXPECT_EQ(e.Addon, "createNewFolder");
  }
  // One request from the first half plus five attempts during the outage: 1 + 5 = 6.
  EXPECT_EQ(Requests("createNewFolder"), 6u);
}
