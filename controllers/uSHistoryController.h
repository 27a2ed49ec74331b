// TSHistoryController: the logic of the synchronisation history window: the
// history rows of the local database, 50 a page, newest first, with paging,
// refresh, clear and the details of the selected row.
//
// A page is read on a worker thread and handed to the view on the main
// thread; a page that arrives after the window closed is dropped. There is
// no waiting before the read: a page shows as soon as it is read.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controllers/uMainController.h"  // IForm

class TSyncHistoryTask;
namespace platform {
class TThread;
}

// One list row of the window.
struct RHistoryRow {
  std::string Text;      // the entry's name
  std::string Action;    // ActionText
  std::string Time;      // finish time in the options' format
  std::string Computer;  // the computer that did it
};

class ISHistoryView {
 public:
  virtual ~ISHistoryView() = default;
  // Busy overlay on or off.
  virtual void SetBusy(bool on) = 0;
  // The list is disabled (and not repainted) while a page is read.
  virtual void SetListUpdating(bool on) = 0;
  virtual void ClearHistoryList() = 0;
  virtual void AddHistoryRow(const RHistoryRow& row) = 0;
  // The paging arrows, the pair's frame and the counter text ("2/5"; empty
  // after a change of language until the next page).
  virtual void SetPaging(bool leftEnabled, bool rightEnabled, bool controlEnabled, const std::string& counter) = 0;
  // The details of the selected row: (caption, value) pairs in order; an
  // empty list hides the panel (at once with `immediate`).
  virtual void ShowDetails(const std::vector<std::pair<std::string, std::string>>& rows, bool immediate) = 0;
};

class TSHistoryController {
 public:
  static constexpr int PageSize = 50;

  TSHistoryController();
  ~TSHistoryController();
  TSHistoryController(const TSHistoryController&) = delete;
  TSHistoryController& operator=(const TSHistoryController&) = delete;

  // Keeps the view (not owned).
  void SetView(ISHistoryView* view) { FView = view; }

  // ---- the window's events
  // The first page.
  void FormShow();
  void NextPage();
  void PrevPage();
  // Reads the same page again.
  void Refresh();
  // Asks, then empties the history and reads again; nothing when the list is empty.
  void Clear();
  // The selected row (-1: none) changed or the window was resized.
  void SelectionChanged(int index);
  void FormClose();

  // ---- state, for the window and tests
  int First() const { return FFirst; }
  int Last() const { return FLast; }
  int RowCount() const { return static_cast<int>(FPage.size()); }
  // Whether a page is being read.
  bool Filling() const { return FFilling > 0; }
  const TSyncHistoryTask* Entry(int index) const;

  // The action column's text of an entry.
  static std::string ActionText(const TSyncHistoryTask& task);
  // The (caption, value) pairs of an entry's details.
  static std::vector<std::pair<std::string, std::string>> DetailRows(const TSyncHistoryTask& task);
  // The time in the options' date and time format.
  static std::string TimeText(const TSyncHistoryTask& task);

 private:
  void Fill();
  void OnFillTerminate(platform::TThread* sender);

  ISHistoryView* FView = nullptr;
  int FFirst = 0;
  int FLast = PageSize;
  int FFilling = 0;
  int FGeneration = 0;
  bool FClosed = false;
  std::vector<std::unique_ptr<TSyncHistoryTask>> FPage;
  std::shared_ptr<TSHistoryController*> FSelf;
};
