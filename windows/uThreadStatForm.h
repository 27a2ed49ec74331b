// TfThreadStat: the diagnostic window that counts the live worker threads
// by kind, with their total. Each command opens a new window (the last one
// is kept in a global reference); closing only hides it.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

class TfThreadStat : public QWidget {
 public:
  explicit TfThreadStat(QWidget* parent = nullptr);

  // A new window, shown (the thread statistics command).
  static TfThreadStat* Open();

  // Refills the grid and the total.
  void FillList();

  QWidget* Panel1;
  QPushButton *bClose, *bRefresh;
  QLabel* lTotalValue;
  QTableWidget* sg;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};
