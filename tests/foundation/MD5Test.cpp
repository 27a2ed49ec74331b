/*
 * Checks MD5 hashing over a buffer, over a stream and through a counting stream that hashes the
 * bytes passing through it. The one-shot buffer hash is measured against published values first
 * and then serves as the reference for the other forms. The second half works on real files in the
 * fixture's home folder, where a buffered writer is watched through the file size on disk and a
 * hashing file stream is read in uneven pieces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/uCollectStream.h"
#include "foundation/uMD5.h"
#include "tests/support/RuntimeFixture.h"

namespace {

std::string Md5Upper(const std::string& s) { return MD5DigestToStr(MD5Buffer(s.data(), s.size())); }

// Gives -1 when the file cannot be examined, so 0 means that it exists but has received no bytes
// yet.
int64_t FileSizeOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Md5Vector {
  const char* input;
  const char* md5;
};

// The published test values of RFC 1321, upper-cased.
const Md5Vector kRfc1321[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

}  // namespace

TEST(MD5Test, Rfc1321VectorsThroughBufferStreamAndCounter) {
  for (const auto& v : kRfc1321) {
    SCOPED_TRACE(v.input);
    EXPECT_EQ(Md5Upper(v.input), v.md5);

    platform::TMemoryStream ms;
    ms.Write(v.input, static_cast<int64_t>(strlen(v.input)));
    TMD5Digest d{};
    // The write left the position at the end, so a match shows that the whole stream is hashed and
    // not just the rest after the position.
    MD5Stream(ms, d);
    EXPECT_EQ(MD5DigestToStr(d), v.md5);

    TMD5Counter counter(nullptr);
    counter.Write(v.input, static_cast<int64_t>(strlen(v.input)));
    if (strlen(v.input) > 0) {
      EXPECT_EQ(counter.MD5(), v.md5);
    }
  }
}

TEST(MD5Test, StreamDigestLeavesThePositionWhereItWas) {
  platform::TMemoryStream ms;
  ms.Write("hello world", 11);
  ms.Seek(4, platform::soBeginning);
  TMD5Digest d{};
  MD5Stream(ms, d);
  EXPECT_EQ(ms.Position(), 4);
  EXPECT_EQ(MD5DigestToStr(d), Md5Upper("hello world"));
}

TEST(MD5Test, CounterRehashesAfterSeekingBackAndGivesTheDigestSoFar) {
  platform::TMemoryStream ms;
  TMD5Counter counter(&ms);
  counter.Write("abc", 3);
  EXPECT_EQ(counter.MD5(), Md5Upper("abc"));
  // Asking for the digest does not end hashing.
  counter.Write("def", 3);
  EXPECT_EQ(counter.MD5(), Md5Upper("abcdef"));
  // Going back to 0 must drop the state built up for six bytes; otherwise the next write would
  // give the digest of abcdefabc.
  counter.Seek(0, platform::soBeginning);
  counter.Write("abc", 3);
  EXPECT_EQ(counter.MD5(), Md5Upper("abc"));
  // Seeking forward hashes the skipped bytes from the wrapped stream.
  counter.Seek(6, platform::soBeginning);
  EXPECT_EQ(counter.MD5(), Md5Upper("abcdef"));
}

TEST(MD5Test, WrappingAStreamAtPosition100HashesItsFirst100Bytes) {
  std::string data(300, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, so hashing from a
  // wrong offset cannot match by chance.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  platform::TMemoryStream ms;
  ms.Write(data.data(), 300);
  ms.Seek(100, platform::soBeginning);
  TMD5Counter counter(&ms);
  EXPECT_EQ(counter.HashedCount(), 100);
  EXPECT_EQ(ms.Position(), 100);
  EXPECT_EQ(counter.MD5(), Md5Upper(data.substr(0, 100)));
  char buf[50];
  counter.Read(buf, 50);
  EXPECT_EQ(counter.MD5(), Md5Upper(data.substr(0, 150)));
}

class MD5FileTest : public RuntimeFixture {};

TEST_F(MD5FileTest, MemoryFileStreamWritesOnlyWhenTheBufferWouldFill) {
  const std::string path = FHome.Str() + "/collect.bin";
  std::string chunk(100, 'x');
  {
    TMemoryFileStream s(path, platform::fmCreate, 65536);
    for (int i = 1; i <= 1000; ++i) {
      s.Write(chunk.data(), 100);
      const int64_t onDisk = FileSizeOnDisk(path);
      // 655 writes fit (65500 bytes); the 656th flushes them first.
      if (i <= 655) {
        ASSERT_EQ(onDisk, 0) << i;
      }
      if (i == 656) {
        ASSERT_EQ(onDisk, 65500);
      }
    }
    // The position includes buffered bytes: 65500 on disk plus 34500 in memory. The rest is
    // written when the stream goes out of scope, which is why the final size is checked after the
    // block.
    EXPECT_EQ(s.Seek(0, platform::soCurrent), 100000);
  }
  EXPECT_EQ(FileSizeOnDisk(path), 100000);
}

TEST_F(MD5FileTest, LargeWriteGoesStraightToTheFileAndBufferHasAFloor) {
  const std::string path = FHome.Str() + "/big.bin";
  TMemoryFileStream s(path, platform::fmCreate, 100);
  // The requested 100 is raised to 65536, so the write below has to exceed that to bypass the
  // buffer.
  EXPECT_EQ(s.BufSize(), 65536);
  std::vector<uint8_t> data(70000, 1);
  s.Write(data.data(), 70000);
  EXPECT_EQ(FileSizeOnDisk(path), 70000);
  EXPECT_EQ(s.Buffered(), 0);
}

TEST_F(MD5FileTest, LargeFileHashedInPiecesMatchesWholeDigest) {
  const std::string path = FHome.Str() + "/large.bin";
  // The extra 123 bytes leave a partial 64-byte block at the end, and the fixed seed makes the
  // data the same on each run.
  std::string data(5 * 1024 * 1024 + 123, '\0');
  std::mt19937 rng(42);
  for (auto& c : data) c = static_cast<char>(rng());
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // it is read back.
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  const std::string expected = Md5Upper(data);

  TMD5Digest d{};
  MD5File(path, d);
  EXPECT_EQ(MD5DigestToStr(d), expected);

  // Odd piece sizes cross every internal block boundary.
  TMD5FileStream fs(path, platform::fmOpenRead);
  std::vector<uint8_t> buf(7777);
  while (fs.Read(buf.data(), static_cast<int64_t>(buf.size())) > 0) {
  }
  EXPECT_EQ(fs.MD5(), expected);
  EXPECT_EQ(fs.HashedCount(), static_cast<int64_t>(data.size()));
}

TEST_F(MD5FileTest, MissingFileRaisesOnOpen) {
  TMD5Digest d{};
  EXPECT_THROW(MD5File(FHome.Str() + "/none", d), platform::EStreamError);
}
