// What becomes of a change once its queue has it: the deletion queue checks
// a queued deletion again right before it is sent and keeps what the service
// got since; the move queue settles a move the service refused. Called from
// the queues below the engine, through the engine's calls (sync/uEngineCalls.h).
#pragma once

#include <cstdint>
#include <functional>

// Tests only: called with the item's id and kind once the deletion queue
// has found a queued deletion kept, before the item comes back here.
void TEST_SetKeptDeletionHook(std::function<void(int64_t, bool)> hook);

// A folder deleted here goes to the deletion queue with what its check
// listed on the service. Right before the queue sends the deletion, the
// folder is listed again: when it got something since (moved in, written
// there, a new version of a file), the deletion is dropped (true) and the
// folder comes back here with that content, the rest deleted item by item.
// A file's deletion is dropped the same way when the service's file is
// another version than the one deleted here, or was moved: it comes down
// again. False: the deletion goes (also when no check is known or the
// service cannot tell).
bool KeepQueuedDeletion(int64_t id, bool isFile);
// The item's queued deletion is settled: its check is no longer needed.
void ForgetDeletionCheck(int64_t id, bool isFile);
// A file's queued deletion was sent: a version another computer wrote after
// its check, which went to the recycle bin with it, is restored there and
// comes down here.
void RestoreVersionTakenByDeletion(int64_t id, bool isFile);
// A folder's deletion went out after its last check: what another computer
// put in it between the two went to the recycle bin with it. The folder is
// restored there (true), and comes back here with that when `bringBack`;
// otherwise the caller takes it as it stands on the service.
bool RestoreFolderTakenByDeletion(int64_t id, bool bringBack);
// A queued move the service refused because the target folder is gone
// there (the web deleted it, its history not applied here yet), or lies
// inside the moved folder there (the web moved it in): the item is still
// where the service holds it, so here it goes back there too, with what it
// holds and any edit not sent yet (true); the folder's deletion, or move,
// then finds nothing of it in the way. An item that deletion already took
// here comes down again. False: the target is there and elsewhere, or the
// service cannot tell; the item is excluded as for any refusal.
bool KeepRefusedMove(int64_t id, bool isFile, int64_t target);
