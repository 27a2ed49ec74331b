// Installs what the account and the foundation ask of the program update,
// the usage statistics and the link decoding while the interface
// controller exists (the account's update and event hooks, the decoder of
// the service's link codes).
//
// Threading: main thread, with the interface controller's creation and end.
#pragma once

void InstallPeripheryServices(bool on);
