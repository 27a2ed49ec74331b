// TMyList: the program's list of objects shared between threads. It owns its
// elements: whatever leaves it (Clear, ClearItems, Remove, SetItems, a
// shrinking SetCount, the list itself going) is freed; Delete and Extract
// hand the element back, and dropping what they give frees it.
//
// TMyRefList: the same list holding references to objects that belong to
// someone else (what a worker is busy with, items picked for an operation);
// it frees nothing. Both are TGuardedList, which also holds shared
// references (the account's folder list).
//
// Every change takes the list's re-entrant lock exclusively, reading an
// element takes it shared; a caller that walks the list or changes it in
// several steps holds Lock (or RWLock) around the whole of it. The lock is
// re-entrant, so the holder may call any operation of the same list.
//
// Duplicates: dupIgnore (the default) adds nothing for an object already
// held and returns its position; dupError raises EMyListException; dupAccept
// takes it again without searching. An owning list holds each object once:
// the duplicate that it refuses is let go, not freed, and it is set to
// dupAccept only where every object added is new (it saves the search).
//
// Thread-safe. Count and Capacity are read without the lock; act on them only
// while holding it. CopyTo locks this list, then the destination: two threads
// must not copy between the same two lists in opposite directions at once.
// Moving a list takes the source's lock; the source is left empty.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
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
class TMyRefList;

// T is the element type; P the holder of one element: std::unique_ptr<T>
// (owned), std::shared_ptr<T> (shared) or T* (a reference).
template <class T, class P>
class TGuardedList {
 public:
  using THolder = P;
  // What GetItems hands out: a copy of a shared reference, else the address.
  using TRef = std::conditional_t<std::is_copy_constructible_v<P> && !std::is_pointer_v<P>, P, T*>;

  TGuardedList() = default;
  // Waits until no other thread holds the list, then frees what it owns.
  virtual ~TGuardedList() {
    FRWLock.Enter(ltLockForWrite);
    ClearLocked();
    FRWLock.Leave(ltLockForWrite);
  }
  TGuardedList(const TGuardedList&) = delete;
  TGuardedList& operator=(const TGuardedList&) = delete;
  TGuardedList(TGuardedList&& other) {
    TLockGuard g(other.FRWLock, ltLockForWrite);
    FList.swap(other.FList);
    FDuplicates = other.FDuplicates;
    other.SyncSizesLocked();
    SyncSizesLocked();
  }
  TGuardedList& operator=(TGuardedList&& other) {
    if (this == &other) return *this;
    std::vector<P> taken;
    TDuplicates duplicates;
    {
      TLockGuard g(other.FRWLock, ltLockForWrite);
      taken.swap(other.FList);
      duplicates = other.FDuplicates;
      other.SyncSizesLocked();
    }
    TLockGuard g(FRWLock, ltLockForWrite);
    ClearLocked();
    FList = std::move(taken);
    FDuplicates = duplicates;
    SyncSizesLocked();
    return *this;
  }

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
  virtual int Add(P Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    if (FDuplicates != dupAccept) {
      int found = IndexOfLocked(RawOf(Item));
      if (found >= 0) {
        LetGo(Item);
        if (FDuplicates == dupError) throw EMyListException("Add duplicate item to list");
        return found;
      }
    }
    FList.push_back(std::move(Item));
    SyncSizesLocked();
    return static_cast<int>(FList.size()) - 1;
  }

  // Appends each in order under one hold of the lock, the duplicates policy
  // applying to each as in Add: many threads filling one list wait on it
  // once per batch, not once per item.
  void AddAll(std::vector<P> items) {
    TLockGuard g(FRWLock, ltLockForWrite);
    for (P& item : items) {
      if (FDuplicates != dupAccept && IndexOfLocked(RawOf(item)) >= 0) {
        LetGo(item);
        if (FDuplicates == dupError) {
          SyncSizesLocked();
          throw EMyListException("Add duplicate item to list");
        }
        continue;
      }
      FList.push_back(std::move(item));
    }
    SyncSizesLocked();
  }

  // Takes the entry out and hands it to the caller. Raises EListError for
  // an index out of range.
  virtual P Delete(int Index) {
    TLockGuard g(FRWLock, ltLockForWrite);
    CheckIndexLocked(Index);
    P taken = std::move(FList[Index]);
    FList.erase(FList.begin() + Index);
    SyncSizesLocked();
    return taken;
  }

  // The former index of the first occurrence, or -1 when absent; with
  // dupAccept every occurrence goes and the result is -1. What goes is freed.
  virtual int Remove(T* Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    int result = RemoveFirstLocked(Item);
    if (FDuplicates == dupAccept) {
      while (result >= 0) result = RemoveFirstLocked(Item);
    }
    SyncSizesLocked();
    return result;
  }

  // Takes the first occurrence of Item out and hands it to the caller; none
  // when absent.
  P Extract(T* Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    int index = IndexOfLocked(Item);
    if (index < 0) return P();
    P taken = std::move(FList[index]);
    FList.erase(FList.begin() + index);
    SyncSizesLocked();
    return taken;
  }

  // Empties the list, freeing what it owns (a failing destructor is logged).
  virtual void Clear() {
    TLockGuard g(FRWLock, ltLockForWrite);
    ClearLocked();
  }

