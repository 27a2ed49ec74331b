// TFileShareForm: the window in which the user shares one file: three pages
// under a tab bar, Links (download link, direct link, a preview for pictures),
// Send (e-mail the link with a message) and More Options (HTML and forum
// codes). A passive view of TFileShareController; it frees itself when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "controllers/uFileShareController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class TBusyOverlay;
class TWindowMessages;

class TFileShareForm : public QWidget, public IFileShareForm {
 public:
  static constexpr int ClientWidth = 565;
  static constexpr int PageWidth = 525;

  explicit TFileShareForm(QWidget* parent = nullptr);
  ~TFileShareForm() override;

  // Opens a window for the file with every page, Links current (TGUI's opener).
  static TFileShareForm* Open(std::unique_ptr<TMyItem> item);
  // Keeps the file's name and hands everything to the controller.
  void Show(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab, std::unique_ptr<TMyItem> FileItem);

  TFileShareController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override {
    show();
    return 0;
  }
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- IFileShareForm
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void SetTabs(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab) override;
  void Processing(bool InProcess) override;
  std::string GetBtnCloseCaption() override;
  std::string GetMessageText() override;
  std::string GetAddPeopleText() override;
  void SetDownloadLinkText(const std::string& s) override;
  void SetDirectLinkText(const std::string& s) override;
  void SetHTMLText(const std::string& s) override;
  void SetForumText(const std::string& s) override;
  void SetDirectLinkEnabled(bool v) override;
  void SetPremiumVisible(bool v) override;
  intptr_t GetHandle() override;
  void AlignLinks() override;
  void ShowSaveBtn(bool v) override;
  void SetPreviewFromStream(platform::TMemoryStream& stream, std::string& error) override;
  void BringToFront() override;

  // Selects a page (as a click on its tab): the controller loads it.
  void SelectPage(int index);
  int SelectedPage() const { return FPage; }

  QLabel *lFileName, *iPreview;
  QPushButton *bLinks, *bSend, *bMoreOptions;
  QWidget *pLinks, *pSend, *pMoreOptions;
  QLabel *lDownloadLink, *lDirectLink, *lUpgradePremium;
  QLineEdit *eDownloadLink, *eDirectLink;
  QLabel *lAddPeople, *lAddMessage;
  QLineEdit* eAddPeople;
  QTextEdit* mAddMessage;
  QLabel *lHTML, *lForum;
  QLineEdit *eHTML, *eForum;
  QPushButton* bClose;
  TBusyOverlay* Busy;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutPages();
  void ApplyHeight();
  std::string MessageHint() const;
  void PlaceLinkFields(int left);

  std::string FFileName;
  int FPage = -1;
  bool FTabsMade = false;
  std::unique_ptr<TFileShareController> FController;
  std::unique_ptr<TWindowMessages> FMessages;
};
