// The text catalogue: every user-visible text, one field per text, grouped in
// section records, filled with English defaults by LoadDefault.
//
// Threading: the catalogue in use is an immutable snapshot. Readers on any
// thread take it with Translation() and read fields from it; a language
// switch builds a new catalogue and publishes it with SetTranslation, so a
// reader never sees a half-loaded one.
#pragma once

#include <memory>
#include <string>

struct TServerMessagesTranslation {
  std::string specifyEmailAsLogin;
  std::string userExists;
};

struct TSyncTranslation {
  std::string folderNotFound;
};

struct TCommonTranslation {
  std::string logSendStart;
};

struct TErrorsTranslation {
  std::string parentFolderNotFoundInList;
  std::string createDestFolder;
  std::string destDirNotFound;
  std::string CopyFile;
  std::string moveFile;
  std::string moveFolder;
  std::string RenameFile;
  std::string renameFolder;
  std::string DeleteFile;
  std::string DeleteFolder;
  std::string sourceFileNotExists;
  std::string calculateMD5;
  std::string Execute;
  std::string uploadFileLarge;
  std::string downloadOwnBigFiles1;
  std::string downloadBigFiles2;
  std::string spaceNotEnoughOnSite;
  std::string spaceNotEnough;
  std::string limitExceeded;
  std::string foldersLimitExceeded;
  std::string FileNotFound;
  std::string incorrectLoginOrPassword;
};

struct TInfosTranslation {
  std::string accountInactive_;
  std::string accountBanned;
};

class TTranslation {
 public:
  std::string Path;
  std::string Language;
  TServerMessagesTranslation ServerMessages;
  TSyncTranslation SyncTranslation;
  TCommonTranslation Common;
  TErrorsTranslation Errors;
  TInfosTranslation Infos;

  // Sets every text to its built-in English value.
  void LoadDefault();
};

// The catalogue in use; made with the English defaults on first use.
std::shared_ptr<const TTranslation> Translation();
// Publishes a new catalogue for every later reader.
void SetTranslation(std::shared_ptr<const TTranslation> translation);
