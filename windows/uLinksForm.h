// TfLinks: the window with four tabs of lines for a set of the account's
// items: plain links, direct links, HTML code and forum code, each a list
// with a copy button and a Copy / Copy All menu. A passive view of
// TFileLinksController; it frees itself when closed.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uFileLinksController.h"

class QButtonGroup;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class QFrame;
class TBusyOverlay;

class TfLinks : public QWidget, public ILinksForm {
 public:
  static constexpr int ClientWidth = 550;
  static constexpr int ClientHeight = 225;
  static constexpr int PageCount = 4;

  explicit TfLinks(QWidget* parent = nullptr);
  ~TfLinks() override;

  // Opens a window for the items (TGUI's opener).
  static TfLinks* Open(std::unique_ptr<TMyList<TMyItem>> items);

  TFileLinksController& Controller() { return *FController; }

  // ---- IForm
  void Close() override { close(); }
  int ShowModal() override {
    show();
    return 0;
  }
  void Show() override { show(); }
  void Hide() override { hide(); }
  // ---- ILinksForm
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void SetActivePageIndex(int Value) override;
  int GetActivePageIndex() override;
  void FillDirectLinksView(const std::vector<std::string>& AList) override;
  void FillPlainLinksView(const std::vector<std::string>& AList) override;
  void FillHTMLView(const std::vector<std::string>& AList) override;
  void FillForumCodeView(const std::vector<std::string>& AList) override;
  void CheckCopyLabels() override;
  void Processing(bool InProcess) override;
  bool CheckAllSelect(TLinksView AView) override;
  void CopyListItems(TLinksView AView, bool CopyAll) override;
  void SelectAll(TLinksView AView) override;
  TLinksView GetViewFromPage(int APageIndex) override;
  void SetMenuItemStatus(TLinksView AView) override;

  // ---- for pictures: shown without fetching anything.
  void TEST_SkipShowFetch() { FShown = true; }

  // Tabs, pages, copy buttons and lists, by page index.
  std::array<QToolButton*, PageCount> Tabs{};
  std::array<QFrame*, PageCount> Pages{};
  std::array<QPushButton*, PageCount> CopyButtons{};
  std::array<QListWidget*, PageCount> Lists{};
  QMenu* pmLinks;
  QAction *pmCopy, *pmCopyAll;
  TBusyOverlay* Busy;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QListWidget* ListOf(TLinksView AView) const;
  void Fill(int page, const std::vector<std::string>& lines);
  void ShowPage(int index);

  QButtonGroup* FTabGroup;
  int FPage = 0;
  bool FShown = false;
  std::unique_ptr<TFileLinksController> FController;
};
