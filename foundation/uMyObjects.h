// TMyList: a list of object references shared between threads.
//
// Every change takes the list's re-entrant lock exclusively, reading an
// element takes it shared; a caller that walks the list or changes it in
// several steps holds Lock (or RWLock) around the whole of it. The lock is
// re-entrant, so the holder may call any operation of the same list.
//
// The list does not own its elements: Clear leaves them alive, ClearItems
// frees them. Owners of the elements call ClearItems before freeing the list.
//
// Duplicates: dupIgnore (the default) adds nothing for a reference already
// held and returns its position; dupError raises EMyListException; dupAccept
// takes it again.
//
// Thread-safe. Count and Capacity are read without the lock; act on them only
// while holding it. CopyTo locks this list, then the destination: two threads
// must not copy between the same two lists in opposite directions at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "foundation/uRWLock.h"

// ---- TMyList ------------------------------------------------------------------

BRELVO_DECLARE_EXCEPTION(EMyListException, Exception);
// An index outside the list.
BRELVO_DECLARE_EXCEPTION(EListError, Exception);

// Stored in no file; the values follow the platform's enumeration.
enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

[[noreturn]] void RaiseListIndexError(int index);

template <class T>
class TMyList {
 public:
  TMyList() = default;
  // Waits until no other thread holds the list; the elements stay alive.
  virtual ~TMyList() {
    FRWLock.Enter(ltLockForWrite);
    FRWLock.Leave(ltLockForWrite);
  }
  TMyList(const TMyList&) = delete;
  TMyList& operator=(const TMyList&) = delete;

  void Lock() { FRWLock.Enter(ltLockForWrite); }
  void UnLock() { FRWLock.Leave(ltLockForWrite); }
  // Waits as long as needed; always true.
  bool TryLock() {
    Lock();
    return true;
  }
  // `who` labels the caller for diagnostics.
  void RWLock(TLockType LockType, const std::string& who = std::string()) {
    (void)who;
    FRWLock.Enter(LockType);
  }
  void RWUnLock(TLockType LockType, const std::string& who = std::string()) {
    (void)who;
    FRWLock.Leave(LockType);
  }

  // The index of Item (see the duplicates policy).
  virtual int Add(T* Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    if (FDuplicates != dupAccept) {
      int found = IndexOfLocked(Item);
      if (found >= 0) {
        if (FDuplicates == dupError) throw EMyListException("Add duplicate item to list");
        return found;
      }
    }
    FList.push_back(Item);
    SyncSizesLocked();
    return static_cast<int>(FList.size()) - 1;
  }

  // Raises EListError for an index out of range.
  virtual void Delete(int Index) {
    TLockGuard g(FRWLock, ltLockForWrite);
    CheckIndexLocked(Index);
    FList.erase(FList.begin() + Index);
    SyncSizesLocked();
  }

  // The former index of the first occurrence, or -1 when absent; with
  // dupAccept every occurrence goes and the result is -1.
  virtual int Remove(T* Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    int result = RemoveFirstLocked(Item);
    if (FDuplicates == dupAccept) {
      while (result >= 0) result = RemoveFirstLocked(Item);
    }
    SyncSizesLocked();
    return result;
  }

  // Empties the list; the elements stay alive.
  virtual void Clear() {
    TLockGuard g(FRWLock, ltLockForWrite);
    FList.clear();
    SyncSizesLocked();
  }

  // Frees every element (a failing destructor is logged) and empties the list.
  virtual void ClearItems() {
    TLockGuard g(FRWLock, ltLockForWrite);
    for (auto& slot : FList) {
      T* item = slot;
      slot = nullptr;
      SafeFreeAndNil(item);
    }
    FList.clear();
    SyncSizesLocked();
  }

  // Appends every element through dest's own Add (its policy applies).
  void CopyTo(TMyList<T>* destList) {
    if (!destList) return;
    TLockGuard source(FRWLock, ltLockForWrite);
    TLockGuard dest(destList->FRWLock, ltLockForWrite);
    for (T* item : FList) destList->Add(item);
  }

  T* GetItems(int Index) {
    TLockGuard g(FRWLock, ltLockForRead);
    CheckIndexLocked(Index);
    return FList[Index];
  }
  void SetItems(int Index, T* Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    CheckIndexLocked(Index);
    FList[Index] = Item;
  }
  T* operator[](int Index) { return GetItems(Index); }

  int GetCount() const { return FCount.load(); }
  int Count() const { return GetCount(); }
  // New entries are empty.
  void SetCount(int value) {
    TLockGuard g(FRWLock, ltLockForWrite);
    FList.resize(static_cast<size_t>(std::max(value, 0)), nullptr);
    SyncSizesLocked();
  }
  int GetCapacity() const { return FCapacity.load(); }
  void SetCapacity(int value) {
    TLockGuard g(FRWLock, ltLockForWrite);
    if (value < static_cast<int>(FList.size())) RaiseListIndexError(value);
    if (value > static_cast<int>(FList.capacity())) FList.reserve(static_cast<size_t>(value));
    SyncSizesLocked();
  }

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }

  // The underlying references. REQUIRES: the caller holds the lock.
  std::vector<T*>& List() { return FList; }

 protected:
  int IndexOfLocked(T* Item) const {
    auto it = std::find(FList.begin(), FList.end(), Item);
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
  }

  TMyCriticalSection FRWLock;
  // Set before the list is shared.
  TDuplicates FDuplicates = dupIgnore;

 private:
  void CheckIndexLocked(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FList.size())) RaiseListIndexError(Index);
  }
  int RemoveFirstLocked(T* Item) {
    int index = IndexOfLocked(Item);
    if (index >= 0) FList.erase(FList.begin() + index);
    return index;
  }
  void SyncSizesLocked() {
    FCount.store(static_cast<int>(FList.size()));
    FCapacity.store(static_cast<int>(FList.capacity()));
  }

  // Guarded by FRWLock.
  std::vector<T*> FList;
  // Mirrors of the list's size, readable without the lock.
  std::atomic<int> FCount{0};
  std::atomic<int> FCapacity{0};
};
