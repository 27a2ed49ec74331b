// TSyncQueue: the local event queue as the folders see it, a stateless
// facade over the table of queued local events ("SyncQueue" in
// "sync_queue.db"). Every instance addresses the same table, which holds the
// events of all synchronised folders. The event-queue worker grows it.
//
// Threading: safe from any thread (the database object serialises).
#pragma once

class TSyncQueueTask;

class TSyncQueue {
 public:
  // Appends the event as a new row at the end of the queue; an event of the
  // service side (sqsSite) is refused. False when not stored (a failure is
  // logged). The caller keeps the object; its Id is not read back.
  bool SaveTask(const TSyncQueueTask& ASyncQueueTask);
};
