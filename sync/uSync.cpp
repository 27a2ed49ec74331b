#include "sync/uSync.h"

TSync::TSync() : Process(std::make_unique<TSyncProcess>()) {}

TSync::~TSync() = default;
