#include "sync/uEngineStandIns.h"

TEngineStandIns& TEST_EngineStandIns() {
  static TEngineStandIns standIns;
  return standIns;
}

void TEST_ResetEngineStandIns() { TEST_EngineStandIns() = TEngineStandIns(); }
