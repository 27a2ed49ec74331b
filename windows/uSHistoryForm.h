// TfSHistory: the synchronisation history window: the history rows, 50 a
// page with paging arrows and the page counter, Refresh and Clear, and
// under the list the details of the selected row. At most one exists; it
// frees itself when closed. The logic is TSHistoryController's.
//
// Threading: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controllers/uSHistoryController.h"

class QLabel;
class QListWidget;
class QPushButton;
class QVariantAnimation;
class TBusyOverlay;
class TWindowMessages;

class TfSHistory : public QWidget, public ISHistoryView {
 public:
  static constexpr int MinClientWidth = 550;

  explicit TfSHistory(QWidget* parent = nullptr);
  ~TfSHistory() override;

  // The one window (SHistoryForm): made on first use.
  static TfSHistory* SHistoryForm();
  // The history command: to the front when visible, else shown.
  static void ShowOrBringToFront();

  TSHistoryController& Controller() { return *FController; }
  bool GetVisible() const { return isVisible(); }

  // ---- ISHistoryView
  void SetBusy(bool on) override;
  void SetListUpdating(bool on) override;
  void ClearHistoryList() override;
  void AddHistoryRow(const RHistoryRow& row) override;
  void SetPaging(bool leftEnabled, bool rightEnabled, bool controlEnabled, const std::string& counter) override;
  void ShowDetails(const std::vector<std::pair<std::string, std::string>>& rows, bool immediate) override;

  void SetTranslation();
  void SetFonts();
  // ---- for pictures: showing reads no page.
  void TEST_SkipShowFill() { FShown = true; }

  QWidget* bControl;
  QPushButton *tbLeft, *tbRight, *tbRefresh, *tbClear, *bOK;
  QLabel* lCount;
  QWidget* PanelBk;
  QListWidget* lvSHistory;
  QWidget* PanelDetails;
  QLabel* Labels[6];
  QLabel* Values[6];
  TBusyOverlay* Busy;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetControls();
  void PlacePanels();
  void SetDetailsHeight(int height, bool immediate);

  std::unique_ptr<TSHistoryController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
  QVariantAnimation* DetailsHeightFloatAnimation;
  int FDetailsHeight = 0;
  bool FShown = false;
};
