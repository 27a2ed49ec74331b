// The stand-in's upload side on the wire: segments in any order and at the
// same time, ranges checked without overflow, sparse storage, the finish
// that ends an upload only with the content's MD5 (and waits for a segment
// still hashing what it wrote), faults of the Nth segment, and replies
// compressed once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

namespace {

// Checks the fake upload service over real HTTP, without the engine's own upload threads. A test
// opens an upload through the web client, which gives it a URL and a file id, then sends raw
// segments itself with Post. It judges each outcome from the reply text and from what the fake
// account recorded. SetUp builds on the base fixture's home directory, so the base is set up first
// and torn down last.
class StandInUploadTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(4);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the client pool is closed while the service it talks to is still
    // running.
    DoneMyWebPool();
    FSoap.Stop();
    FrameFixture::TearDown();
  }
  // Posts bytes at first; the reply body ("no reply" when none).
  std::string Post(const std::string& url, int64_t id, const std::string& first, const std::string& bytes) {
    const size_t slash = url.find('/', url.find("://") + 3);
    httplib::Client http(url.substr(0, slash));
    // The parameters are joined with an ampersand, so the URL must already carry a query. The
    // offset is passed as text so that tests can send values no int64 holds.
    auto res = http.Post(url.substr(slash) + "&resumableFileId=" + std::to_string(id) + "&resumableFirstByte=" + first,
                         bytes, "application/octet-stream");
    // An HTTP error status still yields its body here; only a missing response gives the fixed
    // text.
    return res ? res->body : "no reply";
  }
  // Looks at the body alone, not at the HTTP status.
  static bool Saved(const std::string& reply) { return reply.find("savedFilesOrChunks=\"1\"") != std::string::npos; }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
};

TEST_F(StandInUploadTest, SegmentsArriveInAnyOrderAndAtOnceAndTheFinishChecksTheMd5) {
  IMyWeb web = CommonMyWeb();
  std::string content;
  // The pattern repeats every 23 bytes, which does not divide the 8192-byte pieces, so the eight
  // pieces start on different letters and swapping two would change the MD5.
  for (int i = 0; i < 64 * 1024; ++i) content += static_cast<char>('a' + i % 23);
  auto slot = web->simpleUploadStart(FAccount->RootId(), "p.bin", static_cast<int64_t>(content.size()));
  ASSERT_TRUE(slot && slot->message_.empty());
  // Eight pieces, sent backwards, four at a time.
  const size_t piece = content.size() / 8;
  std::vector<std::thread> senders;
  // Sized before the threads start: each one writes only its own element, so no lock is needed.
  std::vector<std::string> replies(8);
  for (int i = 7; i >= 0; --i)
    senders.emplace_back([&, i] {
      replies[i] = Post(slot->uploadUrl, slot->fileId, std::to_string(i * piece), content.substr(i * piece, piece));
    });
  for (auto& t : senders) t.join();
  for (const auto& r : replies) EXPECT_TRUE(Saved(r)) << r;
  EXPECT_EQ(FAccount->UploadReceived(slot->fileId), static_cast<int64_t>(content.size()));
  // Having every byte is not enough; the file stays incomplete until a finish succeeds.
  EXPECT_TRUE(FAccount->Item(slot->fileId)->Incomplete);
  // The wrong MD5 goes first, so the success that follows also shows that a failed check leaves
  // the upload open.
  EXPECT_EQ(web->uploadFinishFile(slot->fileId, "", fakeservice::Md5Hex(content + "x")), "md5 check failed");
  EXPECT_EQ(web->uploadFinishFile(slot->fileId, "", fakeservice::Md5Hex(content)), "");
  EXPECT_FALSE(FAccount->Item(slot->fileId)->Incomplete);
  EXPECT_EQ(FAccount->History().back().Operation, 3);
}

