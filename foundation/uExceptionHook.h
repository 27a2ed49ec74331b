// Capture of the call stack that every program exception carries.
//
// The stack is taken when an exception object is constructed (at its throw
// site) and rendered as return addresses in eight upper-case hexadecimal
// digits, separated by single blanks. Thread-safe.
#pragma once

#include <string>
#include <vector>

using TStackInfo = std::vector<void*>;

// Up to 128 return addresses of the calling thread, without the frames of the
// capture itself and of the exception machinery.
TStackInfo CaptureStack();

std::string StackToText(const TStackInfo& stack);
