// TFileVersionsForm: the window of one file's stored versions: the current
// file first, then one row per version with a delete and a restore
// picture. A passive view of TFileVersionsController, which it makes and
// frees; it frees itself when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "controllers/uFileVersionsController.h"

class QListWidget;
class TBusyOverlay;
class TWindowMessages;
class TZFileVerListBoxItem;

class TFileVersionsForm : public QWidget, public IFileVersionsForm {
 public:
  explicit TFileVersionsForm(QWidget* parent = nullptr);
  ~TFileVersionsForm() override;

  TFileVersionsController& Controller() { return *FController; }
  void SetMyItem(const TMyItem& item, const std::string& localPath = std::string());
  void SetTranslation() {}
  void SetFonts();
  void SetControls();

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override;
  void Show() override;
  void Hide() override { hide(); }
  // ---- IFileVersionsForm
  void Processing(bool inProcess) override;
  void FillFileVersions(const fileVersionEntityArray* versions) override;

  // For pictures and tests: showing the window does not fetch.
  bool FetchOnShow = true;
  bool CloseForm = false;
  QListWidget* lbFileVer = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RowClick(TZFileVerListBoxItem* row, bool restore);

  std::unique_ptr<TFileVersionsController> FController;
  TBusyOverlay* FBusy = nullptr;
  std::unique_ptr<TWindowMessages> FMessages;
};
