// TSpeedLimit: the bandwidth limit of one transfer process, shared by all of
// its segment threads. A token bucket: bytes may go out at Rate bytes per
// second on average, with a burst of at most a tenth of a second's worth
// (at least one 16 KiB piece), so that the rate holds over every window of a
// few seconds, whatever the number of threads.
//
// Time goes through the platform clock and sleeper, so tests run on
// simulated time.
//
// Threading: every method is safe from any thread; Take waits without the
// lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class TSpeedLimit {
 public:
  // Bytes per second; 0 or below: no limit.
  void SetRate(int64_t bytesPerSecond);
  int64_t Rate() const;
  // Waits until `bytes` may go out and books them. `stop` (optional) is
  // asked between waits; true ends the wait at once (nothing booked).
  // Answers false when stopped.
  bool Take(int64_t bytes, const std::function<bool()>& stop = {});

  // The limit of the uploads of a process kind (ptUpload, ptSync); other
  // kinds have none.
  static TSpeedLimit* ForProcess(int processType);
  // The limit of the downloads of a process kind (ptDownload, ptSync); other
  // kinds (program updates) have none. Shared by every running download
  // segment, so a new rate holds at once for the bytes still to come.
  static TSpeedLimit* ForDownload(int processType);

 private:
  mutable std::mutex FLock;
  int64_t FRate = 0;       // guarded by FLock
  double FTokens = 0;      // guarded by FLock; may go below 0 (debt)
  int64_t FLastMs = -1;    // guarded by FLock
};
