/*
 * Spreads bytes over time with a token balance that may go into debt. Take books under FLock and
 * sleeps outside it, so threads calling together see the earlier bookings and wait longer in turn.
 */
#include "transfer/uSpeedLimit.h"

#include <algorithm>

#include "records/uMyObjects.h"
#include "platform/Clock.h"

void TSpeedLimit::SetRate(int64_t bytesPerSecond) {
  std::lock_guard<std::mutex> g(FLock);
  const int64_t rate = std::max<int64_t>(0, bytesPerSecond);
  // An unchanged rate keeps the balance, since a reset would grant a new full burst.
  if (rate == FRate) return;
  FRate = rate;
  FTokens = 0;
  FLastMs = -1;
}

int64_t TSpeedLimit::Rate() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRate;
}

bool TSpeedLimit::Take(int64_t bytes, const std::function<bool()>& stop) {
  int64_t waitMs = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (FRate <= 0 || bytes <= 0) return true;
    const int64_t now = platform::Clock().SteadyMs();
    const double burst = std::max<double>(16384.0, FRate / 10.0);
    if (FLastMs < 0) {
      FTokens = burst;
    } else {
      FTokens = std::min(burst, FTokens + (now - FLastMs) * FRate / 1000.0);
    }
    FLastMs = now;
    // The bytes are booked at once; a debt is waited off before they go.
    FTokens -= static_cast<double>(bytes);
    // At 100000 bytes per second the burst is 16384. A first Take of 16384 leaves 0 and does not
    // wait; a second at the same moment leaves -16384 and waits 164 ms, in steps of 50, 50, 50 and
    // 14.
    if (FTokens < 0) waitMs = static_cast<int64_t>(-FTokens * 1000.0 / FRate + 0.999);
  }
  while (waitMs > 0) {
    if (stop && stop()) return false;
    const int64_t step = std::min<int64_t>(waitMs, 50);
    platform::Sleeper().SleepMs(step);
    waitMs -= step;
  }
  return true;
}

TSpeedLimit* TSpeedLimit::ForProcess(int processType) {
  static TSpeedLimit upload, sync;
  if (processType == ptUpload) return &upload;
  if (processType == ptSync) return &sync;
  return nullptr;
}

TSpeedLimit* TSpeedLimit::ForDownload(int processType) {
  // This sync object is not the one in ForProcess, so sync uploads and downloads have separate
  // balances.
  static TSpeedLimit download, sync;
  if (processType == ptDownload) return &download;
  if (processType == ptSync) return &sync;
  return nullptr;
}
