// TfRecycle: the window of the service's recycle bin: a paged list of
// deleted files and folders with buttons to restore, delete for good, empty
// the bin and refresh. A passive view of TRecycleController: every event
// goes to it. At most one exists in the running program; it frees itself
// when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "controllers/uRecycleController.h"

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class TBusyOverlay;
class TWindowMessages;

class TfRecycle : public QWidget, public IRecycleForm {
 public:
  explicit TfRecycle(QWidget* parent = nullptr);
  ~TfRecycle() override;

  TRecycleController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override;
  void Show() override;
  void Hide() override { hide(); }
  // ---- IRecycleForm
  void DoRefresh() override { update(); }
  void Processing(bool inProcess) override;
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  int GetItemsCount() override;
  int GetSelectedCount() override;
  bool IsProcessingVisible() override;
  void SetLeftEnable(bool value) override;
  void SetRightEnable(bool value) override;
  TMyItem* GetMyItemFromList(int index, bool checkSelected) override;
  void SetErrorVisible(bool value) override;
  void DoUpdateList() override;
  void SetButtonEnabled(int curPage, int cntPage) override;

  // For pictures and tests: showing the window does not fetch the bin.
  bool FetchOnShow = true;

  QListWidget* lvRecycle = nullptr;
  QToolButton* tbLeft = nullptr;
  QToolButton* tbRight = nullptr;
  QLabel* lCount = nullptr;
  QLabel* lError = nullptr;
  QPushButton* TBRestore = nullptr;
  QPushButton* TBDelete = nullptr;
  QPushButton* tbDeleteAll = nullptr;
  QPushButton* TBRefresh = nullptr;
  QPushButton* bOK = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<TRecycleController> FController;
  QWidget* bControl = nullptr;
  TBusyOverlay* FBusy = nullptr;
  std::unique_ptr<TWindowMessages> FMessages;
};
