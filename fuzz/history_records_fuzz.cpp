// The service's change history: a reply read and turned into history
// records. A record that names neither a file nor a folder is left out, and
// an operation number the program does not know never reads as another one.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "service/soap/uDesktopAppJax2Types.h"
#include "service/soap/uSoapTypes.h"
#include "service/uMyWebConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const std::string body(reinterpret_cast<const char*>(data), size);
  dirHistoryDTOArray reply;
  try {
    ParseSoapReply("getHistoryFromId", body, 200, &SoapTypeOf<dirHistoryDTOArray>(), &reply);
  } catch (const std::exception&) {
    return 0;
  }
  struct RWanted {
    int64_t Id, Item;
    bool IsFile;
    int Operation;
  };
  std::vector<RWanted> wanted;
  for (const auto& r : reply) {
    if (!r) continue;
    const bool file = r->fileId.value_or(0) > 0;
    if (!file && r->dirId.value_or(0) <= 0) continue;
    const int op = r->operation >= 0 && r->operation <= 0xFF ? r->operation : 0xFF;
    wanted.push_back({r->id, file ? *r->fileId : *r->dirId, file, op});
  }
  std::unique_ptr<TMyList<TSiteHistoryTask>> list = ResponseToMyHistory(reply);
  const size_t got = list ? static_cast<size_t>(list->Count()) : 0;
  fuzz::Check(got == wanted.size(), "records lost or made up");
  for (size_t i = 0; i < got; ++i) {
    const TSiteHistoryTask* t = list->GetItems(static_cast<int>(i));
    const RWanted& w = wanted[i];
    fuzz::Check(t->ID == w.Id && t->fileID == w.Item && t->IsFile == w.IsFile, "a record changed its item");
    fuzz::Check(static_cast<int>(t->Operation) == w.Operation, "an operation read as another");
  }
  return 0;
}
