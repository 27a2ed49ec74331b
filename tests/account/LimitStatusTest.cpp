#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/account/AccountFixture.h"
#include "tests/support/RuntimeFixture.h"

using fakeservice::kDefaultLogin;
using fakeservice::kDefaultPassword;

namespace {

// One row: the three flags to set, the limits to ask about, whether to raise, and the expected
// outcome. Result is not compared when Raises names a class.
struct TCheckCase {
  const char* Says;
  bool Size, Files, Folders;
  TLimitStatusTypeSet Asked;
  bool Raise;
  bool Result;
  const char* Raises;  // class name, or empty
};

class LimitStatusCheckTest : public ::testing::TestWithParam<TCheckCase> {};

TEST_P(LimitStatusCheckTest, ChecksTheAskedLimitsInOrder) {
  const TCheckCase& c = GetParam();
  SCOPED_TRACE(c.Says);
  TLimitStatus status(nullptr);
  status.OverSizeLimit = c.Size;
  status.OverFileCountLimit = c.Files;
  status.OverFolderCountLimit = c.Folders;
  std::string raised;
  // Starting from the opposite of the expected value means the comparison can pass only if
  // CheckStatus really returned.
  bool result = !c.Result;
  try {
    result = status.CheckStatus(c.Asked, c.Raise, 0);
  } catch (const Exception& e) {
    raised = e.ClassName();
  }
  EXPECT_EQ(raised, c.Raises);
  if (!*c.Raises) {
    EXPECT_EQ(result, c.Result);
  }
}

// The flags stand in the order size, files, folders. In "files before folders" both counts are
// over and the set names the folder first, yet the files exception is expected: the order belongs
// to the check, not to the set.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitStatusCheckTest,
    ::testing::Values(
        TCheckCase{"no limit reached", false, false, false, {}, true, true, ""},
        TCheckCase{"the empty set asks all three", false, false, true, {}, false, false, ""},
        TCheckCase{"free space is checked first", true, false, true, {}, true, false, "TAccountFreeSpaceException"},
        TCheckCase{"a file check ignores the space", true, false, false, {lstFileAdd}, false, true, ""},
        TCheckCase{"a file check sees the file count", false, true, false, {lstFileAdd}, false, false, ""},
        TCheckCase{"files before folders", false, true, true, {lstFolderAdd, lstFileAdd}, true, false,
                   "TFilesLimitException"},
        TCheckCase{"a new folder over the folder count", false, false, true, {lstFolderAdd, lstFreeSpace}, true,
                   false, "TFoldersLimitException"}));

TEST(LimitStatusFolders, SlotsAreReusedAndCheckedOnlyForFiles) {
  TLimitStatus status(nullptr);
  status.AddOverInFolderLimit(10);
  // Adding the same folder twice must leave one entry, hence {10, 20} and not {10, 10, 20}.
  status.AddOverInFolderLimit(10);
  status.AddOverInFolderLimit(20);
  EXPECT_EQ(status.TEST_FolderSlots(), (std::vector<int64_t>{10, 20}));
  EXPECT_FALSE(status.CheckStatus(20, {lstFileAdd}, false));
  // The empty set asks for everything, the file check included, so folder 20 is refused here but
  // passes when only lstFolderAdd is asked.
  EXPECT_FALSE(status.CheckStatus(20, {}, false));
  EXPECT_TRUE(status.CheckStatus(20, {lstFolderAdd}, false));
  EXPECT_TRUE(status.CheckStatus(30, {lstFileAdd}, false));
  EXPECT_THROW(status.CheckStatus(10, {lstFileAdd}, true), TFilesLimitException);

  status.RemoveOverInFolderLimit(10);
  EXPECT_TRUE(status.CheckStatus(10, {lstFileAdd}, true));
  // Removing 10 frees the first slot and 30 takes it, giving {30, 20}; appending would have given
  // {20, 30}.
  status.AddOverInFolderLimit(30);
  EXPECT_EQ(status.TEST_FolderSlots(), (std::vector<int64_t>{30, 20}));
  status.Reset();
  EXPECT_TRUE(status.TEST_FolderSlots().empty());
}

