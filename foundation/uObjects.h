// Accessors of the run-long objects and the stop check.
//
// The run-long objects live in one runtime context: start-up (or a test)
// installs them, termination frees them, and from then on their accessors
// raise the silent TExitException, so a thread that still runs unwinds
// without a report.
//
// Threading: accessors read their slot without a lock; slots change only at
// start-up and termination, after the workers that use them have stopped.
#pragma once

#include <memory>

class TDesktop;

// The application state; raises TExitException when there is none.
TDesktop& Desktop();
// The application state or null, without raising.
TDesktop* DesktopOrNull();
void SetGlobalDesktop(std::unique_ptr<TDesktop> desktop);
// Frees the application state (the slot is emptied before the object goes).
void FreeGlobalDesktop();

// The account counts as unjoined when there is no application state, it is
// stopping, or nobody is signed in. Raises TUnjoinException when asked.
bool CheckUnjoin(bool RaiseException);

// True when the program is stopping; with CheckAccount also when the account
// is unjoined. Raises TExitException (or TUnjoinException) when asked.
bool CheckStopProcess(bool RaiseException = true, bool CheckAccount = true);
