// The thread statistics window's figures: every worker kind with live
// instances, in the reverse of the counters' fixed order, and their total.
//
// Threading: any thread (the counters are read without a lock).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RThreadStatTable {
  std::vector<std::pair<std::string, int32_t>> Rows;  // (kind, live instances)
  int64_t Total = 0;
  // "Total Threads: " and the total.
  std::string TotalText() const { return "Total Threads: " + std::to_string(Total); }
};

RThreadStatTable ReadThreadStat();
