/*
 * Turns the worker counters into rows and a running total for display; a failure midway returns
 * the part already read instead of throwing.
 */
#include "controllers/uThreadStatController.h"

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"

RThreadStatTable ReadThreadStat() {
  RThreadStatTable table;
  try {
    const std::vector<RThreadStat> stat = TMyProc::GetThreadStat(0);
    for (auto it = stat.rbegin(); it != stat.rend(); ++it) {
      table.Rows.emplace_back(it->ThreadName, it->Count);
      table.Total += it->Count;
    }
  } catch (...) {
    // What was read so far stays.
  }
  return table;
}
