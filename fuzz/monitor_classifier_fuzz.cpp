// The file-system monitor's classifier: any record (path, flags, cookie) and
// the record after it give one consistent outcome: a dropped, rescan or
// root notice carries no action, and a rename pair needs a partner that
// shares a cookie.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "desktop/uMacFolderMonitor.h"
#include "fuzz/FuzzSupport.h"

namespace {

// "<flags 4><cookie 4><flags 4><cookie 4><path>\0<next path>"; no next
// record when the second path is missing.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 16) return 0;
  const std::string paths(reinterpret_cast<const char*>(data) + 16, size - 16);
  const size_t cut = paths.find('\0');
  RFSEvent e{paths.substr(0, cut), static_cast<int32_t>(Word(data)), 1, Word(data + 4)};
  RFSEvent next{cut == std::string::npos ? std::string() : paths.substr(cut + 1),
                static_cast<int32_t>(Word(data + 8)), 2, Word(data + 12)};
  const RMonitorClassification c =
      THandleMonitorEventsThread::ClassifyEvent(e, cut == std::string::npos ? nullptr : &next);
  (void)THandleMonitorEventsThread::EventFlagsToStr(e.eventFlags);
  const int notices = int(c.Dropped) + int(c.MustScan) + int(c.RootChanged);
  fuzz::Check(notices <= 1, "more than one of dropped, rescan and root changed");
  if (notices) fuzz::Check(c.Actions == 0 && !c.FirstOfPair, "a notice with actions");
  constexpr TActionSet known = ActionBit(shtaAdded) | ActionBit(shtaDeleted) | ActionBit(shtaRenamedOld) |
                               ActionBit(shtaRenamedNew) | ActionBit(shtaUpdated);
  fuzz::Check((c.Actions & ~known) == 0, "an action no record asks for");
  if (c.FirstOfPair)
    fuzz::Check(cut != std::string::npos && e.eventCookie != 0 && e.eventCookie == next.eventCookie,
                "a rename pair without its partner");
  fuzz::Check(!c.PairAcrossFolders || c.FirstOfPair, "across folders but no pair");
  return 0;
}