TEST_F(StandInUploadTest, AFinishWaitsForASegmentStillHashingWhatItWrote) {
  IMyWeb web = CommonMyWeb();
  std::string content;
  for (int i = 0; i < 64 * 1024; ++i) content += static_cast<char>('a' + i % 19);
  auto slot = web->simpleUploadStart(FAccount->RootId(), "h.bin", static_cast<int64_t>(content.size()));
  ASSERT_TRUE(slot && slot->message_.empty());
  const size_t half = content.size() / 2;
  // The second half first: the post of the first then hashes the second
  // after its own writing has ended.
  ASSERT_TRUE(Saved(Post(slot->uploadUrl, slot->fileId, std::to_string(half), content.substr(half))));
  std::atomic<bool> hashing{false}, answered{false};
  // Gives up after ten seconds, so a broken wait ends in failed expectations and not in a hung
  // test.
  auto until = [](const std::function<bool()>& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  fakeservice::TFakeAccount::TSegmentFault hold;
  // Holds the hash until a finish is seen waiting for it. A finish that returned without waiting
  // sets answered, which releases the hook as well.
  hold.WhileHashing = [&] {
    hashing = true;
    until([&] { return answered || FAccount->FinishesWaitingForHash() > 0; });
  };
  // Counting starts here: the second half was posted earlier, so 1 means the next post.
  FAccount->SetSegmentFault(1, hold);
  std::string firstReply;
  std::thread first([&] { firstReply = Post(slot->uploadUrl, slot->fileId, "0", content.substr(0, half)); });
  // The finish must not go out before the first half is written and being hashed, or it would meet
  // an upload with bytes missing.
  until([&] { return hashing.load(); });
  const std::string finish = web->uploadFinishFile(slot->fileId, "", fakeservice::Md5Hex(content));
  answered = true;
  // The reply string is written by the thread, so it is read only after the join.
  first.join();
  EXPECT_TRUE(Saved(firstReply)) << firstReply;
  EXPECT_EQ(finish, "");
  EXPECT_FALSE(FAccount->Item(slot->fileId)->Incomplete);
}

TEST_F(StandInUploadTest, RangesBeyondTheAnnouncedSizeAreRefusedWithoutOverflow) {
  IMyWeb web = CommonMyWeb();
  auto slot = web->simpleUploadStart(FAccount->RootId(), "r.bin", 10);
  ASSERT_TRUE(slot && slot->message_.empty());
  struct Case {
    const char* first;
    std::string bytes;
  } cases[] = {
      {"9223372036854775807", "x"},   // the last int64: start + length would overflow
      {"9223372036854775808", "x"},   // beyond int64
      {"-1", "x"},
      {"1e3", "x"},
      {"10", "x"},                    // one past the end
      {"5", "123456"},                // runs over the end
  };
  for (const Case& c : cases) EXPECT_FALSE(Saved(Post(slot->uploadUrl, slot->fileId, c.first, c.bytes))) << c.first;
  // Refused segments must leave nothing counted as received.
  EXPECT_EQ(FAccount->UploadReceived(slot->fileId), 0);
  // The last valid offset: 9 + 1 = 10 fits the announced size exactly.
  EXPECT_TRUE(Saved(Post(slot->uploadUrl, slot->fileId, "9", "x")));
  EXPECT_TRUE(Saved(Post(slot->uploadUrl, slot->fileId, "0", "")));  // nothing beyond the end
}

TEST_F(StandInUploadTest, AnAnnouncedFileTakesNoSpaceUntilItsBytesArriveAndNoBodyIsHeld) {
  IMyWeb web = CommonMyWeb();
  // Raises the limits to 1 TiB per file and 2 TiB in total, so that 300 GiB can be announced.
  FAccount->ModifyUser("ann@example.org", [](fakeservice::TFakeUser& u) {
    u.MaxFileSize = 1LL << 40;
    u.SpaceLimit = 1LL << 41;
  });
  auto slot = web->simpleUploadStart(FAccount->RootId(), "big.bin", 300LL << 30);
  ASSERT_TRUE(slot && slot->message_.empty());
  int64_t blocks = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(FAccount->DataDir())) {
    struct stat st {};
    // Adds up allocated blocks, since a sparse file's size would show its full announced length.
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0) blocks += st.st_blocks;
  }
  // Blocks are counted in units of 512 bytes, so fewer than 2048 of them keeps the total under 1
  // MiB.
  EXPECT_LT(blocks * 512, 1 << 20);
  // A refused large post is not kept in the request record.
  const std::string big(4 << 20, 'z');
  EXPECT_FALSE(Saved(Post(slot->uploadUrl + "x", slot->fileId, "0", big)));
  for (const auto& r : FSoap.Received()) EXPECT_LE(r.Body.size(), fakeservice::kRecordedBodyMax);
}

TEST_F(StandInUploadTest, TheNthSegmentCanFailInEachWay) {
  IMyWeb web = CommonMyWeb();
  auto slot = web->simpleUploadStart(FAccount->RootId(), "f.bin", 4);
  ASSERT_TRUE(slot && slot->message_.empty());
  using F = fakeservice::TFakeAccount::TSegmentFault;
  F status;
  status.Kind = F::Status;
  status.Code = 503;
  F drop;
  drop.Kind = F::Drop;
  // Cuts the connection after one byte, which is why the third post carries two.
  drop.DropAfter = 1;
  F refuse;
  refuse.Kind = F::Refuse;
  refuse.Reply = "<upload-result savedFilesOrChunks=\"0\"/>";
  // Failed posts count too, so the retries at offset 1 meet faults 2, 3 and 4 in turn and the
  // fifth post goes through.
  FAccount->SetSegmentFault(2, status);
  FAccount->SetSegmentFault(3, drop);
  FAccount->SetSegmentFault(4, refuse);
  EXPECT_TRUE(Saved(Post(slot->uploadUrl, slot->fileId, "0", "a")));   // 1st
  EXPECT_FALSE(Saved(Post(slot->uploadUrl, slot->fileId, "1", "b")));  // 2nd: 503
  EXPECT_EQ(Post(slot->uploadUrl, slot->fileId, "1", "bc"), "no reply");  // 3rd: dropped
  EXPECT_FALSE(Saved(Post(slot->uploadUrl, slot->fileId, "1", "b")));  // 4th: refused
  EXPECT_TRUE(Saved(Post(slot->uploadUrl, slot->fileId, "1", "bcd")));
  EXPECT_EQ(FAccount->UploadReceived(slot->fileId), 4);
  EXPECT_EQ(FAccount->SegmentPosts(), 5);
  // Only the first and fifth posts were saved: 1 + 3 bytes make up the 4 announced.
  EXPECT_EQ(FAccount->SegmentsSaved(), 2);
}

TEST_F(StandInUploadTest, AGzipReplyIsCompressedOnce) {
  FSoap.SetGzip(true);
  httplib::Client http(FSoap.BaseURL());
  // Keeps the client from unpacking the body, so the reply stays as it was sent.
  http.set_decompress(false);
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<S:Body><ns2:getFreeSpace xmlns:ns2=\"" + std::string(fakeservice::kServiceNs) + "\"><arg0>ann@example.org</arg0>"
      "<arg1>x</arg1></ns2:getFreeSpace></S:Body></S:Envelope>";
  httplib::Headers headers = {{"SOAPAction", "\"\""}, {"Accept-Encoding", "gzip"}};
  auto res = http.Post("/jax3/DesktopApp", headers, envelope, "text/xml; charset=utf-8");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
}

}  // namespace
