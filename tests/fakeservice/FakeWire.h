// The stand-in's own description of the service's SOAP wire: the operations
// and records, the checks that a request is well-formed for the operation it
// names, and the XML of replies and faults. It shares no code with the
// client's serialisers, so a fault on one side is not mirrored on the other.
//
// Sample values: a reply built from samples carries, for every field and
// result, the sample of its kind (every optional field present, every list
// with two entries); tests compare what the client read with the samples.
//
// Threading: plain functions over immutable tables; safe from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakeservice {

extern const char* const kEnvelopeNs;
extern const char* const kServiceNs;
extern const char* const kArrayNs;

// Samples of each kind, as the wire writes them.
extern const char* const kSampleString;        // string
constexpr int64_t kSampleInt64 = 9007199254740993LL;
constexpr int32_t kSampleInt32 = -2147483647 - 1;
constexpr bool kSampleBoolean = true;
constexpr float kSampleSingle = 1.5f;
// An xs:dateTime with an offset: 2026-12-14 11:23:32.250 UTC.
extern const char* const kSampleDateTime;
extern const char* const kSampleStatus;        // "ACCEPTED"
extern const std::vector<uint8_t> kSampleBytes;  // base64 "AAEC+v8="
constexpr int kSampleListLength = 2;

struct TOpSpec {
  const char* name;
  const char* params;  // kinds of arg0…argN, separated by blanks
  const char* result;  // kind of "return", empty when none
};
const TOpSpec* FindOperation(const std::string& name);
const std::vector<TOpSpec>& Operations();

// The ASCII letters of the text in lower case (logins, addresses, names).
std::string Lower(std::string text);

// A request that is not well-formed.
class TWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks a request envelope and returns the operation it names. With
// checkSamples every value must also equal the sample of its kind.
std::string CheckRequest(const std::string& body, bool checkSamples);

// The reply of an operation. returnXml is the inner XML of "return";
// withReturn false leaves "return" out (a void operation's reply element).
std::string ReplyEnvelope(const std::string& op, bool withReturn, const std::string& returnXml);
// The inner XML of "return" holding the sample of the operation's result.
std::string SampleReturnXml(const std::string& op);

// The service's fault record; empty texts are left out.
struct TFaultBean {
  int64_t code = 0;
  std::string exceptionClass;
  std::string message;
  std::string translateMessage;
  std::string details;
  std::string causes;
};
// A SOAP 1.1 fault; with a record it goes into the detail as "ApiException".
std::string FaultEnvelope(const std::string& faultCode, const std::string& faultString,
                          const TFaultBean* bean);

}  // namespace fakeservice
