/*
 * Queues hints by type and tells one listener when the queues change. AddHint numbers a hint,
 * appends it to the list of its type, trims that list and then notifies; readers take hints back
 * either as a batch of one type through GetHints or singly, oldest first, through GetHint. Items
 * are shared pointers, so one that leaves a list lives on while somebody holds it, and its state
 * tells the holder what happened. List locks and the listener's lock are separate, and the
 * listener is called with neither held by the manager.
 */
#include "foundation/uHintManager.h"

#include "platform/MainThread.h"

#include <algorithm>
#include <utility>

void TBaseHintItem::DoView() {
  if (FOnView) FOnView(*this);
}

void TBaseHintItem::DoHide() {
  if (FOnHide) FOnHide(*this);
}

// The state changes only after the handler has run, so the handler still sees the previous one.
void TBaseHintItem::View() {
  platform::Synchronize([this] { DoView(); });
  SetState(hsView);
}

void TBaseHintItem::Hide() {
  platform::Synchronize([this] { DoHide(); });
  SetState(hsViewed);
}

// ---- THintList

THintList::~THintList() { Clear(true); }

void THintList::Add(const THintItemPtr& item) {
  if (!item) return;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FList.push_back(item);
  }
  item->SetState(hsNew);
}

void THintList::Clear(bool freeItems) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FCurIdx = -1;
  if (freeItems)
    for (auto& item : FList) item->SetState(hsRemoved);
  FList.clear();
}

bool THintList::Delete(int index, bool freeItem) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The cursor is reset even when the index is out of range and nothing is deleted.
  FCurIdx = -1;
  if (index < 0 || index >= static_cast<int>(FList.size())) return false;
  if (freeItem) FList[index]->SetState(hsRemoved);
  FList.erase(FList.begin() + index);
  return true;
}

THintItemPtr THintList::GetNextItem() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FList.empty()) return nullptr;
  THintItemPtr item = std::move(FList.front());
  FList.erase(FList.begin());
  item->SetState(hsInQueue);
  return item;
}

void THintList::DropFront() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FList.empty()) return;
  FList.front()->SetState(hsRemoved);
  FList.erase(FList.begin());
  // Everything moved down one place, so the cursor follows its item: 3 becomes 2. If the dropped
  // item was the current one, 0 becomes -1, no current item.
  if (FCurIdx >= 0) --FCurIdx;
}

bool THintList::GetNextItems(THintList& resList, int limit) {
  // A list cannot be moved into itself, since clearing the target would empty the source; it only
  // reports whether it holds anything.
  if (&resList == this) return GetCount() > 0;
  std::lock_guard<std::recursive_mutex> g(FLock);
  std::lock_guard<std::recursive_mutex> g2(resList.FLock);
  // Hints left from the previous batch are marked removed here, so a caller must be done with them
  // before reusing the list.
  resList.Clear(true);
  while (limit <= 0 || resList.GetCount() < limit) {
    THintItemPtr item = GetNextItem();
    if (!item) break;
    resList.Add(item);
  }
  return resList.GetCount() > 0;
}

// Both lists then share the same items, not copies: the state is set to hsNew again, and a later
// Clear(true) on either list marks them removed for both.
void THintList::LoadFrom(THintList& srcList) {
  if (&srcList == this) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  std::lock_guard<std::recursive_mutex> g2(srcList.FLock);
  for (const auto& item : srcList.FList) Add(item);
}

// Reaches only the items present now; hints added later keep their own handler.
void THintList::SetOnView(const THintEvent& event) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (auto& item : FList) item->FOnView = event;
}

void THintList::SetOnHide(const THintEvent& event) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (auto& item : FList) item->FOnHide = event;
}

int THintList::GetCount() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<int>(FList.size());
}

THintItemPtr THintList::GetItem(int index) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (index < 0 || index >= static_cast<int>(FList.size())) return nullptr;
  return FList[index];
}

int THintList::CurIdx() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FCurIdx;
}

THintItemPtr THintList::Current() const { return GetItem(CurIdx()); }

THintItemPtr THintList::First() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FList.empty()) return nullptr;
  FCurIdx = 0;
  return FList.front();
}

THintItemPtr THintList::Last() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FList.empty()) return nullptr;
  FCurIdx = static_cast<int>(FList.size()) - 1;
  return FList.back();
}

bool THintList::HasNext() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // With the cursor at -1 and one item, 0 > -1 holds, so Next starts at the first item. An empty
  // list gives -1 > -1, false.
  return static_cast<int>(FList.size()) - 1 > FCurIdx;
}

bool THintList::HasPrev() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<int>(FList.size()) - 1 > 0 && FCurIdx > 0;
}

THintItemPtr THintList::Next(bool setTo) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!HasNext()) return nullptr;
  if (setTo) ++FCurIdx;
  // Without setTo this only peeks at the neighbour and the cursor stays.
  return FList[setTo ? FCurIdx : FCurIdx + 1];
}

THintItemPtr THintList::Prev(bool setTo) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!HasPrev()) return nullptr;
  if (setTo) --FCurIdx;
  return FList[setTo ? FCurIdx : FCurIdx - 1];
}

// ---- THintManager

