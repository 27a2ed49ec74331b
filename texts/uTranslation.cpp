#include "texts/uTranslation.h"

#include <atomic>

void TTranslation::LoadDefault() {
  ServerMessages.specifyEmailAsLogin = "You should specify email as your login";
  ServerMessages.userExists = "User already exists";
  SyncTranslation.folderNotFound = "Folder not found";
  Common.logSendStart = "Session log sending...";
  Errors.parentFolderNotFoundInList = "Parent folder not found";
  Errors.createDestFolder = "Unable to create destination folder";
  Errors.destDirNotFound = "Destination directory not found";
  Errors.CopyFile = "Unable to copy file";
  Errors.moveFile = "Unable to move file";
  Errors.moveFolder = "Unable to move folder";
  Errors.RenameFile = "Unable to rename file";
  Errors.renameFolder = "Unable to rename folder";
  Errors.DeleteFile = "Unable to delete file";
  Errors.DeleteFolder = "Unable to delete folder";
  Errors.sourceFileNotExists = "Source file does not exist";
  Errors.calculateMD5 = "Unable to calculate MD5";
  Errors.Execute = "Unable to execute";
  Errors.uploadFileLarge = "File size is too large";
  Errors.downloadOwnBigFiles1 = "Files from your account bigger than";
  Errors.downloadBigFiles2 = "can be directly downloaded with Premium account only.";
  Errors.spaceNotEnoughOnSite = "Not enough free space in your account";
  Errors.spaceNotEnough = "Not enough free space on the disk";
  Errors.limitExceeded = "Files limit exceeded in the directory";
  Errors.foldersLimitExceeded =
      "Max folders count reached. You allowed to create no more than 10000 folders";
  Errors.FileNotFound = "File not found";
  Errors.incorrectLoginOrPassword = "The Login and/or Password did not match our records";
  Infos.accountInactive_ =
      "Your %s account is no longer active. You can reactivate it by signing in through your "
      "browser";
  Infos.accountBanned =
      "Sorry, but this e-mail address has been banned. Please look at the Terms of Use";
}

namespace {
std::atomic<std::shared_ptr<const TTranslation>>& Slot() {
  static std::atomic<std::shared_ptr<const TTranslation>> slot{[] {
    auto t = std::make_shared<TTranslation>();
    t->LoadDefault();
    return std::shared_ptr<const TTranslation>(t);
  }()};
  return slot;
}
}  // namespace

std::shared_ptr<const TTranslation> Translation() { return Slot().load(); }

void SetTranslation(std::shared_ptr<const TTranslation> translation) {
  if (translation) Slot().store(std::move(translation));
}