  // Appends every element through dest's own Add (its policy applies).
  void CopyTo(TMyRefList<T>* destList) {
    if (!destList) return;
    TGuardedList<T, T*>& dest = *destList;
    TLockGuard source(FRWLock, ltLockForWrite);
    TLockGuard destination(dest.FRWLock, ltLockForWrite);
    for (const P& item : FList) dest.Add(RawOf(item));
  }

  TRef GetItems(int Index) const {
    TLockGuard g(FRWLock, ltLockForRead);
    CheckIndexLocked(Index);
    return RefOf(FList[Index]);
  }
  // The element it replaces is freed.
  void SetItems(int Index, P Item) {
    TLockGuard g(FRWLock, ltLockForWrite);
    CheckIndexLocked(Index);
    P old = std::exchange(FList[Index], std::move(Item));
    Drop(old);
  }
  TRef operator[](int Index) const { return GetItems(Index); }

  int GetCount() const { return FCount.load(); }
  int Count() const { return GetCount(); }
  // New entries are empty; entries cut off are freed.
  void SetCount(int value) {
    TLockGuard g(FRWLock, ltLockForWrite);
    const size_t count = static_cast<size_t>(std::max(value, 0));
    for (size_t i = count; i < FList.size(); ++i) Drop(FList[i]);
    FList.resize(count);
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

  // The elements as they are now, for a walk without the lock. The
  // addresses stay valid only while their owner keeps the objects.
  std::vector<TRef> Snapshot() const {
    TLockGuard g(FRWLock, ltLockForRead);
    std::vector<TRef> result;
    result.reserve(FList.size());
    for (const P& item : FList) result.push_back(RefOf(item));
    return result;
  }

  // The holders. REQUIRES: the caller holds the lock, or the list is not
  // shared yet (a result just returned to its caller).
  std::vector<P>& List() { return FList; }
  const std::vector<P>& List() const { return FList; }
  auto begin() { return FList.begin(); }
  auto end() { return FList.end(); }
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 protected:
  template <class, class>
  friend class TGuardedList;

  static T* RawOf(const P& item) {
    if constexpr (std::is_pointer_v<P>)
      return item;
    else
      return item.get();
  }
  static TRef RefOf(const P& item) {
    if constexpr (std::is_same_v<TRef, P>)
      return item;
    else
      return item.get();
  }
  // Frees an owned element (a failing destructor is logged) and empties
  // the holder.
  static void Drop(P& item) noexcept {
    if constexpr (std::is_pointer_v<P>)
      item = nullptr;
    else if constexpr (std::is_copy_constructible_v<P>)
      SafeFreeAndNilIntf(item);
    else
      SafeFreeAndNil(item);
  }
  // Empties the holder of a refused duplicate without freeing the object,
  // which the list holds already.
  static void LetGo(P& item) noexcept {
    if constexpr (std::is_pointer_v<P>)
      item = nullptr;
    else if constexpr (std::is_copy_constructible_v<P>)
      item.reset();
    else
      (void)item.release();
  }

  int IndexOfLocked(const T* Item) const {
    auto it = std::find_if(FList.begin(), FList.end(), [Item](const P& p) { return RawOf(p) == Item; });
    return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
  }

  mutable TMyCriticalSection FRWLock;
  // Set before the list is shared.
  TDuplicates FDuplicates = dupIgnore;

 private:
  void CheckIndexLocked(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FList.size())) RaiseListIndexError(Index);
  }
  int RemoveFirstLocked(T* Item) {
    int index = IndexOfLocked(Item);
    if (index >= 0) {
      P gone = std::move(FList[index]);
      FList.erase(FList.begin() + index);
      Drop(gone);
    }
    return index;
  }
  // Each element is taken out of its position before it is freed.
  void ClearLocked() noexcept {
    for (P& slot : FList) Drop(slot);
    FList.clear();
    SyncSizesLocked();
  }
  void SyncSizesLocked() noexcept {
    FCount.store(static_cast<int>(FList.size()));
    FCapacity.store(static_cast<int>(FList.capacity()));
  }

  // Guarded by FRWLock.
  std::vector<P> FList;
  // Mirrors of the list's size, readable without the lock.
  std::atomic<int> FCount{0};
  std::atomic<int> FCapacity{0};
};

// The owning list. Lists handed to a caller (service replies, database
// reads, folder listings) come in one, so the caller frees nothing itself.
template <class T>
class TMyList : public TGuardedList<T, std::unique_ptr<T>> {
 public:
  TMyList() = default;
  TMyList(TMyList&&) = default;
  TMyList& operator=(TMyList&&) = default;

  // Frees every element and empties the list (the same as Clear).
  void ClearItems() { this->Clear(); }

  // Hands every element over in list order and leaves the list empty.
  std::vector<std::unique_ptr<T>> TakeAll() {
    TLockGuard g(this->FRWLock, ltLockForWrite);
    std::vector<std::unique_ptr<T>> all;
    all.swap(this->List());
    this->SetCount(0);  // the sizes follow the emptied vector
    return all;
  }
};

// A list of references to objects owned elsewhere; it frees nothing.
template <class T>
class TMyRefList : public TGuardedList<T, T*> {
 public:
  TMyRefList() = default;
  TMyRefList(TMyRefList&&) = default;
  TMyRefList& operator=(TMyRefList&&) = default;
};