THintItemPtr THintManager::AddHint(const THintItemPtr& item) {
  if (!item) return item;
  const int type = item->HintType();
  if (type < 0 || type >= kHintTypeCount) return item;
  THintList& list = FGroupList[type];
  // Numbering and appending happen under one hold of the lock, so FSeq rises from front to back
  // within a queue. GetHint depends on this, as it compares only the fronts. The lock is
  // re-entrant, so the list calls below may take it again.
  list.Lock();
  item->FSeq = ++FSeq;
  list.Add(item);
  int dropped = 0;
  while (list.GetCount() > kMaxPerType) {
    list.DropFront();
    ++dropped;
  }
  list.UnLock();
  if (dropped) FDropped += dropped;
  // Called after UnLock, because on the main thread the listener runs right here and should not
  // hold up other users of the list.
  NotifyFromAnyThread();
  return item;
}

THintItemPtr THintManager::AddHint(const std::string& msg, const std::string& header, THintTypeEx hintType) {
  auto item = std::make_shared<TBaseHintItem>(hintType);
  item->FMsg = msg;
  item->FHeader = header;
  item->FViewMinTimeout = 2000;
  item->FViewMaxTimeout = 10000;
  return AddHint(item);
}

std::shared_ptr<TScreenshotHintItem> THintManager::AddScrInfoHint(const std::string& header,
                                                                 const std::string& image,
                                                                 const std::string& preview) {
  auto item = std::make_shared<TScreenshotHintItem>();
  // The message shows the file name alone: "/tmp/a.png" gives "a.png", and a name without a slash
  // is used whole.
  const auto slash = image.find_last_of('/');
  item->FMsg = slash == std::string::npos ? image : image.substr(slash + 1);
  item->FHeader = header;
  item->FViewMinTimeout = 2000;
  item->FViewMaxTimeout = 10000;
  item->FImageFileName = image;
  item->FPreviewFileName = preview;
  AddHint(item);
  return item;
}

bool THintManager::GetHints(THintTypeEx hintType, THintList& hintList, int limit) {
  if (hintType >= kHintTypeCount) return false;
  return FGroupList[hintType].GetNextItems(hintList, limit);
}

// Each queue is counted under its own lock, so the sum may mix moments while other threads add or
// take hints.
int THintManager::GetHintsInfo(TGroupListInfo& info) const {
  int sum = 0;
  for (int i = 0; i < kHintTypeCount; ++i) sum += info[i] = FGroupList[i].GetCount();
  return sum;
}

void THintManager::Clear() {
  for (auto& list : FGroupList) list.Clear(true);
  NotifyFromAnyThread();
}

void THintManager::BeginUpdate() { ++FUpdateCount; }

// Calls nest: DoNotifyUpdate stays silent until the count is back to 0, so changes inside a
// Begin/End pair lead to a notification at the outermost end. Each BeginUpdate needs its
// EndUpdate.
void THintManager::EndUpdate() {
  --FUpdateCount;
  NotifyFromAnyThread();
}

void THintManager::SetOnNotifyUpdate(std::function<void(THintManager&)> event) {
  std::lock_guard<std::mutex> g(FEventLock);
  FOnNotifyUpdate = std::move(event);
}

void THintManager::DoNotifyUpdate() {
  if (FUpdateCount.load() != 0) return;
  std::function<void(THintManager&)> event;
  {
    std::lock_guard<std::mutex> g(FEventLock);
    // Calling a copy lets the handler itself call SetOnNotifyUpdate, which would deadlock on this
    // non-recursive mutex if it were still held.
    event = FOnNotifyUpdate;
  }
  if (event) event(*this);
}

void THintManager::NotifyFromAnyThread() {
  {
    std::lock_guard<std::mutex> g(FEventLock);
    if (!FOnNotifyUpdate) return;  // nobody listens: nothing to tell
  }
  if (platform::IsMainThread()) {
    DoNotifyUpdate();
    return;
  }
  // A worker never waits for the main thread (which may itself be waiting for
  // that worker): the notification is queued, one at a time.
  if (FNotifyQueued.exchange(true)) return;
  platform::Queue([this] {
    // Cleared before the handler runs, so a hint added while it is working queues another
    // notification and is not missed.
    FNotifyQueued.store(false);
    DoNotifyUpdate();
  });
}

// Finds the queue whose front has the lowest FSeq without holding all locks together, then locks
// that queue and checks again. With fronts 7, 3 and 9 it takes 3; if another thread took 3 first,
// the search restarts.
bool THintManager::GetHint(RHintItem& hint) {
  THintList* oldest = nullptr;
  for (;;) {
    uint64_t best = 0;
    oldest = nullptr;
    for (auto& list : FGroupList) {
      THintItemPtr front = list.GetItem(0);
      if (front && (!oldest || front->FSeq < best)) {
        best = front->FSeq;
        oldest = &list;
      }
    }
    if (!oldest) return false;
    oldest->Lock();
    THintItemPtr front = oldest->GetItem(0);
    if (front && front->FSeq == best) {
      oldest->GetNextItem();
      oldest->UnLock();
      hint = RHintItem{front->FMsg, front->FHeader, front->HintType()};
      front->SetState(hsRemoved);
      return true;
    }
    oldest->UnLock();  // taken meanwhile: look again
  }
}

int THintManager::Count() const {
  TGroupListInfo info{};
  return GetHintsInfo(info);
}

THintManager& HintManager() {
  // Built on the first call; C++ guarantees a single construction even when several threads arrive
  // together.
  static THintManager manager;
  return manager;
}

bool HasNextList() {
  TGroupListInfo info{};
  return HintManager().GetHintsInfo(info) > 0;
}
