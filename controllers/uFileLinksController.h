// TFileLinksController: the logic behind the links window: for the items
// chosen in the file menu, four lists of lines ready to copy: plain links,
// direct links, HTML code and forum code. Links the items lack are fetched on
// two workers; the codes are built on the main thread once the links are in.
//
// A private folder is made public only when the user says so: the plain-links
// worker first reads every folder's sharing, the controller asks about each
// private one, and a second pass shares the accepted ones and fetches their
// links. A folder left private gets no line. Every address shown goes out
// percent-encoded.
//
// Threading: main thread only. The workers share the item list with the
// controller (they keep it alive) and report through end handlers that are
// dropped once the controller is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm

class TMyItem;
template <class T>
class TMyList;
namespace platform {
class TThread;
}

// A list of the window, as the window names it to its controller.
using TLinksView = const void*;

class ILinksForm : public IForm {
 public:
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  virtual void SetActivePageIndex(int Value) = 0;
  virtual int GetActivePageIndex() = 0;
  // Each adds one row per line, in order, after the rows already there.
  virtual void FillDirectLinksView(const std::vector<std::string>& AList) = 0;
  virtual void FillPlainLinksView(const std::vector<std::string>& AList) = 0;
  virtual void FillHTMLView(const std::vector<std::string>& AList) = 0;
  virtual void FillForumCodeView(const std::vector<std::string>& AList) = 0;
  // Captions and enabling of the copy buttons.
  virtual void CheckCopyLabels() = 0;
  virtual void Processing(bool InProcess) = 0;
  // True when the list has no selected row or every row selected.
  virtual bool CheckAllSelect(TLinksView AView) = 0;
  virtual void CopyListItems(TLinksView AView, bool CopyAll) = 0;
  virtual void SelectAll(TLinksView AView) = 0;
  // The list of a page; none for any other index.
  virtual TLinksView GetViewFromPage(int APageIndex) = 0;
  virtual void SetMenuItemStatus(TLinksView AView) = 0;
};

class TFileLinksController {
 public:
  enum : int { PagePlain = 0, PageDirect = 1, PageHTML = 2, PageForum = 3 };

  TFileLinksController();
  virtual ~TFileLinksController();
  TFileLinksController(const TFileLinksController&) = delete;
  TFileLinksController& operator=(const TFileLinksController&) = delete;

  void OnFormCreate(ILinksForm* AForm);
  // The items to show links for (owned); set before the window shows.
  void SetItems(std::unique_ptr<TMyList<TMyItem>> AItems);
  void OnFormShow();
  void OnFormClose();
  void OnFormDestroy();
  void OnPageChange(int APageIndex);
  void OnCopyLinks(TLinksView AView, bool ACopyAll);

  // ---- state, for the window and tests
  // Workers running or questions open.
  int InWork() const { return FInWork; }
  size_t ItemCount() const;
  // The folders the user allowed to become public, as the message named them.
  const std::string& SharedFolders() const { return FSharedFolders; }

  // The items as the workers and fills see them.
  using TItems = std::shared_ptr<TMyList<TMyItem>>;

 private:
  void Processing(bool InProcess);
  void StartPlainLinks(const std::vector<TMyItem*>& toShare);
  void OnFillPlainLinksTerminate(platform::TThread* Sender);
  void FinishPlainLinks();
  void FillDirectLinks();
  void OnFillDirectLinksTerminate(platform::TThread* Sender);
  void FillDueCodes();
  void FillHTMLCode();
  void FillForumCode();
  std::vector<std::string> CodeLines(bool html);

  ILinksForm* Form = nullptr;
  TItems MyItems;
  int LastLinksPageIndex = 0;
  bool FirstDirectLinks = true;
  bool FirstForumCode = true;
  bool FirstHTMLCode = true;
  // Codes asked for while the links they need were still being fetched.
  bool FHTMLDue = false;
  bool FForumDue = false;
  bool FPlainBusy = false;
  bool FDirectBusy = false;
  int FInWork = 0;
  // Folders known to be shared with everyone who has the link.
  std::set<const TMyItem*> FPublicFolders;
  std::string FSharedFolders;
  std::shared_ptr<TFileLinksController*> FSelf;
};
