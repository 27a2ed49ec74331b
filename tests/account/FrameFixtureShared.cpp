// The frame tests' fixture, shared with these tests.
#include "tests/frame/FrameFixture.cpp"  // NOLINT(bugprone-suspicious-include)
