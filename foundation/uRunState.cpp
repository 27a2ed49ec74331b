/*
 * Looks the state up through Runtime() on every call, keeping no pointer here.
 */
#include "foundation/uRunState.h"

#include "foundation/uObjects.h"

TRunState::TRunState() : FormatSettings(DefaultFormatSettings()) {}

TRunState::~TRunState() = default;

TRunState& RunState() { return Runtime().State.GetOrExit(); }
TRunState* RunStateOrNull() { return Runtime().State.Get(); }
