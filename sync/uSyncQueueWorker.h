// What the event-queue worker and the local change appliers share about
// local files.
#pragma once

#include <cstdint>
#include <string>

// A file that cannot be opened, or that is still being written: its last
// change is more recent than the quiet period. Such a file is left for a
// later pass. False for a missing file.
bool IsLocalFileBusy(const std::string& path);
// The quiet period in milliseconds (1000 by default; 0 turns the check of
// the time off).
void SetLocalFileQuietPeriod(int64_t ms);
