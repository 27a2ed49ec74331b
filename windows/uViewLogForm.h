// TfViewLog: the log window: the log file's lines, newest first, with Clear
// (trims the log), Refresh, Browse (opens the log's folder) and a context
// menu that copies lines with the program's version in front. Each command
// opens a new window, which frees itself when closed. The reading and
// trimming are TViewLogController's.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "controllers/uViewLogController.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class TBusyOverlay;

class TfViewLog : public QWidget, public IViewLogView {
 public:
  explicit TfViewLog(QWidget* parent = nullptr);
  ~TfViewLog() override;

  // A new window, shown (the log command).
  static TfViewLog* Open();

  TViewLogController& Controller() { return *FController; }

  // ---- IViewLogView
  void SetBusy(bool on) override;
  void SetLines(std::vector<std::string> lines) override;
  void ClearList() override;

  // The text Copy (all: Copy All) puts on the clipboard.
  void CopyToClipboard(bool All);

  QListWidget* lwLog;
  QPushButton *bClear, *bRefresh, *bBrowse;
  QMenu* pmLog;
  QAction *miCopy, *miCopyAll;
  TBusyOverlay* Busy;

  // ---- for pictures: showing reads nothing.
  void TEST_SkipShowFill() { FShown = true; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetFonts();

  std::unique_ptr<TViewLogController> FController;
  bool FShown = false;
};
