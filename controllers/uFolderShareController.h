// TFolderShareController: the logic behind the folder sharing window. For one
// folder it reads and sends the sharing mode ("Only Me" or "Everyone" with the
// link), the visitors' access, whether a password protects the folder, the
// subdomain, and builds the link codes; it also lists the members invited to
// the folder, sends new invitations, changes members' access and removes them.
//
// The folder's password is never read back: the service's text is dropped on
// arrival (TFolderProperties::HasPassword), the window shows only whether one
// is set, and a save without a new password keeps the one the service has.
//
// Threading: main thread only. Every service call runs on a worker of its
// own that works on copies; its result comes back on the main thread through
// a weak reference and is dropped once the controller (its window) is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm
#include "records/uMyObjects.h"           // TFolderProperties, RInvitedMember, TProcessType

class TMyItem;

enum TTabFolderProperty : uint8_t { tpGeneral = 0, tpMoreOptions = 1 };

// Addresses typed into an invitation or send field, split at blanks, "," and
// ";": the valid ones in order, and every rejected non-empty entry (invalid,
// or the user's own address when ownEMail is given; compared without regard
// to case).
struct TAddressSplit {
  std::vector<std::string> Valid;
  std::vector<std::string> Rejected;
};
TAddressSplit SplitEMailAddresses(const std::string& text, const std::string& ownEMail = std::string());
// Warns once per rejected entry (Errors.invalidEmail).
void WarnRejectedAddresses(const std::vector<std::string>& rejected);

class IFolderShareForm : public IForm {
 public:
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  // Busy overlay on or off; the save button is disabled while on.
  virtual void Processing(bool InProcess) = 0;
  // Fills the hint texts of the invitation and message fields.
  virtual void DoFormShow() = 0;
  // Shows the controller's properties and the folder link.
  virtual void FillFolderProperties() = 0;
  virtual void BringToFront() = 0;
  // The subdomain field's text without surrounding blanks; with an empty
  // field a shown check result fades out.
  virtual std::string OnBeforeCheckSubdomain() = 0;
  virtual void ShowSubdomainResult(const std::string& AResult) = 0;
  virtual std::string GetSubdomainText() = 0;
  // Whether the password box is ticked, the password typed (empty: none
  // typed) and whether password and confirmation agree (focusing the
  // confirmation when not).
  virtual bool HasNewPassword() = 0;
  virtual std::string GetPasswordText() = 0;
  virtual bool CheckConfirmPassword() = 0;
  // 0 view only, 1 upload and edit.
  virtual int GetPermissionsIndex() = 0;
  virtual std::string GetSharingLinkText() = 0;

  // ---- members
  // True when the invitation field holds anything but its hint.
  virtual bool NewInvitesExist() = 0;
  virtual std::string InviteMembersText() = 0;
  // The message typed, else the hint with the folder's name.
  virtual std::string CustomizeMessageText() = 0;
  // Access of new members: 0 read, 1 write.
  virtual uint8_t GetNewMemberPresmissions() = 0;
  // Appends one record per member row (the owner row left out).
  virtual void GetInvitedMemberList(std::vector<RInvitedMember>& AList) = 0;
  // Rebuilds the member rows; none: the list could not be read.
  virtual void DoFillInvites(const std::vector<RInvitedMember>* AEMails) = 0;
};

class TFolderShareController {
 public:
  TFolderShareController();
  virtual ~TFolderShareController();
  TFolderShareController(const TFolderShareController&) = delete;
  TFolderShareController& operator=(const TFolderShareController&) = delete;

  // The service's web domain: subdomains are shown and sent relative to it.
  static std::string WebDomain();

  // ---- called by the window
  void OnFormCreate(IFolderShareForm* AForm);
  // False while busy: the window stays.
  bool OnFormCloseQuery() const { return FInProcess <= 0; }
  void OnFormClose();
  void OnFormDestroy();
  void OnTabChanged(TTabFolderProperty ATabFolderProperty);
  void bSaveClick();
  void bCheckClick();
  void bGoClick();
  // The text without surrounding blanks.
  std::string OnSubdomainExit(const std::string& AText);
  // The link codes of the folder: its link percent-encoded, its name escaped.
  std::string GetHTMLCode() const;
  std::string GetForumCode() const;
  std::string GetEmbedCode() const;
  std::string GetWidgetCode(int W, int H) const;
  void PreviewEmbedFolder();
  void PreviewWidget();
  void FindActiveInvitesForDirectory();
  // Raises the busy state and loads the member list again (language change).
  void ReloadMembers();
  // Removes the members in AEMails (set by the window); the list reloads.
  void RemoveMembers();

  // ---- called by the main controller: takes the folder, its local parent
  // folder and how it is known; shows the window and loads.
  void Show(std::unique_ptr<TMyItem> AFileItem, const std::string& ADirectory, TProcessType AProcessType);

  // ---- state the window reads and writes
  std::vector<std::string> AEMails;
  bool InvitesAccessChanged = false;
  bool DoNotSharedFlag = true;
  const TFolderProperties* SFProperties() const { return FSFProperties.get(); }
  // The folder's link and name as they were when last read on this thread.
  std::string FolderLink() const { return FFolderLink; }
  std::string FolderName() const { return FFolderName; }
  bool HasItem() const { return FMyItem != nullptr; }
  int InProcess() const { return FInProcess; }
  TProcessType ProcessType() const { return FProcessType; }
  const std::string& Directory() const { return FDirectory; }
  // Marks the member list as unread (DoFillInvites got none).
  void SetHasInvites(bool value) {
    if (FSFProperties) FSFProperties->HasInvites = value;
  }

  // ---- for pictures: a folder and its properties without the service.
  void TEST_SetFolder(std::unique_ptr<TMyItem> item, std::unique_ptr<TFolderProperties> props);

 private:
  using TLife = std::weak_ptr<TFolderShareController*>;
  // Raises or lowers the busy count and tells the window.
  void Processing(bool InProcess);
  // Runs `work` on a worker counted in `count`; false when it could not start.
  static bool StartWorker(std::atomic<int32_t>& count, std::function<void()> work, const char* place);
  // From a worker: runs `step` on the main thread unless the controller went.
  static void OnMain(const TLife& life, std::function<void(TFolderShareController&)> step);

  void OnGetPropertiesTerminate(std::unique_ptr<TFolderProperties> props, const std::string& errorText,
                                const std::string& link);
  void SetChanges();
  void OnSetPropertiesTerminate(const std::string& errorText);
  // The invitations and access changes taken at the save, sent once the
  // sharing mode went through.
  void SendMembers();
  void UnInvite();

  IFolderShareForm* Form = nullptr;
  int FInProcess = 0;
  // Shared with the workers that read it, so it lives until they are done.
  std::shared_ptr<TMyItem> FMyItem;
  std::string FFolderLink, FFolderName;
  std::string FDirectory;
  TProcessType FProcessType = ptNone;
  std::string CheckSubdomainResult;
  bool FirstPropertiesOpened = true;
  std::unique_ptr<TFolderProperties> FSFProperties;

  // Taken from the window when the save starts.
  struct TPendingMembers {
    std::vector<std::string> Emails;
    std::string Text;
    uint8_t Access = 0;
    bool AccessChanged = false;
    std::vector<RInvitedMember> Members;
  };
  std::unique_ptr<TPendingMembers> FPending;

  std::shared_ptr<TFolderShareController*> FLife;
};
