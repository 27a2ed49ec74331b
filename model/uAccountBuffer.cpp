/*
 * Holds a cut or copied selection of remote items and carries out its paste. Add notes the ids and
 * kinds, Paste records the target and starts a thread, and that thread's constructor copies
 * entries, target and mode, so makeCopy and FromDir must be set before Paste. Execute sends all
 * ids in one service call, then updates the target folder after a copy, or sets the items' new
 * parent and clears the buffer after a move.
 */
#include "model/uAccountBuffer.h"

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "foundation/uTypes.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"

// ---- TAccountBuffer ----------------------------------------------------------------

TAccountBuffer::~TAccountBuffer() = default;

void TAccountBuffer::Clear() {
  try {
    Items.ClearItems();
  } catch (...) {
    TLog::AddCurrentException("TAccountBuffer.Clear");
  }
}

// Keeps only the id and the kind, so the entry does not depend on how long MyItem lives.
void TAccountBuffer::Add(const TMyItem& MyItem) {
  auto entry = std::make_unique<TBufferItem>();
  try {
    entry->id = MyItem.id;
    entry->isFile = MyItem.isFile;
    Items.Add(std::move(entry));
  } catch (...) {
    TLog::AddCurrentException("TAccountBuffer.Add");
    throw;
  }
}

bool TAccountBuffer::Paste(const TMyDirPtr& FToDir, TThreadEndHandler FOnTerminate) {
  try {
    ToDir = FToDir;
    // Only a move between two known folders with equal ids is refused; a copy into the source
    // folder goes ahead. ToDir has already been replaced by then.
    if (!makeCopy && FromDir && ToDir && FromDir->id == ToDir->id) return false;
    // Owned here until Start has succeeded, so a failure before that frees the thread.
    auto thread = std::make_unique<TPasteItemsThread>(*this);
    thread->OnTerminate = std::move(FOnTerminate);
    thread->FreeOnTerminate = true;
    thread->Start();
    (void)thread.release();  // frees itself after its end handler
    return true;
  } catch (...) {
    TLog::AddCurrentException("TAccountBuffer.Paste");
    return false;
  }
}

// ---- TPasteItemsThread -------------------------------------------------------------

TPasteItemsThread::TPasteItemsThread(TAccountBuffer& buffer)
    : FBuffer(&buffer), FToDir(buffer.ToDir), FMakeCopy(buffer.makeCopy) {
  // Without a target FDirId stays 0, and Execute stops before using it.
  if (FToDir) FDirId = FToDir->id;
  // Locked so that the list cannot change between Count and the reads by index.
  buffer.Items.Lock();
  for (int i = 0; i < buffer.Items.Count(); ++i)
    if (const TBufferItem* e = buffer.Items.GetItems(i)) FEntries.push_back(*e);
  buffer.Items.UnLock();
}

TPasteItemsThread::~TPasteItemsThread() {
  WaitForRunningBody(*this);
  FMoveList.Clear();
}

void TPasteItemsThread::Execute() {
  NameThreadForDebugging("TPasteItemsThread");
  try {
    const int32_t status = FMakeCopy ? pfsCopyItems : pfsMoveItems;
    if (sourceHandle == 0)
      PostToMainWindow(MSG_SET_PROCESSING_STATUS, status, 1);
    else if (auto& post = AccountServices().PostMessage)
      post(sourceHandle, MSG_SET_PROCESSING_STATUS, status, 1);
    if (!FToDir) throw TEmptyException();
    TAccountList& list = AccountDirList();
    std::vector<int64_t> fileIds, folderIds;
    // Walks from the last entry to the first: entries 1, 2, 3 are sent as 3, 2, 1.
    for (auto e = FEntries.rbegin(); e != FEntries.rend(); ++e) {
      // An entry whose item is not loaded is pasted by its id and kind.
      if (TMyItem* item = list.GetMyItemById(e->id, e->isFile)) {
        FMoveList.Add(item);
        // Checked before the service is called, so one name clash ends the whole move with nothing
        // sent.
        if (!FMakeCopy && FToDir->MyItemNameExists(item->name, item->isFile) != 0) {
          auto t = Translation();
          throw TMyException(t->Errors.Move + " " + item->name + ". " +
                             (item->isFile ? t->Errors.FileExists : t->Errors.folderExists));
        }
      }
      (e->isFile ? fileIds : folderIds).push_back(e->id);
    }
    if (!fileIds.empty() || !folderIds.empty()) {
      std::string error;
      {
        IMyWeb web = CommonMyWeb();
        if (!web) throw TEmptyException();
        error = web->pasteFilesDirs(FDirId, FMakeCopy, fileIds, folderIds);
      }
      // An error text leaves by exception, so the buffer keeps its entries and the move can be
      // tried again.
      if (!error.empty()) throw TMyException(error);
      if (FMakeCopy) {
        FToDir->Update(false, true);
      } else {
        list.MoveItems(FMoveList, FDirId);
        Synchronize([this] { FBuffer->Clear(); });
      }
    }
  } catch (...) {
    resultText = ResultTextOfCurrentException("TPasteItemsThread.Execute");
  }
  FMoveList.Clear();
}
