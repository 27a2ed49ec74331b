// The service's SOAP replies: any bytes read as the reply of an operation
// give its result or one of the reader's own failures, never a crash. The
// first byte picks the operation.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "service/soap/uDesktopAppJax2Types.h"
#include "service/soap/uSoapTypes.h"

namespace {

template <class T>
void Read(const char* operation, const std::string& body) {
  T result{};
  ParseSoapReply(operation, body, 200, &SoapTypeOf<T>(), &result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 1) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 9) {
      case 0: Read<std::unique_ptr<accountItem>>("getRoot", body); break;
      case 1: Read<accountItemArray>("getItems", body); break;
      case 2: Read<dirHistoryDTOArray>("getHistoryFromId", body); break;
      case 3: Read<dirHistoryDTOArrayArray>("getHistoriesFromId", body); break;
      case 4: Read<std::string>("decodeId", body); break;
      case 5: Read<int64_t>("getFreeSpace", body); break;
      case 6: Read<std::unique_ptr<accountInfo>>("getAccountInfo", body); break;
      case 7: Read<stringArray>("checkSettings", body); break;
      default: ParseSoapReply("deleteItem", body, 500, nullptr, nullptr); break;
    }
  } catch (const std::exception&) {
    // A fault or a damaged reply: the callers handle these.
  }
  return 0;
}
