// TFileShareController: the logic behind the file share window. For one file
// of the account the window has three pages: Links (download link, direct
// link, a preview for pictures), Send (e-mail the file's link with a message)
// and More Options (HTML and forum codes). Each page loads once; the direct
// link (premium accounts) and the preview come from workers.
//
// Threading: main thread only. The link and preview workers work on copies
// of the file, never on the window's; a result that arrives after the window
// closed (or the controller went) is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controllers/uMainController.h"  // IForm

class TMyItem;
namespace platform {
class TMemoryStream;
class TThread;
}

enum eFilePropertiesTab : uint8_t { efpLinks = 0, efpSend = 1, efpOther = 2 };
// A set of pages: bit (1 << tab).
using SFilePropertiesTab = uint8_t;
constexpr SFilePropertiesTab FileTabBit(eFilePropertiesTab t) { return static_cast<SFilePropertiesTab>(1u << t); }
constexpr SFilePropertiesTab AllFileTabs = FileTabBit(efpLinks) | FileTabBit(efpSend) | FileTabBit(efpOther);

class IFileShareForm : public IForm {
 public:
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  // Also empties the link and code fields.
  virtual void SetTranslation() = 0;
  // Enables the pages in ShownTab and selects CurrentTab (which loads it).
  virtual void SetTabs(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab) = 0;
  // Busy overlay on or off; the tab buttons are disabled while on.
  virtual void Processing(bool InProcess) = 0;
  // Common.Save while the send button shows, else Common.Close.
  virtual std::string GetBtnCloseCaption() = 0;
  // The message typed, else the hint with the file's name.
  virtual std::string GetMessageText() = 0;
  // The addresses typed; empty while the field shows its hint.
  virtual std::string GetAddPeopleText() = 0;
  virtual void SetDownloadLinkText(const std::string& s) = 0;
  virtual void SetDirectLinkText(const std::string& s) = 0;
  virtual void SetHTMLText(const std::string& s) = 0;
  virtual void SetForumText(const std::string& s) = 0;
  virtual void SetDirectLinkEnabled(bool v) = 0;
  virtual void SetPremiumVisible(bool v) = 0;
  // The window's message handle, for the preview request.
  virtual intptr_t GetHandle() = 0;
  // Makes room for the preview picture.
  virtual void AlignLinks() = 0;
  virtual void ShowSaveBtn(bool v) = 0;
  // Loads the preview picture; error empty on success.
  virtual void SetPreviewFromStream(platform::TMemoryStream& stream, std::string& error) = 0;
  virtual void BringToFront() = 0;
};

class TFileShareController {
 public:
  TFileShareController();
  virtual ~TFileShareController();
  TFileShareController(const TFileShareController&) = delete;
  TFileShareController& operator=(const TFileShareController&) = delete;

  // ---- called by the window
  void OnFormCreate(IFileShareForm* AForm);
  void OnFormClose();
  void OnChangePage(int ATabIndex);
  // The send button: sends to the valid addresses, then closes the window.
  void bCloseClick();
  void lPremiumClick();

  // Takes the file (owned) and shows the window on CurrentTab.
  void Show(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab, std::unique_ptr<TMyItem> FileItem);

  // ---- state
  std::string FileName() const;
  SFilePropertiesTab WasShownTab() const { return wasShownTab; }
  bool IsDirectLinkGetting() const { return isDirectLinkGetting; }
  bool Closed() const { return CloseForm; }

 private:
  using TLife = std::weak_ptr<TFileShareController*>;
  void Processing(bool v);
  void StartDirectLink();
  void OnGetItemDirectLinkTerminate(const std::string& directLink, const std::string& downloadLink);
  void OnGetMyItemPreviewTerminate(platform::TThread* Sender);
  // Codes of More Options from the window's copy of the file.
  void FillCodes();

  IFileShareForm* Form = nullptr;
  std::unique_ptr<TMyItem> MyItem;
  SFilePropertiesTab wasShownTab = 0;
  bool isDirectLinkGetting = false;
  bool CloseForm = false;
  std::shared_ptr<TFileShareController*> FLife;
};
