// The stand-in's file endpoint: HEAD, whole files and byte ranges.
#include <gtest/gtest.h>

#include <httplib.h>

#include "tests/download/DownloadFixture.h"

namespace {

// Adds nothing to the download fixture; it gives these tests their own suite name.
class StandInFilesTest : public DownloadFixture {};

TEST_F(StandInFilesTest, AnswersHeadWholeFilesAndRanges) {
  const std::string content = RandomBytes(100000, 42);
  const int64_t id = FAccount->AddFile(FAccount->RootId(), "a.bin", content);
  httplib::Client http("127.0.0.1", FSoap.Port());
  const std::string path = "/download/" + std::to_string(id) + "/a.bin?v=x";

  auto head = http.Head(path.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // HEAD announces the full length of the content but carries no body.
  EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
  EXPECT_TRUE(head->body.empty());

  auto whole = http.Get(path.c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, content);

  // Both ends of a range are inclusive, so 10-19 is ten bytes. An open end, or one past the file,
  // stops at the last byte, 99999, which again gives ten bytes from 99990. A start of 100000 lies
  // just beyond that byte, so the answer is 416 with the size alone and no body.
  struct TCase {
    std::string range;
    int status;
    std::string contentRange;
    std::string body;
  } cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/100000", content.substr(10, 10)},
      {"bytes=99990-", 206, "bytes 99990-99999/100000", content.substr(99990)},
      {"bytes=99990-200000", 206, "bytes 99990-99999/100000", content.substr(99990)},
      {"bytes=100000-100001", 416, "bytes */100000", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = http.Get(path.c_str(), {{"Range", c.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    EXPECT_EQ(r->body, c.body);
  }
  // An id that no file has.
  EXPECT_EQ(http.Get("/download/999999")->status, 404);
}

}  // namespace
