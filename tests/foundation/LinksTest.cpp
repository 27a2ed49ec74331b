#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/uMyProcLinks.h"
#include "tests/support/RuntimeFixture.h"

using P = TMyProcLinks;

TEST(LinksTest, AddressPartsTable) {
  struct {
    const char* what;
    std::string got;
    const char* expected;
  } rows[] = {
      {"clear url keeps an address without query", P::GetClearURL("http://h/a"), "http://h/a"},
      {"clear url of a leading query is empty", P::GetClearURL("?x=1"), ""},
      {"clear url cuts at the first ?", P::GetClearURL("https://h/a?b=1?c"), "https://h/a"},
      {"server keeps scheme and port", P::GetServerFromURL("https://api.h:8443/x/y", false, "/dev/ping.jsp"),
       "https://api.h:8443/dev/ping.jsp"},
      {"server forced to plain http", P::GetServerFromURL("https://api.h/x", true, ""), "http://api.h"},
      {"server of a bare host gets no scheme", P::GetServerFromURL("host", false, "/s"), "host/s"},
      {"link end of scheme and host is empty", P::GetLinkEnd("https://h.example"), ""},
      {"link end keeps the slash", P::GetLinkEnd("https://h/up/load?x"), "/up/load?x"},
      {"link end without scheme is unchanged", P::GetLinkEnd("h/x"), "h/x"},
      {"file name from url", P::ExtractFileNameFromURL("https://h/a/b/report.pdf?dl=1"), "report.pdf"},
      {"no http prefix, any case", P::NoHTTPPrefix("HTTP://sub.h"), "sub.h"},
      {"no https prefix", P::NoHTTPPrefix("https://sub.h/"), "sub.h/"},
      {"https turned into http once", P::NoHTTPS("https://a/https:/b"), "http://a/https:/b"},
      {"domain cut at the end, any case", P::NoDomain("myname.Brelvo.example", ".brelvo.example"), "myname"},
      {"domain in the middle stays", P::NoDomain("a.brelvo.example.org", ".brelvo.example"),
       "a.brelvo.example.org"},
      {"slash added", P::SetLastDelimInURL("http://h/a", true), "http://h/a/"},
      {"slash removed once", P::SetLastDelimInURL("http://h/a//", false), "http://h/a/"},
      {"empty stays empty", P::SetLastDelimInURL("", true), ""},
      {"slash like the model", P::SetLastDelimInURL("http://h/a", std::string("http://m/")), "http://h/a/"},
      {"url ref unchanged", P::AddURLRef("https://h/buy"), "https://h/buy"},
      {"an address keeps its delimiters and escapes", P::EncodeLink("https://h/a%20b?x=1&y=(2)#f"),
       "https://h/a%20b?x=1&y=(2)#f"},
      {"quotes, brackets, blanks and a bare % are encoded",
       P::EncodeLink("https://h/\"><b x='1'>[/URL] 5%"), "https://h/%22%3E%3Cb%20x=%271%27%3E%5B/URL%5D%205%25"},
      {"non-ASCII bytes are encoded", P::EncodeLink("https://h/\xC3\xA9"), "https://h/%C3%A9"},
      {"a part keeps only unreserved characters", P::EncodeLinkPart("my team/a?b"), "my%20team%2Fa%3Fb"},
      {"html text escapes markup", P::HTMLText("<a href=\"x\">Tom & 'Jerry'</a>"),
       "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
      {"content disposition name", P::GetNameFromContentDisposition("attachment; filename=\"r\xC3\xA9sum\xC3\xA9.txt\""),
       "r\xC3\xA9sum\xC3\xA9.txt"},
      {"content disposition without closing quote drops the last character",
       P::GetNameFromContentDisposition("attachment; filename=\"a.txt;"), "a.txt"},
      {"content disposition without quoted name", P::GetNameFromContentDisposition("attachment; filename=a"), ""},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
}

class DecodeURLTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    P::SetLinkCodeDecoder([](const std::string& code) -> std::string {
      if (code == "bad") throw std::runtime_error("service failed");
      if (code == "noslash") return "12345";
      if (code == "nonum") return "x1/y";
      return "4711/" + code + "-name";
    });
  }
  void TearDown() override {
    P::SetLinkCodeDecoder(nullptr);
    RuntimeFixture::TearDown();
  }
};

TEST_F(DecodeURLTest, DecodeTable) {
  struct {
    const char* link;
    bool file;
    bool ok;
    int64_t id;
    const char* decoded;
    const char* linkName;
  } rows[] = {
      {"https://h/file/AbC/report_online.htm", true, true, 4711, "AbC-name", "report"},
      {"https://h/download/XYZ", true, true, 4711, "XYZ-name", ""},
      {"https://h/folder/F1/My%20Dir.html", false, true, 4711, "F1-name", "My%20Dir"},
      // "/file/" comes before "/video/" in the list, whatever the order in the text.
      {"https://h/video/V/x/file/F/n", true, true, 4711, "F-name", "n"},
      {"https://h/dir/D", true, false, 0, "", ""},
      {"https://h/file/bad/x", true, false, 0, "", "x"},
      {"https://h/file/noslash", true, false, 0, "", ""},
      {"https://h/file/nonum", true, false, 0, "", ""},
  };
  for (const auto& r : rows) {
    int64_t id = 0;
    std::string decoded, linkName;
    EXPECT_EQ(P::DecodeURL(r.link, r.file, id, decoded, linkName), r.ok) << r.link;
    if (r.ok) {
      EXPECT_EQ(id, r.id) << r.link;
      EXPECT_EQ(decoded, r.decoded) << r.link;
    }
    EXPECT_EQ(linkName, r.linkName) << r.link;
  }
  EXPECT_EQ(P::GetFileId("https://h/file/AbC"), 4711);
  EXPECT_EQ(P::GetFileId("https://h/file/bad"), 0);
}

TEST(ProxyTest, SystemProxyTextIsReadLikeTheOptionsExpect) {
  struct {
    const char* text;
    const char* server;
    int32_t port;
  } rows[] = {
      {"", "", 0},
      {"proxy.lan:3128", "proxy.lan", 3128},
      {"http=proxy.lan:8080;https=other:1", "proxy.lan", 8080},
      {"https=secure:443", "", 0},
      {"socks=s:1080", "", 0},
      {"proxy.lan", "", 0},
      {"proxy.lan:80x", "", 0},
      {"proxy.lan:8080 extra", "proxy.lan", 8080},
  };
  for (const auto& r : rows) {
    std::string server = "manual";
    int32_t port = 1;
    P::ParseProxyText(r.text, server, port);
    EXPECT_EQ(server, r.server) << r.text;
    EXPECT_EQ(port, r.port) << r.text;
  }
}

TEST(ProxyTest, EnvironmentProxyFillsTheOptionsWithoutCredentials) {
  const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* n : names) unsetenv(n);
  std::string server = "typed.by.hand";
  int32_t port = 9999;
  P::SetProxy(server, port);
  EXPECT_EQ(server, "");
  EXPECT_EQ(port, 0);

  setenv("http_proxy", "http://user:secret@proxy.lan:3128/", 1);
  P::SetProxy(server, port);
  EXPECT_EQ(server, "proxy.lan");
  EXPECT_EQ(port, 3128);

  setenv("https_proxy", "socks5://s.lan:1080", 1);
  P::SetProxy(server, port);
  EXPECT_EQ(server, "");
  unsetenv("https_proxy");
  unsetenv("http_proxy");
}