// ---- free space

class FreeSpaceTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
    AccountServices().PostMessage = [this](intptr_t h, uint32_t msg, intptr_t, intptr_t) {
      if (h == 9 && msg == MSG_FILL_SPACE_BAR) ++FSpaceBar;
      return true;
    };
    auto test = std::make_unique<TTestData>();
    test->useTest = true;
    // The raw pointer is taken before ownership moves to SetTestData. It lets a test change values
    // later and is valid until TearDown installs null.
    FTest = test.get();
    SetTestData(std::move(test));
  }
  void TearDown() override {
    // The installed PostMessage captures this fixture and must go before it does.
    ResetAccountServices();
    SetTestData(nullptr);
    RuntimeFixture::TearDown();
  }
  TTestData* FTest = nullptr;  // the installed test data
  std::atomic<int> FSpaceBar{0};
};

TEST_F(FreeSpaceTest, TheLowSpaceLimitAndTheSpaceBar) {
  // The rows build on each other and cannot be reordered: Posts is a running total, and the row
  // with -1 expects the value stored by the row before it.
  struct {
    int64_t FreeSpace;
    bool Updated;
    bool OverSize;
    int64_t Stored;
    int Posts;
  } cases[] = {
      {LowFreeSpaceLimit, true, false, LowFreeSpaceLimit, 1},       // exactly the limit is room
      {LowFreeSpaceLimit - 1, true, true, LowFreeSpaceLimit - 1, 2},  // one byte less is not
      {LowFreeSpaceLimit - 1, true, true, LowFreeSpaceLimit - 1, 2},  // the same value posts nothing
      {-1, false, true, LowFreeSpaceLimit - 1, 2},                    // no value changes nothing
      {-5, true, true, 0, 2},  // a negative value reads 0 and posts nothing
  };
  TAccount& a = Account();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FreeSpace);
    FTest->accountFreeSpace = c.FreeSpace;
    EXPECT_EQ(a.UpdateFreeSpace(9, false), c.Updated);
    EXPECT_EQ(a.LimitStatus->OverSizeLimit.load(), c.OverSize);
    EXPECT_EQ(a.FreeSpace.load(), c.Stored);
    EXPECT_EQ(FSpaceBar.load(), c.Posts);
  }
}

// A sleeper that records how long each kind of wait (by its step) slept,
// and what the check thread (50 ms steps) had slept when each refresh (200 ms
// steps, 10 s each) began.
class TRecordingSleeper : public platform::ISleeper {
 public:
  // Returns at once instead of sleeping, so minutes of waiting pass in moments and only the totals
  // tell the time.
  void SleepMs(int64_t ms) override {
    std::lock_guard<std::mutex> g(FLock);
    // A refresh is 50 steps of 200 ms, so the total is a multiple of 10000 only before the first
    // step of a refresh: at 0, 10000, 20000 and so on. The test must come before the addition.
    if (ms == 200 && FTotal[200] % 10000 == 0) FRefreshStarts.push_back(FTotal[50]);
    FTotal[ms] += ms;
  }
  int64_t Total(int64_t step) {
    std::lock_guard<std::mutex> g(FLock);
    return FTotal[step];
  }
  size_t Refreshes() {
    std::lock_guard<std::mutex> g(FLock);
    return FRefreshStarts.size();
  }

 private:
  std::mutex FLock;
  std::map<int64_t, int64_t> FTotal;
  std::vector<int64_t> FRefreshStarts;
};

