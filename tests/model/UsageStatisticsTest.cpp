// Usage statistics: the hits as the protocol wants them, what never leaves
// the machine, and the bounded queue posted to a stand-in collector.
#include <gtest/gtest.h>

#include <mutex>

#include "foundation/uObjects.h"
#include "model/uGA.h"
#include "platform/Clock.h"
#include "service/uDesktop.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// A builder that keeps its hits instead of queueing them.
class TRecordingGA : public TGA {
 public:
  std::vector<std::string> Hits;

 protected:
  // Replaces the queueing step only, so the hit is built, filtered and encoded as for a real send.
  void DoSend() override { Hits.push_back(GetParamStr()); }
};

// Sends to a local collector that records the bodies posted to it. The address and switches are
// set on the desktop object before a test sends its first hit.
class UsageStatisticsTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    FCollector.AddRawPost("/collect", [this](const std::string&, const std::map<std::string, std::string>&,
                                              const std::string& body) {
      // The same lock guards Received(), which tests poll while posts may still be coming in. The
      // body is recorded before the status is chosen, so refused attempts are counted too.
      std::lock_guard<std::mutex> g(FLock);
      FReceived.push_back(body);
      return std::make_pair(FRefuse ? 503 : 200, std::string());
    });
    FCollector.Start();
    TDesktop& d = Desktop();
    d.GACollectorURL = FCollector.BaseURL() + "/collect";
    d.GASendEvent = true;
    d.GASendEventTrackingID = "UA-1";
  }
  void TearDown() override {
    // The sender stops before the collector, so it has no chance to post to a server that is gone.
    GAStop();
    FCollector.Stop();
    RuntimeFixture::TearDown();
  }
  // Returns a copy made under the lock, so callers can look through it while new posts arrive.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> g(FLock);
    return FReceived;
  }

  fakeservice::TFakeService FCollector;
  platform::TScopedFakeClock FClock;
  std::mutex FLock;
  std::vector<std::string> FReceived;
  bool FRefuse = false;
};

TEST_F(UsageStatisticsTest, HitsCarryTheProtocolsParametersEncoded) {
  TRecordingGA ga;
  ga.SetBase(gapTrackingID, "UA-1");
  // An empty label is still written as "el=", but an empty last argument leaves cd1 out
  // altogether.
  ga.SendEvent("Event", "File operation", "", 0, "");
  // The two bytes of the accented letter are encoded one by one and a space becomes %20, while the
  // tilde stays as it is.
  ga.SendEvent("Event", "Form", "caf\xC3\xA9~", 7, "x y");
  // The tracking id set once is in every hit, but the event fields of the call before do not carry
  // over.
  ga.SendException("boom", true);
  ga.SessionStart();
  ASSERT_EQ(4u, ga.Hits.size());
  EXPECT_EQ("v=1&tid=UA-1&t=event&ec=Event&ea=File%20operation&el=&ev=0", ga.Hits[0]);
  EXPECT_EQ("v=1&tid=UA-1&t=event&ec=Event&ea=Form&el=caf%C3%A9~&ev=7&cd1=x%20y", ga.Hits[1]);
  EXPECT_EQ("v=1&tid=UA-1&t=exception&exd=boom&exf=1", ga.Hits[2]);
  EXPECT_EQ("v=1&tid=UA-1&sc=start&t=event", ga.Hits[3]);
}

TEST_F(UsageStatisticsTest, TheFilterDropsListedTextsInAnyCase) {
  TRecordingGA ga;
  // Blanks and brackets around the list are dropped, leaving two entries. An entry can match the
  // action, as "form" does, or the label, as "UPLOAD" does.
  ga.SetSendFilter(" ( Form , Upload ) ");
  EXPECT_EQ("Form,Upload", ga.GetSendFilter());
  ga.SendEvent("Event", "form", "x", 0, "");
  ga.SendEvent("Event", "Feature", "UPLOAD", 0, "");
  ga.SendEvent("Event", "File operation", "Download", 0, "");
  EXPECT_EQ(1u, ga.Hits.size());
}

TEST_F(UsageStatisticsTest, NoPathAddressKeyOrSecretLeavesInAValue) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Can't open /home/ann/secret plans.txt", "Can't open <path> plans.txt"},
      {"GET https://api.example.com/file?key=abc&sid=1 failed", "GET https://api.example.com/... failed"},
      {"login password=hunter2 token:x", "login password=<hidden> token:x"},
      {"TDBException", "TDBException"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, GAScrub(c.in)) << c.in;
  TRecordingGA ga;
  ga.SendEvent("E", "Can't open '/home/ann/x'", "apikey=1", 1, "C:\\Users\\ann");
  ASSERT_EQ(1u, ga.Hits.size());
  EXPECT_EQ(std::string::npos, ga.Hits[0].find("ann"));
  // Values are encoded inside a hit, so the equals sign has to be looked for as %3D.
  EXPECT_EQ(std::string::npos, ga.Hits[0].find("apikey%3D1"));
}

TEST_F(UsageStatisticsTest, EventsArePostedToTheCollectorAndNothingWhileReportingIsOff) {
  TGALog::SendEvent(gacEvent, gaaAccount, "Login");
  // Posting happens in the background, so the test waits for the hit before it turns reporting
  // off.
  ASSERT_TRUE(WaitUntil([&] { return Received().size() == 1; }));
  EXPECT_NE(std::string::npos, Received()[0].find("ea=Account&el=Login"));

  Desktop().GASendEvent = false;
  TGALog::SendEvent(gacEvent, gaaAccount, "Login");
  TGALog::SessionStart();  // sessions follow the exception switch, also off
  // An empty queue shows that the hits were turned away at the start and are not just waiting to
  // be sent.
  EXPECT_EQ(0u, GASenderOrNull()->QueuedCount());
  EXPECT_EQ(1u, Received().size());
}

TEST_F(UsageStatisticsTest, TheQueueIsBoundedAndARefusedHitIsGivenUp) {
  FRefuse = true;
  TGALog::SendEvent("Event", "Account", "first");
  // Every attempt to post the refused hit arrives as a body of its own, so this many bodies mean
  // that its attempts are used up.
  ASSERT_TRUE(WaitUntil([&] { return Received().size() == static_cast<size_t>(TGASender::kMaxAttempts); }));
  // The refused hit was dropped after its attempts: the next one goes out.
  FRefuse = false;
  TGALog::SendEvent("Event", "Account", "second");
  // Just one more body: the second hit is accepted at once and needs no further attempt.
  ASSERT_TRUE(WaitUntil([&] { return Received().size() == static_cast<size_t>(TGASender::kMaxAttempts) + 1; }));
  EXPECT_NE(std::string::npos, Received().back().find("el=second"));

  TGASender sender;  // not started: nothing drains its queue
  for (size_t i = 0; i < TGASender::kMaxQueued; ++i) ASSERT_TRUE(sender.Send("h"));
  // A full queue refuses the new hit and keeps the ones it has, so the count stays at the limit.
  EXPECT_FALSE(sender.Send("one too many"));
  EXPECT_EQ(TGASender::kMaxQueued, sender.QueuedCount());
}

}  // namespace
