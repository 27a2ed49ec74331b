/*
 * Checks how the client decides which addresses it talks to and which settings it takes from the
 * service. A host file gives the server and port, a settings page of key=value lines can then
 * change addresses and switches, and helper functions fix the scheme or cut links. The tests
 * change fields of the one object that Desktop() returns, so each sets the fields it depends on
 * before it calls anything. Where a page has to be fetched, the fixture's FService answers and
 * counts the requests, and FClock measures the waiting.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "service/uDesktop.h"
#include "service/uServerSettings.h"
#include "tests/support/FrameFixture.h"

class ServerSettingsTest : public FrameFixture {
 protected:
  // Written in binary mode so that the line ends in a row, "\r\n" or "\n", reach the reader
  // exactly as given. The file lies in the directory that the tests pass to GetServerPort.
  void WriteHostFile(const std::string& text) {
    std::ofstream(FHome.Str() + "/host.txt", std::ios::binary) << text;
  }
};

// Every row is read into the same object, so a value left over from the row before would fail the
// next one.
TEST_F(ServerSettingsTest, HostFileAcceptsAHostAndPortAndRefusesHostileLines) {
  struct Row {
    const char* text;
    const char* server;
    const char* port;
  };
  // The first line is the host and the second the port; later lines are ignored and surrounding
  // blanks are trimmed. A refused or empty host brings back the default host with no port, even if
  // the next line looks like a good host. A bad port, such as 99999, which is above 65535, is
  // dropped alone and the host stays.
  const Row rows[] = {
      {"127.0.0.1\n8080\n", "127.0.0.1", "8080"},
      {"https://www.example.org\r\n\r\nignored\n", "https://www.example.org", ""},
      {"  files.example.org  \n 443 \n", "files.example.org", "443"},
      {"", DefaultAPIHost, ""},
      {"\nexample.org\n", DefaultAPIHost, ""},
      {"evil.org/x?y=1\n", DefaultAPIHost, ""},
      {"user:pw@evil.org\n", DefaultAPIHost, ""},
      {"evil.org; rm -rf /\n", DefaultAPIHost, ""},
      {"ex\xC3\xA4mple.org\n", DefaultAPIHost, ""},
      {"example.org\n99999\n", "example.org", ""},
      {"example.org\n80/evil\n", "example.org", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    WriteHostFile(r.text);
    TDesktop& d = Desktop();
    d.GetServerPort(FHome.Str());
    EXPECT_EQ(d.Server, r.server);
    EXPECT_EQ(d.Port, r.port);
  }
  WriteHostFile("https://www.example.org\n");
  Desktop().GetServerPort(FHome.Str());
  // The search address is derived from the host: the "www" label gives way to "search" and the
  // scheme becomes http.
  EXPECT_EQ(Desktop().SearchServer, "http://search.example.org/network/searchXml.jsp");
  std::remove((FHome.Str() + "/host.txt").c_str());
  // With the file gone, both addresses must return to their defaults and not keep what was read
  // before.
  Desktop().GetServerPort(FHome.Str());
  EXPECT_EQ(Desktop().Server, DefaultAPIHost);
  EXPECT_EQ(Desktop().SearchServer, DefaultSearchServer);
}

// A key may carry qualifiers, and the most specific entry present wins over the plain one,
// whichever comes first on the page. GetValue2 joins the qualifiers with dots, while GetValue_OLD
// appends its one directly, as in "endpoint25".
TEST_F(ServerSettingsTest, QualifiedNamesWinWhereverTheyStand) {
  const std::string page = "send.logs=false\nx=1\nsend.logs.25.abc=true\r\nendpoint25=http://a\nendpoint=http://b";
  EXPECT_EQ(GetValue2(page, "send.logs", "25", "abc"), "true\r");  // only the line feed ends a value
  // Without the last qualifier "send.logs.25.abc" no longer matches, so the plain entry is used.
  EXPECT_EQ(GetValue2(page, "send.logs", "25", ""), "false");
  EXPECT_EQ(GetValue2(page, "missing", "25", "abc"), "");
  EXPECT_EQ(GetValue_OLD(page, "endpoint", "25"), "http://a");
  EXPECT_EQ(GetValue_OLD(page, "endpoint", "26"), "http://b");
  // The carriage return that GetValue2 leaves on a value makes it unequal to "true", and the
  // lenient reader turns whatever it does not know into false.
  EXPECT_FALSE(StrToBoolDefFalse("true\r"));
  EXPECT_TRUE(StrToBoolDefFalse("TRUE"));
  EXPECT_TRUE(StrToBoolDefFalse("1"));
  // The strict reader throws on the same kind of input instead of choosing a value.
  EXPECT_THROW(StrToBoolStrict("yes"), EConvertError);
}

// The page comes from the network, so it may adjust settings only within limits. Refused entries
// are passed over silently and leave the current values as they were.
TEST_F(ServerSettingsTest, PageCannotSwitchHttpsOffOrLeaveTheServiceDomains) {
  TDesktop& d = Desktop();
  d.Server = DefaultAPIHost;
  d.AllowSSLFromAPI = true;
  d.apiAddr = "https://api.brelvo.com/jax3/DesktopApp";
  // Both lines are refused: the first would turn HTTPS off, the second names a host outside the
  // service's domains.
  d.ApplyAPISettings("api.via.https=false\nendpoint=http://evil.example.com/jax3/DesktopApp\n");
  EXPECT_TRUE(d.AllowSSLFromAPI);
  EXPECT_EQ(d.apiAddr, "https://api.brelvo.com/jax3/DesktopApp");
  // These cover a service domain used as the start of a longer foreign host, user information
  // before the host, a scheme other than http or https, a blank inside the host, and an address
  // with no host.
  for (const char* bad : {"http://brelvo.com.evil.org/x", "http://user@api.brelvo.com/x",
                          "ftp://api.brelvo.com/x", "http://api.brelvo.com /x", "javascript:alert(1)"})
    EXPECT_FALSE(IsEndpointAllowed(bad, d.ServiceDomains, d.Server)) << bad;
  const std::string fallback = d.apiAddrDefault;
  d.ApplyAPISettings("endpoint=https://api2.brelvo.com/jax2/DesktopApp\n");
  EXPECT_EQ(d.apiAddr, "https://api2.brelvo.com/jax2/DesktopApp");
  EXPECT_EQ(d.apiAddrDefault, fallback);  // the fallback stays what it was

  // A malformed strict Boolean fails the whole application.
  EXPECT_THROW(d.ApplyAPISettings("google.send.event=maybe\n"), EConvertError);
  d.ApplyAPISettings("update.link=http://x/\ndowntime=1\nvariant=axis2\ncritical.update=TRUE\n");
  EXPECT_EQ(d.UpdateSettings.link, "");  // read only with update.old
  EXPECT_TRUE(d.UpdateSettings.criticalUpdate);
  EXPECT_TRUE(d.Downtime);
  // The page sets only the downtime switch and gives no text, yet there must be something to show
  // the user.
  EXPECT_FALSE(d.DowntimeMessage.empty());
  EXPECT_EQ(d.wsdlType, wtAxis2);
}

// Follows one whole fetch: the page is requested, applied and announced once, and a second call is
// answered without another request.
TEST_F(ServerSettingsTest, SettingsAreReadOnceFromTheStandIn) {
  TDesktop& d = Desktop();
  // Clearing this flag makes the next GetWSDLType call fetch the page.
  d.FAPISettingsLoaded = false;
  FService.SetSettingsPage(200, "send.logs=true\ngoogle.tracking.id=UA-1\ngoogle.tracking.id.event=UA-2\n"
                                "endpoint=" + FService.BaseURL() + "/jax2/DesktopApp\n");
  int loaded = 0;
  d.OnAPISettingsLoaded = [&] { ++loaded; };
  ASSERT_TRUE(d.GetWSDLType());
  EXPECT_EQ(d.apiAddrDefault, FService.BaseURL() + "/jax3/DesktopApp");
  EXPECT_EQ(d.apiAddr, FService.BaseURL() + "/jax2/DesktopApp");  // the host of "host.txt" is allowed
  // The history address uses plain http and takes its path from the endpoint the page set, /jax2/
  // and not the default /jax3/.
  EXPECT_EQ(d.HistoryAddr, "http://" + FService.Host() + "/jax2/DesktopApp");
  EXPECT_TRUE(d.SendLogsToServer);
  // Events have a tracking id of their own on the page; exceptions have none there and fall back
  // to the general one.
  EXPECT_EQ(d.GASendEventTrackingID, "UA-2");
  EXPECT_EQ(d.GASendExceptionTrackingID, "UA-1");
  EXPECT_TRUE(d.GetWSDLType());
  EXPECT_EQ(FService.SettingsCount(), 1);
  EXPECT_EQ(loaded, 1);
}

TEST_F(ServerSettingsTest, UnreachableSettingsPageFailsAfterFiveAttempts) {
  TDesktop& d = Desktop();
  FService.SetSettingsPage(503, "");
  EXPECT_FALSE(d.GetWSDLType());
  EXPECT_EQ(FService.SettingsCount(), 5);
  // The waits between attempts are counted on the fixture's clock and must add up to at least 40
  // seconds.
  EXPECT_GE(FClock->TotalSleptMs(), 40000);
  EXPECT_FALSE(d.FAPISettingsLoaded.load());
}

// The result depends on the host, on the useSSL argument and on the user's own AllowPlainHTTP
// switch.
TEST_F(ServerSettingsTest, SchemesStayHttpsExceptForLoopbackOrTheUsersChoice) {
  struct Row {
    const char* url;
    bool useSSL;
    bool userPlain;
    const char* out;
  };
  // For other hosts useSSL = false is not enough to get http; the user's switch is needed too.
  // Loopback hosts follow useSSL alone. The whole host is compared, so "127.0.0.1.evil.org" is not
  // loopback, and a scheme such as ftp passes through unchanged.
  const Row rows[] = {
      {"http://api.brelvo.com/jax3/DesktopApp", false, false, "https://api.brelvo.com/jax3/DesktopApp"},
      {"https://api.brelvo.com/x", false, true, "http://api.brelvo.com/x"},
      {"HTTPS://127.0.0.1:8080/x", false, false, "http://127.0.0.1:8080/x"},
      {"http://localhost/x", false, false, "http://localhost/x"},
      {"http://127.0.0.1/x", true, false, "https://127.0.0.1/x"},
      {"http://127.0.0.1.evil.org/x", false, false, "https://127.0.0.1.evil.org/x"},
      {"ftp://api.brelvo.com/x", true, false, "ftp://api.brelvo.com/x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    Desktop().AllowPlainHTTP = r.userPlain;
    EXPECT_EQ(CheckServiceSSL(r.url, r.useSSL), r.out);
  }
  // An empty history host is replaced by the default one, and the path is taken over from the API
  // address.
  EXPECT_EQ(BuildHistoryAddr("", "https://x.org/jax3/DesktopApp"),
            std::string(DefaultHistoryHost) + "/jax3/DesktopApp");
  // The trailing slash is dropped, http is added, and without an API address the path falls back
  // to /jax2/DesktopApp.
  EXPECT_EQ(BuildHistoryAddr("h.org/", ""), "http://h.org/jax2/DesktopApp");
  // An API address without a path is returned as it is, and the history host is not used.
  EXPECT_EQ(BuildHistoryAddr("h.org", "https://x.org"), "https://x.org");
}

TEST_F(ServerSettingsTest, DownloadLinksLoseTheirFileName) {
  // The scheme, the host and the "download" part are put in lower case, but the folder code "AbC"
  // keeps its case. The file name goes and the query stays.
  EXPECT_EQ(DeleteFileNameFromUrl("http://S.org/Download/AbC/file.txt?k=1"), "http://s.org/download/AbC/?k=1");
  // Without a query the link is returned whole, file name included.
  EXPECT_EQ(DeleteFileNameFromUrl("http://s.org/download/AbC/file.txt"), "http://s.org/download/AbC/file.txt");
  // This parameter marks a link that must keep its file name.
  EXPECT_EQ(DeleteFileNameFromUrl("http://s.org/download/a/f?forDownloadHelper=true"),
            "http://s.org/download/a/f?forDownloadHelper=true");
  // The link is cut before its "/download/" part, found in any letter case; a link without that
  // part comes back whole.
  EXPECT_EQ(ExtractServerFromUrl("http://dc1.s.org/DOWNLOAD/a/f"), "http://dc1.s.org");
  EXPECT_EQ(ExtractServerFromUrl("http://s.org/x"), "http://s.org/x");
}
