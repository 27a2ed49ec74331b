// THintManager: the notifications waiting for the notification window, one
// first-in-first-out queue per type. Any thread adds a hint; the notification
// window's controller takes whole type queues on the main thread, errors
// first, and pages through them.
//
// Each type queue is bounded: when a type is full its oldest hint goes, so a
// flood of errors cannot exhaust memory. A producer never waits for the main
// thread: the change notification runs at once on the main thread and is
// queued to it from any other thread.
//
// Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Kinds of notification, in the order the window takes them; stored in no file.
enum THintTypeEx : uint8_t {
  htError = 0,
  htErrorPermission = 1,
  htWarning = 2,
  htInfo = 3,
  htScreenshotInfo = 4,
  htSummaryInfo = 5
};
constexpr int kHintTypeCount = 6;

// The life of a hint item.
enum THintState : uint8_t { hsNone = 0, hsNew = 1, hsInQueue = 2, hsView = 3, hsViewed = 4, hsRemoved = 5 };

class TBaseHintItem;
using THintItemPtr = std::shared_ptr<TBaseHintItem>;
using THintEvent = std::function<void(TBaseHintItem&)>;

class TBaseHintItem {
 public:
  explicit TBaseHintItem(THintTypeEx hintType) : FHintType(hintType) {}
  virtual ~TBaseHintItem() = default;
  TBaseHintItem(const TBaseHintItem&) = delete;
  TBaseHintItem& operator=(const TBaseHintItem&) = delete;

  THintTypeEx HintType() const { return FHintType; }
  THintState State() const { return FState.load(); }
  virtual void SetState(THintState state) { FState.store(state); }
  // Run the view / hide event on the main thread, then move the state on.
  void View();
  void Hide();

  std::string FHeader;
  std::string FMsg;
  uint32_t FViewMinTimeout = 0;
  uint32_t FViewMaxTimeout = 4294967295u;
  THintEvent FOnView;
  THintEvent FOnHide;
  // Order of arrival over all types (for the oldest-first reader).
  uint64_t FSeq = 0;

 protected:
  virtual void DoView();
  virtual void DoHide();

 private:
  const THintTypeEx FHintType;
  std::atomic<THintState> FState{hsNone};
};

class TScreenshotHintItem : public TBaseHintItem {
 public:
  TScreenshotHintItem() : TBaseHintItem(htScreenshotInfo) {}
  std::string FImageFileName;
  std::string FPreviewFileName;
  std::string FLink;
};

// An ordered list of hints with a cursor (-1: none). Every operation holds
// the list's re-entrant lock; dropping an item marks it removed when told to
// free it.
class THintList {
 public:
  THintList() = default;
  ~THintList();
  THintList(const THintList&) = delete;
  THintList& operator=(const THintList&) = delete;

  void Lock() { FLock.lock(); }
  void UnLock() { FLock.unlock(); }

  void Add(const THintItemPtr& item);
  void Clear(bool freeItems);
  bool Delete(int index, bool freeItem);
  THintItemPtr GetNextItem();
  // Moves items from the front of this list into `resList` (cleared first),
  // at most `limit` when above 0; true when `resList` holds any.
  bool GetNextItems(THintList& resList, int limit);
  void LoadFrom(THintList& srcList);
  void SetOnView(const THintEvent& event);
  void SetOnHide(const THintEvent& event);
  int GetCount() const;
  THintItemPtr GetItem(int index) const;
  int CurIdx() const;
  THintItemPtr Current() const;
  THintItemPtr First();
  THintItemPtr Last();
  bool HasNext() const;
  bool HasPrev() const;
  THintItemPtr Next(bool setTo);
  THintItemPtr Prev(bool setTo);
  // Drops the oldest item; for the bounded queues.
  void DropFront();

 private:
  mutable std::recursive_mutex FLock;
  std::vector<THintItemPtr> FList;
  int FCurIdx = -1;
};

using TGroupListInfo = std::array<int, kHintTypeCount>;

// What GetHint hands out: a plain copy of a hint.
struct RHintItem {
  std::string Mess;
  std::string Header;
  THintTypeEx HintType = htInfo;
};

class THintManager {
 public:
  // Hints kept per type before the oldest of that type is dropped.
  static constexpr int kMaxPerType = 100;

  THintManager() = default;
  ~THintManager() = default;
  THintManager(const THintManager&) = delete;
  THintManager& operator=(const THintManager&) = delete;

  THintItemPtr AddHint(const THintItemPtr& item);
  THintItemPtr AddHint(const std::string& msg, const std::string& header, THintTypeEx hintType);
  std::shared_ptr<TScreenshotHintItem> AddScrInfoHint(const std::string& header, const std::string& image,
                                                      const std::string& preview);
  bool GetHints(THintTypeEx hintType, THintList& hintList, int limit);
  int GetHintsInfo(TGroupListInfo& info) const;
  void Clear();
  void BeginUpdate();
  void EndUpdate();

  // Set and cleared on the main thread by the notification window's controller.
  void SetOnNotifyUpdate(std::function<void(THintManager&)> event);

  // Takes the oldest hint of any type; false when none waits.
  bool GetHint(RHintItem& hint);
  int Count() const;
  // Hints dropped because their type queue was full, since the start.
  uint64_t Dropped() const { return FDropped.load(); }

 private:
  void DoNotifyUpdate();
  void NotifyFromAnyThread();

  std::array<THintList, kHintTypeCount> FGroupList;
  std::atomic<int> FUpdateCount{0};
  std::atomic<uint64_t> FSeq{0};
  std::atomic<uint64_t> FDropped{0};
  std::atomic<bool> FNotifyQueued{false};
  std::mutex FEventLock;
  std::function<void(THintManager&)> FOnNotifyUpdate;  // guarded by FEventLock
};

// The global hint manager; lives for the whole run.
THintManager& HintManager();
// Whether any hint of any type waits.
bool HasNextList();
