// Installs what the controllers ask of the window layer (the busy overlay,
// the place of the last user event, handling window events while waiting)
// for the run, and removes it again.
//
// Threading: main thread, at start and at the end.
#pragma once

void InstallWindowServices(bool on);
