/*
 * Exercises the runtime's safety net: the stop check, the accessors to global objects, the thread
 * counters, the registry of live objects and the safe freeing helpers. They share one idea, that
 * code still running during shutdown gets a quiet exit exception or a plain answer instead of
 * touching something already freed. The fixture supplies a desktop, which tests put into a state
 * or remove before asking. Where failures are swallowed, the log lines are counted to show that
 * they were still recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Its destructor fails, as a damaged object's might.
struct TFailingDestructor {
  // Destructors are noexcept by default, and throwing from one would end the process before
  // SafeFreeAndNil could catch anything; noexcept(false) lets the exception out.
  ~TFailingDestructor() noexcept(false) { throw TMyException("destructor failed"); }
};

}  // namespace

// ---- the stop check ---------------------------------------------------------------

enum class TOutcome { False, True, Exit, Unjoin };

// One row of the matrix: the state to set up, the two arguments and the outcome. When hasDesktop
// is false, stopping and loggedIn are not applied.
struct TStopCase {
  const char* name;
  const char* what;
  bool hasDesktop, stopping, loggedIn;
  bool raise, checkAccount;
  TOutcome expected;
};

class StopCheck : public RuntimeFixture, public ::testing::WithParamInterface<TStopCase> {};

// Turns the return value and both exceptions into one outcome, so a row can expect any of them. A
// stop or a missing desktop counts whatever checkAccount says, while a missing login counts only
// when checkAccount is true. raise then decides between throwing and returning true.
TEST_P(StopCheck, Matrix) {
  const TStopCase& c = GetParam();
  if (c.hasDesktop) {
    Desktop().SetLoggedIn(c.loggedIn);
    Desktop().stopProcess = c.stopping;
  } else {
    FreeGlobalDesktop();
  }
  TOutcome got;
  // Handlers are tried in order, so the unjoin handler stands first to keep that outcome apart
  // from a plain exit.
  try {
    got = CheckStopProcess(c.raise, c.checkAccount) ? TOutcome::True : TOutcome::False;
  } catch (const TUnjoinException&) {
    got = TOutcome::Unjoin;
  } catch (const TExitException&) {
    got = TOutcome::Exit;
  }
  EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << c.what;
}

// The lambda makes the name field part of the test name, so names must be unique and free of
// blanks and punctuation; the readable text goes in what.
INSTANTIATE_TEST_SUITE_P(
    AllStates, StopCheck,
    ::testing::Values(
        TStopCase{"SignedInRunning", "running and signed in never stops", true, false, true, true, true, TOutcome::False},
        TStopCase{"NotSignedInNoRaise", "not signed in, no raise, account checked: true", true, false, false, false, true, TOutcome::True},
        TStopCase{"NotSignedInRaise", "not signed in, raise, account checked: unjoin", true, false, false, true, true, TOutcome::Unjoin},
        TStopCase{"NotSignedInAccountUnchecked", "not signed in, raise, account not checked: false", true, false, false, true, false, TOutcome::False},
        TStopCase{"StoppingRaise", "stopping, raise: exit", true, true, true, true, true, TOutcome::Exit},
        TStopCase{"StoppingAccountUnchecked", "stopping, raise, account not checked: exit", true, true, false, true, false, TOutcome::Exit},
        TStopCase{"StoppingNoRaise", "stopping, no raise: true", true, true, true, false, false, TOutcome::True},
        TStopCase{"NoStateRaise", "no application state counts as stopping", false, false, false, true, false, TOutcome::Exit},
        TStopCase{"NoStateNoRaise", "no application state, no raise: true", false, false, false, false, true, TOutcome::True}),
    [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.name); });

// The argument matters only when not logged in, where it chooses between throwing and returning
// true.
TEST_F(RuntimeFixture, CheckUnjoinRaisesOnlyWhenAsked) {
  Desktop().SetLoggedIn(true);
  EXPECT_FALSE(CheckUnjoin(true));
  Desktop().SetLoggedIn(false);
  EXPECT_TRUE(CheckUnjoin(false));
  EXPECT_THROW(CheckUnjoin(true), TUnjoinException);
}

// ---- accessors and the runtime context ------------------------------------------------

TEST_F(RuntimeFixture, AccessorsRaiseTheSilentExitOnceTheirObjectIsGone) {
  EXPECT_NO_THROW(Desktop());
  EXPECT_THROW(Options(), TExitException);  // never installed in this run
  EXPECT_THROW(Account(), TExitException);
  EXPECT_THROW(Sync(), TExitException);

  // Registered before the shutdown, so that the failed lookup further down shows the registry is
  // gone and not that the object was never in it.
  RegObject(this);
  RuntimeTerminate();
  EXPECT_THROW(Desktop(), TExitException);
  // Asks for the desktop without raising, for callers that must cope with its absence.
  EXPECT_EQ(DesktopOrNull(), nullptr);
  // The registry went with the rest: nothing counts as alive any more.
  EXPECT_FALSE(CheckObject(this));
  EXPECT_TRUE(CheckStopProcess(false, false));
}

// The size and the name at index 10 guard the table's order, so adding a counter means updating
// them here. Find must return the address of the object's own field, not of a copy, so that
// changes through the pointer reach the counter.
TEST(ThreadCounters, TableListsEveryKindInOrderStartingAtZero) {
  const auto& entries = TThreadCount::Entries();
  ASSERT_EQ(entries.size(), 101u);
  EXPECT_STREQ(entries.front().Name, "MoveSFolder");
  EXPECT_STREQ(entries[10].Name, "FinishProcesses");
  EXPECT_STREQ(entries.back().Name, "CheckProxyThread");
  TThreadCount fresh;
  for (const auto& [name, value] : fresh.Snapshot()) EXPECT_EQ(value, 0) << name;
  ASSERT_NE(fresh.Find("RecycleDelete"), nullptr);
  EXPECT_EQ(fresh.Find("RecycleDelete"), &fresh.RecycleDelete);
  EXPECT_EQ(fresh.Find("NoSuchKind"), nullptr);
}

// ---- object registry --------------------------------------------------------------

TEST_F(RuntimeFixture, RegistryAnswersForRegisteredObjectsAndLogsMisses) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  // Only the addresses matter to the registry; the values are never read.
  int a = 0, b = 0;
  RegObject(&a);
  RegObject(&a);  // twice keeps one entry: one UnRegObject removes it
  RegObject(&b);
  EXPECT_TRUE(CheckObject(&a));
  EXPECT_NO_THROW(AssertObject(&a));

  UnRegObject(&a);
  EXPECT_FALSE(CheckObject(&a));
  EXPECT_THROW(AssertObject(&a), ECheckObject);
  EXPECT_TRUE(CheckObject(&b));

  // One line per failed check (the assert's own check included).
  EXPECT_EQ(CountLinesWith(LogLines(), "|||CheckObject|||ECheckObject|||"), 2u);
}

TEST_F(RuntimeFixture, ObjectRegisteredWeaklyIsDeadOnceFreedEvenIfItsAddressComesBack) {
  TCheckObjectListEx registry;
  auto obj = std::make_shared<int>(1);
  const void* address = obj.get();
  // The converted pointer is a temporary that shares ownership with obj and is gone after the
  // call. If the registry kept it as an owner, the reset below would not free the object and the
  // last check would fail.
  registry.RegObject(std::shared_ptr<const void>(obj));
  EXPECT_TRUE(registry.CheckObject(address));
  obj.reset();
  // Whatever lives at that address now is not the registered object.
  EXPECT_FALSE(registry.CheckObject(address));
}

// ---- safe freeing ---------------------------------------------------------------------

TEST_F(RuntimeFixture, SafeFreeAndNilEmptiesFirstAndSwallowsDestructorFailures) {
  OpenLog();
  Desktop().SetLoggedIn(true);
  std::unique_ptr<int> none;
  SafeFreeAndNil(none);  // allowed, silent

  std::unique_ptr<TFailingDestructor> bad(new TFailingDestructor);
  EXPECT_NO_THROW(SafeFreeAndNil(bad));
  EXPECT_EQ(bad, nullptr);

  TFailingDestructor* raw = new TFailingDestructor;
  EXPECT_NO_THROW(SafeFreeAndNil(raw));
  EXPECT_EQ(raw, nullptr);

  auto intf = std::make_shared<int>(1);
  // Shows that the object was really destroyed; an empty intf alone would not prove that.
  std::weak_ptr<int> watch = intf;
  SafeFreeAndNilIntf(intf);
  EXPECT_EQ(intf, nullptr);
  EXPECT_TRUE(watch.expired());

  // One line each for the smart and the raw pointer whose destructors threw; the null pointer and
  // the shared one add none.
  EXPECT_EQ(CountLinesWith(LogLines(), "|||SafeFreeAndNil []|||TMyException|||destructor failed"), 2u);
}
