// TfSelectFolders: the selective-sync dialog. A tree of folders with check
// boxes on the left; on the right a hint, the two choices "Synchronize" and
// "Don't synchronize" for the selected folder and a note that folders not
// synchronised leave this computer; OK and Cancel below. A passive view of
// TSelectFoldersController, which owns the tree this window draws. Modal;
// it frees itself (and its controller) when closed.
//
// Threading: main thread only.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "controllers/uSelectFoldersController.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TBusyOverlay;
class TWindowMessages;

class TfSelectFolders : public QDialog, public ISelectFoldersForm {
 public:
  static constexpr int TreeLeft = 20;
  static constexpr int TreeWidth = 280;
  static constexpr int TreeHeight = 360;

  explicit TfSelectFolders(QWidget* parent = nullptr);
  ~TfSelectFolders() override;

  // A new dialog on the folder, shown modally (TGUI's opener).
  static TfSelectFolders* Open(std::shared_ptr<TSyncFolder> folder);

  TSelectFoldersController& Controller() { return *FController; }
  // ---- for pictures and tests: the tree is set by hand, nothing is read.
  void TEST_SkipFill() { FShown = true; }
  // The tree's item of the node; none when not drawn.
  QTreeWidgetItem* ItemOf(const TFolderNode* node) const;

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override;
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- ISelectFoldersForm
  void DoFormCreate() override;
  void SetFonts() override;
  void SetTranslation() override;
  void SetControls() override;
  void Processing(bool busy, const std::string& statusText, bool okEnabled) override;
  void SetOKEnabled(bool value) override;
  void TreeChanged() override;
  void ChecksChanged() override;
  TFolderNode* GetSelectedNode() override;
  void SetRBCheckedEnabled(bool value) override;
  void SetRBUncheckedEnabled(bool value) override;
  void SetRBCheckedChecked(bool value) override;
  void SetRBUncheckedChecked(bool value) override;
  void CloseForm() override { close(); }

  QTreeWidget* ctAccount;
  QWidget *PanelHint, *PanelNote;
  QLabel *LabelTitle, *LabelHint, *LabelFolder, *LabelNoteTitle, *LabelNote, *lProcessingStatus;
  QLabel *ImageChecked, *ImageUnchecked;
  QRadioButton *RBChecked, *RBUnchecked;
  QPushButton *bOk, *bCancel;
  TBusyOverlay* Busy;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape: as Cancel.
  void reject() override { FController->OnbCancelClick(); }

 private:
  static TFolderNode* NodeOf(const QTreeWidgetItem* item);
  void RefreshChecks(QTreeWidgetItem* item);

  bool IsCheckingFlag = false;
  bool FShown = false;
  std::unique_ptr<TSelectFoldersController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
};
