// TAccountBuffer: the account's cut/copy buffer of remote items and the
// paste of it into a folder on a TPasteItemsThread.
//
// Threading: fill the buffer and call Paste on one thread (the main thread);
// the paste thread reads the buffer while it runs and empties it after a move.
// The buffer's folders are held by shared reference, so a listing that drops
// them from the folder list never leaves the buffer pointing at freed folders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "model/uMyDir.h"
#include "platform/Thread.h"

class TMyItem;

struct TBufferItem {
  int64_t id = 0;
  bool isFile = true;
};

class TAccountBuffer {
 public:
  TAccountBuffer() = default;
  ~TAccountBuffer();
  TAccountBuffer(const TAccountBuffer&) = delete;
  TAccountBuffer& operator=(const TAccountBuffer&) = delete;

  TMyList<TBufferItem> Items;  // owns its entries
  TMyDirPtr FromDir;           // the folder the items were taken from
  TMyDirPtr ToDir;             // the folder to paste into
  bool makeCopy = false;       // copy, otherwise move

  void Clear();
  // Appends an entry for the item; a failure is logged and passed on.
  void Add(const TMyItem& MyItem);
  // Pastes into FToDir on a TPasteItemsThread whose end handler is
  // FOnTerminate; a move into the folder the items came from does nothing.
  // True when a paste was started.
  bool Paste(const TMyDirPtr& FToDir, TThreadEndHandler FOnTerminate);
};

// Copies or moves the buffer's items into its ToDir on the service. Takes
// the buffer's entries when it is made and empties the buffer, after a move,
// on the main thread. Frees itself after its end handler has run.
class TPasteItemsThread : public platform::TThread {
 public:
  explicit TPasteItemsThread(TAccountBuffer& buffer);
  ~TPasteItemsThread() override;

  intptr_t sourceHandle = 0;  // window of the status messages; 0: the main window
  std::string resultText;    // empty on success
  int64_t FDirId = 0;        // the folder being handled: the target

 protected:
  void Execute() override;

 private:
  TAccountBuffer* FBuffer;  // touched on the main thread only
  std::vector<TBufferItem> FEntries;
  TMyDirPtr FToDir;
  bool FMakeCopy = false;
  TMyRefList<TMyItem> FMoveList;  // items to move
};
