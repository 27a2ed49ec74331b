// IFolderMonitor: the file-system monitor of one synchronised folder. It
// reports the changes below the folder to the folder's event handler, which
// drops the events the program caused itself and queues the others.
//
// Made by the interface controller for a folder (the model services'
// CreateFolderMonitor); the folder holds it while it is not paused.
//
// Threading: Start and Stop are called by the folder's owner threads, one at
// a time; the reports come on the monitor's own thread.
#pragma once

class IFolderMonitor {
 public:
  virtual ~IFolderMonitor() = default;
  virtual void Start() = 0;
  // Stops reporting; may block until the monitor's thread has ended.
  virtual void Stop() = 0;
};
