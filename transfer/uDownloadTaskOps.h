// The transfer engine's side of the transfer task: installs the transfer
// task hooks (TDownloadTaskHooks) and the model's StartDTask and DeleteDTask
// into the model services, and the maker of the file threads' transfers
// (SetFileTransferMaker). The sync engine's installer calls it, so every
// program or test that uses the engine gets them.
#pragma once

struct TModelServices;

void InstallDTaskOps(TModelServices& s);
