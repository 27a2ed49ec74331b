// The program's exception classes.
//
// Every failure travels as an exception derived from `Exception`, which holds
// the message and the call stack taken where it was made. `TEmptyException`
// and its children are silent: they unwind an operation and are never shown
// or written to the log. `TMyException` carries a catalogue text;
// `TMyExceptionWithAddon` adds a detail (a path, an id) that the log shows in
// place of the message.
//
// ClassName() gives the class name that the log writes. Thread-safe values.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "foundation/uExceptionHook.h"

// The base of all program exceptions.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {});
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const TStackInfo& StackInfo() const noexcept { return FStack; }
  std::string StackText() const { return StackToText(FStack); }

 private:
  std::string FMessage;
  TStackInfo FStack;
};

// Declares an exception class that only names itself.
#define BRELVO_DECLARE_EXCEPTION(Name, Base)                                  \
  class Name : public Base {                                                 \
   public:                                                                   \
    using Base::Base;                                                        \
    const char* ClassName() const noexcept override { return #Name; }        \
  }

// Silent family.
class TEmptyException : public Exception {
 public:
  TEmptyException() : Exception(std::string()) {}
  const char* ClassName() const noexcept override { return "TEmptyException"; }
};
BRELVO_DECLARE_EXCEPTION(TExitException, TEmptyException);
BRELVO_DECLARE_EXCEPTION(TUnjoinException, TEmptyException);

// The platform's thread error (a thread could not be created).
BRELVO_DECLARE_EXCEPTION(EThread, Exception);
// A text that does not read as the value asked for (a number, a format).
BRELVO_DECLARE_EXCEPTION(EConvertError, Exception);
// A hardware or signal fault turned into an exception.
BRELVO_DECLARE_EXCEPTION(EExternal, Exception);

class TMyException : public Exception {
 public:
  explicit TMyException(std::string msg) : Exception(std::move(msg)) {}
  const char* ClassName() const noexcept override { return "TMyException"; }
};

class TMyExceptionWithAddon : public TMyException {
 public:
  explicit TMyExceptionWithAddon(std::string msg, std::string addon = {})
      : TMyException(std::move(msg)), Addon(std::move(addon)) {}
  const char* ClassName() const noexcept override { return "TMyExceptionWithAddon"; }
  std::string Addon;
};

// Raised with a caller's text.
BRELVO_DECLARE_EXCEPTION(TDownloadException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TUploadException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TUploadStartException, TUploadException);
BRELVO_DECLARE_EXCEPTION(TSyncException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TConnectException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TLocalException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TDBException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TAccountRenameFileException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TAccountRenameFolderException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TAccountDeleteFileException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TAccountDeleteFolderException, TMyExceptionWithAddon);
BRELVO_DECLARE_EXCEPTION(TAccountCreateFolderException, TMyExceptionWithAddon);

// Classes that build their own message from the catalogue.
#define BRELVO_DECLARE_MESSAGE_EXCEPTION(Name, ArgType)                        \
  class Name : public TMyExceptionWithAddon {                                 \
   public:                                                                    \
    explicit Name(ArgType arg);                                               \
    const char* ClassName() const noexcept override { return #Name; }         \
  }

BRELVO_DECLARE_MESSAGE_EXCEPTION(TParentNotFoundException, int64_t);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TCreateFolderException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TDestinationDirNoFound, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TCopyFileException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TCopyFolderException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TMoveFileException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TMoveFolderException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TRenameFileException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TRenameFolderException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TDeleteFileException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TDeleteFolderException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TFileExistsException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TCalcMd5Exception, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TExecuteException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TFileSizeLimitException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TDownloadFileSizeLimitException, int64_t);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TAccountInactiveException, const std::string&);
BRELVO_DECLARE_MESSAGE_EXCEPTION(TAccountBannedException, const std::string&);

#define BRELVO_DECLARE_FIXED_EXCEPTION(Name)                                   \
  class Name : public TMyExceptionWithAddon {                                 \
   public:                                                                    \
    Name();                                                                   \
    const char* ClassName() const noexcept override { return #Name; }         \
  }

BRELVO_DECLARE_FIXED_EXCEPTION(TAccountFreeSpaceException);
BRELVO_DECLARE_FIXED_EXCEPTION(TLocalFreeSpaceException);
BRELVO_DECLARE_FIXED_EXCEPTION(TFilesLimitException);
BRELVO_DECLARE_FIXED_EXCEPTION(TFoldersLimitException);

class TAccountItemExistsException : public TMyExceptionWithAddon {
 public:
  TAccountItemExistsException(int64_t id, bool isFile);
  const char* ClassName() const noexcept override { return "TAccountItemExistsException"; }
};

// Sign-in and sign-up failures carry the service's text; GetTranslatedMessage
// replaces the known service sentences by catalogue texts.
class TLoginException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "TLoginException"; }
  std::string GetTranslatedMessage() const;
};

class TSignUpException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "TSignUpException"; }
  std::string GetTranslatedMessage() const;
};

// The signed-in account's owned-file size limit as text, for
// TDownloadFileSizeLimitException; installed by the account.
using TTextProvider = std::string (*)();
void SetOwnedSizeLimitProvider(TTextProvider provider);

// Whether an exception belongs to the silent family.
bool IsSilentException(const std::exception& e);

// The class name the log writes for any exception.
std::string ExceptionClassName(const std::exception& e);
