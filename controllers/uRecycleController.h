// TRecycleController: the logic of the recycle-bin window. It fetches the
// items of the account's recycle bin from the service, shows them in pages
// of 50 in name order, and restores, deletes for good or empties the bin,
// each after the user confirmed it. Every service call runs on a worker of
// its own; results come back on the main thread.
//
// The window (IRecycleForm) makes one controller when it is created and
// frees it when it is destroyed. A worker that ends after that, or after the
// window closed, drops its result.
//
// Threading: every method runs on the main thread; the workers touch no
// member, they only carry ids to the service and results back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm

class TMyItem;

class IRecycleForm : public IForm {
 public:
  virtual void DoRefresh() = 0;
  // Shows or hides the busy overlay over the window.
  virtual void Processing(bool inProcess) = 0;
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  virtual int GetItemsCount() = 0;
  virtual int GetSelectedCount() = 0;
  virtual bool IsProcessingVisible() = 0;
  virtual void SetLeftEnable(bool value) = 0;
  virtual void SetRightEnable(bool value) = 0;
  // The item of row `index`; none when the row does not exist, or when
  // checkSelected is set and the row is not selected.
  virtual TMyItem* GetMyItemFromList(int index, bool checkSelected) = 0;
  virtual void SetErrorVisible(bool value) = 0;
  // Rebuilds the rows from the controller's page (Start .. Stop - 1 of SortList).
  virtual void DoUpdateList() = 0;
  // The page label and the enabling of the page, delete, restore and
  // delete-all buttons.
  virtual void SetButtonEnabled(int curPage, int cntPage) = 0;
};

class TRecycleController {
 public:
  static constexpr int kPageSize = 50;

  TRecycleController();
  virtual ~TRecycleController();
  TRecycleController(const TRecycleController&) = delete;
  TRecycleController& operator=(const TRecycleController&) = delete;

  // ---- events of the window
  void OnFormCreate(IRecycleForm* form);
  void OnFormShow();
  // The window may close only while no work runs.
  void OnCloseQuery(bool& canClose);
  void OnClose();
  void OnFormDestroy();
  void Close();
  void Refresh();
  void GoLeft();
  void GoRight();
  void Delete();
  void DeleteAll();
  void Restore();

  // The page shown: SortList entries Start .. Stop - 1, as far as they exist.
  int Start = 0;
  int Stop = kPageSize;
  // The items of the last successful fetch, owned.
  std::vector<std::unique_ptr<TMyItem>> List;
  // One entry per item of List, sorted by key without regard to case.
  struct TSortEntry {
    std::string Key;
    TMyItem* Item;
  };
  std::vector<TSortEntry> SortList;
  // The column whose text keys SortList (-1: the name).
  int SortIdx = -1;
  bool CloseForm = false;
  bool isError = false;

  // The page number shown (Stop div 50) and the page count (1 for none).
  int CurPage() const { return Stop / kPageSize; }
  int PageCount() const;

  // ---- internal steps, public for tests
  void ProcessRecycle();
  // Takes a fetched list (none: the fetch failed and the old list stays).
  void FillLV(std::unique_ptr<std::vector<std::unique_ptr<TMyItem>>> newList, bool error);
  void UpdateList();
  void UpdateSort(int columnIdx);
  // Drops the item of that identity; nothing when it is not in the list.
  void DeleteItem(int64_t id, bool isFile);

 private:
  using TLife = std::weak_ptr<TRecycleController*>;
  // Runs `work` on a worker counted in `count`; false when it could not be
  // started.
  static bool StartWorker(std::atomic<int32_t>& count, std::function<void()> work);
  // From a worker: runs `step` on the main thread unless the controller
  // went meanwhile.
  static void OnMain(const TLife& life, std::function<void(TRecycleController&)> step);
  // Asks a Yes/No question; true only for Yes.
  static bool Confirm(const std::string& caption, const std::string& text);

  IRecycleForm* Form = nullptr;
  // Alive while the controller is: workers hold it weakly and drop their
  // result once it is gone.
  std::shared_ptr<TRecycleController*> FLife;
};
