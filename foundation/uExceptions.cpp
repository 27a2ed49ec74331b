/*
 * Fills the program's exceptions with their texts and tells the log how to treat them. A
 * constructor here takes a message, mostly from the translation catalogue, adds a path, login or
 * id as the addon where there is one, and passes both down to Exception, which records the call
 * stack. While static objects are initialised, the platform layer also receives two functions that
 * turn its own failures into these classes. The one piece of state that changes later is an atomic
 * pointer to the function supplying the owned-size limit text.
 */
#include "foundation/uExceptions.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "texts/uTranslation.h"

// The stack is taken once, in the base constructor, so a later SetMessage changes the text but
// still leaves the original place of construction.
Exception::Exception(std::string message) : FMessage(std::move(message)), FStack(CaptureStack()) {}

namespace {
// A closed main-thread queue unwinds its waiters silently, as every stop does.
[[noreturn]] void RaiseExitOnClosedQueue() { throw TExitException(); }
// The comma expression makes the registration a side effect of initialising the constant, so it
// needs no explicit call at start-up.
const bool GClosedRaiserInstalled = (platform::SetClosedRaiser(&RaiseExitOnClosedQueue), true);
[[noreturn]] void RaiseThreadError(const std::string& message) { throw EThread(message); }
const bool GStartRaiserInstalled = (platform::SetStartErrorRaiser(&RaiseThreadError), true);
}  // namespace

namespace {
// The catalogue snapshot returned by Translation() lives to the end of the
// full expression, which copies the text into the exception.
#define Err() Translation()->Errors

// Null until a provider is installed; atomic because exceptions may be built on one thread while
// another sets the provider.
std::atomic<TTextProvider> GOwnedSizeLimit{nullptr};

std::string OwnedSizeLimitText() {
  // One load serves both the test and the call, so a provider reset to null in between cannot lead
  // to a call through null.
  TTextProvider p = GOwnedSizeLimit.load();
  return p ? p() : std::string();
}
}  // namespace

void SetOwnedSizeLimitProvider(TTextProvider provider) { GOwnedSizeLimit.store(provider); }

#define BRELVO_PATH_EXCEPTION(Name, Field)                                              \
  Name::Name(const std::string& path) : TMyExceptionWithAddon(Err().Field, path) {}

TParentNotFoundException::TParentNotFoundException(int64_t parentId)
    : TMyExceptionWithAddon(Err().parentFolderNotFoundInList) {
  // The base part is complete by now, so if making the text fails the exception keeps an empty
  // Addon instead of being replaced by another one.
  try {
    Addon = std::to_string(parentId);
  } catch (...) {
  }
}

BRELVO_PATH_EXCEPTION(TCreateFolderException, createDestFolder)
BRELVO_PATH_EXCEPTION(TDestinationDirNoFound, destDirNotFound)
BRELVO_PATH_EXCEPTION(TCopyFileException, CopyFile)
BRELVO_PATH_EXCEPTION(TMoveFileException, moveFile)
BRELVO_PATH_EXCEPTION(TMoveFolderException, moveFolder)
BRELVO_PATH_EXCEPTION(TRenameFileException, RenameFile)
BRELVO_PATH_EXCEPTION(TRenameFolderException, renameFolder)
BRELVO_PATH_EXCEPTION(TDeleteFileException, DeleteFile)
BRELVO_PATH_EXCEPTION(TDeleteFolderException, DeleteFolder)
BRELVO_PATH_EXCEPTION(TFileExistsException, sourceFileNotExists)
BRELVO_PATH_EXCEPTION(TCalcMd5Exception, calculateMD5)
BRELVO_PATH_EXCEPTION(TExecuteException, Execute)
BRELVO_PATH_EXCEPTION(TFileSizeLimitException, uploadFileLarge)

TCopyFolderException::TCopyFolderException(const std::string& path)
    : TMyExceptionWithAddon("Unable to copy folder", path) {}

// The limit text stands between two catalogue halves; without a provider it is empty and just the
// blanks remain.
TDownloadFileSizeLimitException::TDownloadFileSizeLimitException(int64_t id)
    : TMyExceptionWithAddon(Err().downloadOwnBigFiles1 + " " + OwnedSizeLimitText() + " " +
                                Err().downloadBigFiles2,
                            std::to_string(id)) {}

TAccountInactiveException::TAccountInactiveException(const std::string& login)
    : TMyExceptionWithAddon(FormatText(Translation()->Infos.accountInactive_, {"Brelvo"}), login) {}

TAccountBannedException::TAccountBannedException(const std::string& login)
    : TMyExceptionWithAddon(Translation()->Infos.accountBanned, login) {}

TAccountFreeSpaceException::TAccountFreeSpaceException()
    : TMyExceptionWithAddon(Err().spaceNotEnoughOnSite) {}
TLocalFreeSpaceException::TLocalFreeSpaceException()
    : TMyExceptionWithAddon(Err().spaceNotEnough) {}
TFilesLimitException::TFilesLimitException() : TMyExceptionWithAddon(Err().limitExceeded) {}
TFoldersLimitException::TFoldersLimitException()
    : TMyExceptionWithAddon(Err().foldersLimitExceeded) {}

TAccountItemExistsException::TAccountItemExistsException(int64_t id, bool isFile)
    : TMyExceptionWithAddon(isFile ? Err().FileNotFound : Translation()->SyncTranslation.folderNotFound,
                            std::to_string(id)) {}

// Looks for the known sentence anywhere in the message, so surrounding text does not matter, and
// leaves the stored message as it was.
std::string TLoginException::GetTranslatedMessage() const {
  try {
    if (Message().find("The Login and/or Password did not match our records") != std::string::npos)
      return Err().incorrectLoginOrPassword;
  } catch (const std::exception& e) {
    TLog::AddException("TLoginException.GetTranslatedMessage", &e);
  }
  // Reached for an unknown sentence and also after a logged catalogue failure; the caller then
  // gets the service's own words.
  return Message();
}

std::string TSignUpException::GetTranslatedMessage() const {
  try {
    // Holding the snapshot in a local keeps the catalogue alive until the chosen text has been
    // copied into the result.
    auto t = Translation();
    if (Message().find("You should specify email as your login") != std::string::npos)
      return t->ServerMessages.specifyEmailAsLogin;
    if (Message().find("User already exists") != std::string::npos)
      return t->ServerMessages.userExists;
  } catch (const std::exception& e) {
    TLog::AddException("TSignUpException.GetTranslatedMessage", &e);
  }
  return Message();
}

// The cast also matches classes derived from TEmptyException, such as TExitException, so a new
// silent class needs no change here.
bool IsSilentException(const std::exception& e) {
  return dynamic_cast<const TEmptyException*>(&e) != nullptr;
}

std::string ExceptionClassName(const std::exception& e) {
  // The program's classes name themselves through the virtual call; a subclass that does not
  // override ClassName reports its parent's name.
  if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->ClassName();
  int status = 0;
  const char* mangled = typeid(e).name();
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // For std::runtime_error the raw name "St13runtime_error" becomes "std::runtime_error"; if
  // demangling fails, the raw name is returned.
  return status == 0 && demangled ? demangled.get() : mangled;
}
