// TFilePropertiesController: the logic behind the window of one synchronised
// file's properties. It shows what the service knows of the file (links,
// location, size, downloads, description, tags, the private flag, a
// preview), saves changed description, tags and private flag to the
// service, renames the local file, and copies another local file over it so
// that synchronisation uploads the new content.
//
// The window is a passive view behind IFilePropertiesForm; it forwards its
// events to the On.../Do... methods. Workers report through end handlers on
// the main thread; once the window has closed (or the controller is gone)
// their results are dropped.
//
// Threading: main thread only (the workers never touch the controller).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm
#include "records/uMyObjects.h"           // RFilePropertiesInfo

class TMyItem;
namespace platform {
class TThread;
}

// A caret place in a multi-line text: line and position, both from 0.
struct TCaretPos {
  int Line = 0;
  int Pos = 0;
  bool operator==(const TCaretPos&) const = default;
};

class IFilePropertiesForm : public IForm {
 public:
  // Each sets its argument to the field's trimmed value when the user
  // changed it against what was loaded (FileFieldChanged); else leaves it.
  virtual void GetTags(std::string& ATags) = 0;
  virtual void GetDescription(std::string& ADescription) = 0;
  // "-1" (ticked) or "0" when the box differs from the loaded flag.
  virtual void GetPrivate(std::string& AMakePrivate) = 0;
  // Disables the name field and gives its text.
  virtual void OnBeforeRenameFile(std::string& ANewFileName) = 0;
  // Shows the new name or the rename error; enables the name field.
  virtual void OnAfterRenameFile(const std::string& ANewFileName, bool ASuccess) = 0;
  // Puts the item's name back into the name field.
  virtual void OnCancelRanameFile() = 0;
  virtual void SetEditDirectLink(const std::string& AText) = 0;
  // Shows the text in the error line, or hides the line when empty; clears the text.
  virtual void OnSetError(std::string& AErrorMessage) = 0;
  // Busy overlay on and the sections disabled while AInWork > 0.
  virtual void OnProcessing(int AInWork) = 0;
  virtual void OnGetFileDescription(const TFileDescription& FileDesc) = 0;
  virtual void OnGetFilePropertiesInfo(const RFilePropertiesInfo& Info) = 0;
  virtual void SetCharLeft() = 0;
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  // Fills the fields from the item.
  virtual void OnFormShow(const TMyItem& AMyItem) = 0;
  virtual uintptr_t GetHandle() = 0;
  // The picture's encoded bytes (as the service delivered them).
  virtual void OnGetMyItemPreview(const std::vector<uint8_t>& AImage) = 0;
  // A file chooser starting at AOldName; true when a file other than
  // AOldName (compared without regard to case) was chosen.
  virtual bool OpenDialogExecute(const std::string& AOldName, std::string& ANewName) = 0;
  virtual std::string GetDescriptionText() = 0;
  virtual void SetDescriptionText(const std::string& AText) = 0;
  virtual TCaretPos GetDescriptionCaretPos() = 0;
  virtual void SetDescriptionCaretPos(const TCaretPos& ACaretPos) = 0;
  virtual void SetErrorFlag(bool Value) = 0;
};

class TFilePropertiesController {
 public:
  // The longest description the service keeps, in characters.
  static constexpr size_t MaxDescriptionLength = 255;
  // Stands for a value the user did not change.
  static constexpr const char* NotChanged = "NOT_CHANGED";

  TFilePropertiesController();
  virtual ~TFilePropertiesController();
  TFilePropertiesController(const TFilePropertiesController&) = delete;
  TFilePropertiesController& operator=(const TFilePropertiesController&) = delete;

  // ---- the window's events
  // Keeps the view (not owned) and lets it set itself up.
  void OnFormCreate(IFilePropertiesForm* AForm);
  // Takes the file (owned from now on) and the local folder that holds it.
  void SetMyItem(std::unique_ptr<TMyItem> FileItem, const std::string& ADirectory);
  void DoFormShow();
  void OnFormClose();
  void OnFormDestroy();
  // Sends what the user changed of tags, description and private flag.
  void OnButtonSaveClick();
  // Copies a chosen local file over the synchronised one.
  void OnUpdateSaveClick();
  // Renames the local file to the name field's text.
  void DoRenameFile();
  void DoCancelRename();
  // After every key in the description: keeps it within its limit.
  void DoDescKeyPress();

  // ---- state, for the window and tests
  const TMyItem* MyItem() const { return FMyItem.get(); }
  const std::string& Directory() const { return FDirectory; }
  const RFilePropertiesInfo& FirstFilePropInfo() const { return FFirstFilePropInfo; }
  int InWork() const { return FInWork; }
  bool Closed() const { return FCloseForm; }
  // The file's folder in the account: "/Brelvo" and the folder's path below
  // the synchronised folder that holds it ("/Brelvo/Docs").
  std::string Location() const;
  // The remaining characters of the description.
  int CharLeft() const;

  // Whether `field` (trimmed) is a change against the loaded value; with no
  // value loaded an empty field is no change. The window's Get... use it.
  static bool FileFieldChanged(const std::string& field, const std::string& loaded, bool anyLoaded,
                               std::string& trimmed);

 private:
  void Processing(int PlusProcessingCounter);
  void DoSetError();
  void OnGetFilePropertiesInfoTerminate(platform::TThread* Sender);
  void OnGetItemDirectLinkTerminate(platform::TThread* Sender);
  void OnGetMyItemPreviewTerminate(platform::TThread* Sender);
  void OnSaveFilePropertiesTerminate(platform::TThread* Sender);
  void OnUpdateTerminate(platform::TThread* Sender);
  // An end handler that reaches this controller only while it lives.
  std::function<void(platform::TThread*)> EndHandler(void (TFilePropertiesController::*handler)(platform::TThread*));

  IFilePropertiesForm* Form = nullptr;
  bool FCloseForm = false;
  int FInWork = 0;
  bool FIsPicture = false;
  std::string UpdateFrom;
  std::string UpdateTo;
  bool FUpdateResult = false;
  std::string ErrorMessage;
  // Shared with the item workers, which use it until their end handler ran.
  std::shared_ptr<TMyItem> FMyItem;
  std::string FDirectory;  // with a final "/"
  RFilePropertiesInfo FFirstFilePropInfo;
  TCaretPos PrevCaret;
  // Expires with the controller: late end handlers see it gone.
  std::shared_ptr<TFilePropertiesController*> FSelf;
};