TEST_F(FreeSpaceTest, TheCheckThreadRefreshesOnceAMinuteWhileOutOfSpace) {
  auto sleeper = std::make_shared<TRecordingSleeper>();
  platform::SetSleeper(sleeper);
  Desktop().SetLoggedIn(true);
  FTest->accountFreeSpace = 1000;  // stays too little: every pass asks again
  Account().LimitStatus->OverSizeLimit = true;
  TLimitStatus::StartCheckLimitStatusThread();
  // The main queue is pumped while waiting, so that work the threads hand to the main thread can
  // run.
  EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return sleeper->Refreshes() >= 3; }, 20000));
  Desktop().stopProcess = true;
  // Both threads must have ended before the sleeper is replaced and the totals are read; otherwise
  // the numbers could still change.
  EXPECT_TRUE(platform::ProcessMainQueueUntil(
      [] { return ThreadCount().GetAccountFreeSpace.load() == 0 && TCheckLimitStatusThread::Alive.load() == 0; },
      20000));
  platform::SetSleeper(nullptr);

  // The bound counts whole passes plus the immediate first refresh: three refreshes need at least
  // 120000 ms of check sleep, as 120000 / 60000 + 1 = 3.
  const int64_t checkSlept = sleeper->Total(50);
  const auto n = static_cast<int64_t>(sleeper->Refreshes());
  // The check thread sleeps 60 s a pass and starts at most one refresh a
  // pass, the first one at once; each refresh waits 10 s before it asks.
  EXPECT_LE(n, checkSlept / 60000 + 1);
  // At most, not exactly, because stopProcess may cut the last refresh short.
  EXPECT_LE(sleeper->Total(200), n * 10000);
  EXPECT_TRUE(Account().LimitStatus->OverSizeLimit);
  // The stored 1000 shows that a refresh really delivered the test value.
  EXPECT_EQ(Account().FreeSpace.load(), 1000);
}

// ---- limits met by the service client

using ServiceLimitsTest = AccountFixture;

TEST_F(ServiceLimitsTest, LimitsTheServiceReportsRefuseFurtherWork) {
  ASSERT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "");
  Desktop().SetLoggedIn(true);
  const int64_t folder = FStand->AddFolder(FStand->RootId(), "Full");
  IMyWeb web = CommonMyWeb();

  // This fault concerns one directory: the account-wide check still passes, and only a check that
  // names the folder throws.
  FSoap.SetFault("simpleUploadStart", "Files limit exceeded in the directory");
  EXPECT_THROW(web->simpleUploadStart(folder, "a.txt", 5), TFilesLimitException);
  TLimitStatus& status = *Account().LimitStatus;
  EXPECT_TRUE(status.CheckStatus({lstFileAdd, lstFreeSpace}, true));
  EXPECT_THROW(status.CheckStatus(folder, {lstFileAdd}, true), TFilesLimitException);

  // The exception class is the same as before, but this limit covers the whole account, so the
  // check without a folder now throws too.
  FSoap.SetFault("simpleUploadStart", "User maximum files count exceeded");
  EXPECT_THROW(web->simpleUploadStart(FStand->RootId(), "b.txt", 5), TFilesLimitException);
  EXPECT_THROW(status.CheckStatus({lstFileAdd, lstFreeSpace}, true), TFilesLimitException);

  FSoap.SetFault("simpleUploadStart", "Specified folder doesn't have enough free space");
  EXPECT_THROW(web->simpleUploadStart(FStand->RootId(), "c.txt", 5), TAccountFreeSpaceException);
  // The file count is still over from the previous step; the space exception wins because space is
  // checked first.
  EXPECT_THROW(status.CheckStatus({lstFileAdd, lstFreeSpace}, true), TAccountFreeSpaceException);

  FSoap.SetFault("createNewFolder", "Max folders count reached");
  EXPECT_THROW(web->createNewFolder(FStand->RootId(), "New"), TFoldersLimitException);
  // Asking for lstFolderAdd alone leaves out the space and file limits that are still set, so the
  // exception can only come from the folder count.
  EXPECT_THROW(status.CheckStatus({lstFolderAdd}, true), TFoldersLimitException);

  status.Reset();
  // The empty set with raising on would throw for any of the three account-wide limits left over,
  // which proves that Reset cleared them all.
  EXPECT_TRUE(status.CheckStatus({}, true));
}

}  // namespace
