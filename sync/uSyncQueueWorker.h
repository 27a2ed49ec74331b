// What the event-queue worker and the local change appliers share about
// local files.
#pragma once

#include <cstdint>
#include <string>

// A file that cannot be opened, or that is still being written: its last
// change is more recent than the quiet period. Its events, and the later
// events of its item and of what depends on it, are left for a later pass;
// the pass goes on with the rest. False for a missing file.
bool IsLocalFileBusy(const std::string& path);
// The quiet period in milliseconds (1000 by default; 0 turns the check of
// the time off).
void SetLocalFileQuietPeriod(int64_t ms);
// Makes every pass stop at the first event of the path and leave it and all
// after it for a later pass, so that a test keeps events waiting in the
// queue ("" lets passes run through).
void StopQueuePassesAt(const std::string& path);
