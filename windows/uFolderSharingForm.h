// TfFolderSharing: the window in which the user decides who may reach a
// synchronised folder: private or everyone with the link, the visitors'
// access, the members invited to the folder, new invitations with a message,
// and on a sheet opened by "More Options" the link codes, a subdomain, a
// password and the embed and widget codes. A passive view of
// TFolderShareController; it frees itself when closed (refused while busy).
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "controllers/uFolderShareController.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TBusyOverlay;
class TWindowMessages;
class TZInviteListBoxItem;

class TfFolderSharing : public QWidget, public IFolderShareForm {
 public:
  static constexpr int ClientWidth = 570;
  static constexpr int SheetWidth = 530;

  explicit TfFolderSharing(QWidget* parent = nullptr);
  ~TfFolderSharing() override;

  // Opens a window for the folder (TGUI's opener).
  static TfFolderSharing* Open(std::unique_ptr<TMyItem> item, const std::string& directory, TProcessType kind);

  TFolderShareController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override {
    show();
    return 0;
  }
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- IFolderShareForm
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void Processing(bool InProcess) override;
  void DoFormShow() override;
  void FillFolderProperties() override;
  void BringToFront() override;
  std::string OnBeforeCheckSubdomain() override;
  void ShowSubdomainResult(const std::string& AResult) override;
  std::string GetSubdomainText() override;
  bool HasNewPassword() override;
  std::string GetPasswordText() override;
  bool CheckConfirmPassword() override;
  int GetPermissionsIndex() override;
  std::string GetSharingLinkText() override;
  bool NewInvitesExist() override;
  std::string InviteMembersText() override;
  std::string CustomizeMessageText() override;
  uint8_t GetNewMemberPresmissions() override;
  void GetInvitedMemberList(std::vector<RInvitedMember>& AList) override;
  void DoFillInvites(const std::vector<RInvitedMember>* AEMails) override;

  // ---- the sheet
  enum TSheetPage { spLinks = 0, spSubdomain = 1, spPassword = 2, spEmbed = 3 };
  void ShowSheet(bool on);
  void SelectSheetPage(int index);
  void SelectEmbedPanel(bool widget);
  bool SheetVisible() const;
  // The subdomain page: editing (field, domain, Check) or display (the
  // address, Change and Remove).
  void SetSubdomainField(bool editing, const std::string& text);
  // The delete picture of a member row: removes the selected members.
  void OnMemberDelete(TZInviteListBoxItem* row);
  // The addresses of the selected member rows (the clicked one selected
  // first), from the last row up; never the owner row.
  std::vector<std::string> SelectedMembers(TZInviteListBoxItem* row);

  // ---- for pictures and tests: the folder and its properties as read.
  void TEST_Fill(std::unique_ptr<TMyItem> item, std::unique_ptr<TFolderProperties> props);
  // The owner row's address when no account is signed in.
  std::string TEST_OwnerLogin;

  QComboBox *cbFolderSharing, *cbPermissions, *cbPermissionsMemberNew;
  QLabel *lFolderSharing, *lPermissions;
  QFrame* pFolderSharing;
  QLabel *lSharingLink, *lSharingLinkHint, *lMoreOptions;
  QLineEdit* eSharingLink;
  QPushButton* bGo;
  QFrame* bFolderSharing;
  QLabel *lMembersList, *lInviteMembers, *lCustomizeMessage;
  QListWidget* lbMembersList;
  QLineEdit *eInviteMembers, *eCustomizeMessage;
  QPushButton* bSave;
  // The sheet.
  QFrame* pHover;
  QPushButton *bLinks, *bSubdomain, *bPassword, *bEmbed, *bOk2;
  QWidget *pLinks, *pSubdomain, *pPassword, *pEmbed;
  QLabel *lHTMLCode, *lForumsCode;
  QLineEdit *eHTMLCode, *eForumsCode;
  QPushButton *bCopyHTMLCode, *bCopyForumsCode;
  QLabel *lSubdomainName, *lTolvanecom, *lCheckSubdomainResult;
  QLineEdit* eSubdomainName;
  QPushButton *bCheck, *bChange, *bRemove;
  QCheckBox* cbAddPassword;
  QLabel *lPassword, *lConfirmPassword, *lCantSetPassword;
  QLineEdit *ePassword, *eConfirmPassword;
  QLabel* lAddCode;
  QPushButton *BFolder, *bWidget;
  QWidget *pFolder, *pWidget;
  QPlainTextEdit *mEmbedFolder, *mWidget;
  QPushButton *bCopyEmbed, *bPreviewEmbed, *bCopyWidget, *bPreviewWidget;
  QLabel *lWidth, *lHeight;
  QLineEdit *eWidth, *eHeight;
  TBusyOverlay* Busy;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DoFormCreate();
  void OnFolderSharingChange();
  void OnPasswordBox();
  void OnWidgetSize();
  void LayoutSheet();
  int SubdomainPageHeight() const;
  std::string InviteHint() const;
  std::string MessageHint() const;

  bool OnInitFlag = false;
  bool FSubdomainEditing = true;
  int FSheetPage = spLinks;
  std::unique_ptr<TFolderShareController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
};
