// Every operation of the interface through the stand-in: the request must be
// well-formed for the operation (the stand-in checks it against its own
// description, and checks every value against its sample), and the sample
// reply must come back with every field and entry in place.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "service/uHTTPRIOEx.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/service/SoapSamples.h"

namespace {

class SoapRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FService.Start();
    FRio = std::make_shared<THTTPRIOEx>();
    FRio->URL = FService.SoapURL();
  }
  void ExpectNoWireErrors() {
    for (const std::string& e : FService.Errors()) ADD_FAILURE() << "stand-in: " << e;
  }

  fakeservice::TFakeService FService;
  std::shared_ptr<THTTPRIOEx> FRio;
};

#define RT_S1(a) Sample<SoapT_##a>()
#define RT_S2(a, ...) RT_S1(a), RT_S1(__VA_ARGS__)
#define RT_S3(a, ...) RT_S1(a), RT_S2(__VA_ARGS__)
#define RT_S4(a, ...) RT_S1(a), RT_S3(__VA_ARGS__)
#define RT_S5(a, ...) RT_S1(a), RT_S4(__VA_ARGS__)
#define RT_S6(a, ...) RT_S1(a), RT_S5(__VA_ARGS__)
#define RT_S7(a, ...) RT_S1(a), RT_S6(__VA_ARGS__)
#define RT_S8(a, ...) RT_S1(a), RT_S7(__VA_ARGS__)
#define RT_S9(a, ...) RT_S1(a), RT_S8(__VA_ARGS__)
#define RT_S10(a, ...) RT_S1(a), RT_S9(__VA_ARGS__)
#define RT_SAMPLES(...)                                                                        \
  __VA_OPT__(BRELVO_SOAP_NTH(__VA_ARGS__, RT_S10, RT_S9, RT_S8, RT_S7, RT_S6, RT_S5, RT_S4,   \
                             RT_S3, RT_S2, RT_S1)(__VA_ARGS__))

// `TResultCheck{name}, call` checks the call's result against the samples;
// for an operation without result the built-in comma applies and nothing is
// checked. One template per result type, not one per operation.
struct TResultCheck {
  const char* Name;
};
template <class R>
void operator,(TResultCheck check, const R& result) {
  ExpectSample(result, check.Name);
}

// One small function per operation keeps the optimiser's work linear.
#define RT_CALL(name, result, params)                                 \
  void Call_##name(DesktopAppJax2& web) {                             \
    try {                                                             \
      TResultCheck{#name}, web.name(RT_SAMPLES params);               \
    } catch (const std::exception& e) {                               \
      ADD_FAILURE() << #name << ": " << e.what();                     \
    }                                                                 \
  }
BRELVO_DESKTOPAPPJAX2_OPERATIONS(RT_CALL)
#undef RT_CALL

void CallEveryOperation(DesktopAppJax2& web, std::set<std::string>& called) {
#define RT_CALL(name, result, params) \
  called.insert(#name);               \
  Call_##name(web);
  BRELVO_DESKTOPAPPJAX2_OPERATIONS(RT_CALL)
#undef RT_CALL
}

TEST_F(SoapRoundTripTest, EveryOperationCarriesItsArgumentsAndReadsItsSampleReply) {
  FService.SetCheckSamples(true);
  std::set<std::string> called;
  CallEveryOperation(*FRio, called);
  ExpectNoWireErrors();

  // The client's table and the stand-in's name the same 149 operations.
  EXPECT_EQ(called.size(), 149u);
  EXPECT_EQ(DesktopAppJax2OperationCount, 149u);
  std::set<std::string> standIn;
  for (const auto& op : fakeservice::Operations()) standIn.insert(op.name);
  EXPECT_EQ(called, standIn);
  EXPECT_EQ(FService.Received().size(), 149u);
}

TEST_F(SoapRoundTripTest, OperationsWithoutResultAcceptBothFormsOfTheEmptyReply) {
  // An empty body (the service's usual answer) and an empty reply element.
  FService.SetEmptyVoidReplies(true);
  EXPECT_NO_THROW(FRio->deleteFile("l", "p", 7));
  FService.SetEmptyVoidReplies(false);
  EXPECT_NO_THROW(FRio->deleteFile("l", "p", 7));
  ExpectNoWireErrors();
}

}  // namespace
