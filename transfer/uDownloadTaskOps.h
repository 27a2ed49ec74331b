// The transfer engine's side of the transfer task: installs the transfer
// task hooks (TDownloadTaskHooks) and the model's StartDTask and DeleteDTask
// into the model services, and the maker of the file threads' transfers
// (SetFileTransferMaker). The sync engine's installer calls it, so every
// program or test that uses the engine gets them.
#pragma once

#include <cstdint>
#include <string>

struct TModelServices;

void InstallDTaskOps(TModelServices& s);

// At the start, before any transfer runs: the part files in the service
// folder of the synchronised folder at folderPath that no recorded range of
// a download task names go. A run ended by a kill left one, which the next
// run starts over under the name the file has then, or never looks for.
void RemoveStrayPartFiles(const std::string& folderPath);

// Files the synchronisation has finished sending since the start: a reader
// that notes the figure can tell later whether an upload ended since.
uint64_t SyncUploadsEnded();
