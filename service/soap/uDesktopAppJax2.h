// The service interface DesktopAppJax2: 149 operations, described once.
//
// BRELVO_DESKTOPAPPJAX2_OPERATIONS lists every operation as
//   OP(name, result, (parameter types...))
// in the wire's terms (string, Int64, Integer, Boolean, the list and record
// names of uDesktopAppJax2Types.h, None for no result). The parameters are
// sent as arg0…argN in this order. The interface class, the proxy's methods
// and the tests are all expanded from this one table.
//
// Parameters are passed by const reference; results come back by value:
// records as std::unique_ptr (null when the service sent none), lists as
// vectors (empty when it sent none), scalars as plain values.
//
// Threading: a DesktopAppJax2 object serves one call at a time; see
// THTTPRIO (service/uHTTPRIOEx.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "service/soap/uDesktopAppJax2Types.h"

// clang-format off
#define BRELVO_DESKTOPAPPJAX2_OPERATIONS(OP) \
  OP(login, string, (string, string)) \
  OP(signup, string, (string, string)) \
  OP(signupWithName, string, (string, string, string, string)) \
  OP(signupUsername, string, (string, string, string)) \
  OP(signupUsernameWithName, string, (string, string, string, string, string)) \
  OP(isVerified, Boolean, (string, string)) \
  OP(verifyEmail, baseResponse, (string, string)) \
  OP(changePassword, string, (string, string, string)) \
  OP(restorePassword, string, (string)) \
  OP(getAccountInfo, accountInfo, (string, string)) \
  OP(isAccountActive, Boolean, (string, string)) \
  OP(isAccountBanned, Boolean, (string, string)) \
  OP(isAccountPremium, Boolean, (string, string)) \
  OP(isExistsLoginPassword, Boolean, (string, string)) \
  OP(uploaderLoggedIn, Boolean, (string, string, string, string)) \
  OP(hasRightUpload, Boolean, ()) \
  OP(firstRun, string, (string, string)) \
  OP(run, string, (string, string, string, string)) \
  OP(applyPromoCodeForUserAfterRegistration, None, (string, string, string)) \
  OP(applyPlanByIMEI, string, (string, string, string)) \
  OP(validateSubscription, None, (string, string, string, string, string, string)) \
  OP(getSpaceLimit, Int64, (string, string)) \
  OP(getFreeSpace, Int64, (string, string)) \
  OP(getMaxFileSize, Int64, (string, string)) \
  OP(getOwnedSizeLimit, Int64, ()) \
  OP(getNotOwnedSizeLimit, Int64, ()) \
  OP(getSharedDirSize, Int64, (string, string, Int64)) \
  OP(getAllSettings, userSettingsArray, (string, string)) \
  OP(getSettingGroups, settingsGroupArray, (string, string)) \
  OP(getSettings, userSettings, (string, string, Integer)) \
  OP(checkSettings, stringArray, (string, string, userSettings)) \
  OP(applySettings, stringArray, (string, string, userSettings)) \
  OP(getOperationDescriptions, stringArray, ()) \
  OP(getRoot, accountItem, (string, string)) \
  OP(getFiles, accountItemArray, (string, string, longArray)) \
  OP(getDirs, accountItemArray, (string, string, longArray)) \
  OP(getItems, accountItemArray, (string, string, Int64)) \
  OP(getItemsCount, Int64, (string, string, Int64)) \
  OP(getItemsPartial, accountItemArray, (string, string, Int64, Integer, Integer)) \
  OP(getAllFolders, accountItemArray, (string, string)) \
  OP(getAllItems, accountItemArray, (string, string)) \
  OP(getFileInfo, accountItem, (string, string, Int64)) \
  OP(getDirInfo, accountItem, (string, string, Int64)) \
  OP(getItemInfo, accountItem, (string, string, Int64, Boolean)) \
  OP(getSharedDirItems, accountItemArray, (string, string, Int64, string, string)) \
  OP(getDirLinkItems, accountItemArray, (string, string)) \
  OP(getRecycleBinItems, accountItemArray, (string, string)) \
  OP(getFavorites, accountItemArray, (string, string)) \
  OP(searchAccount, accountItemArray, (string, string, Int64, string, Integer)) \
  OP(searchFileByDirId, accountItem, (string, string, string, Integer, Int64)) \
  OP(decodeId, string, (string, string, string)) \
  OP(decodeLink, Int64, (string, string, string)) \
  OP(checkFile, Int64, (string, string, Int64)) \
  OP(checkFileAlive, Boolean, (string)) \
  OP(getDirectLink, string, (string, string, string)) \
  OP(getFileDownloadLink, string, (string, string, Int64)) \
  OP(getPreviewLink, string, (string, string, Int64)) \
  OP(getVideoPreviewLink, string, (string, string, Int64)) \
  OP(getSmallImageLink, string, (string, string, Int64, Integer)) \
  OP(getPlaylistLink, string, (string, string, Int64)) \
  OP(getSharedPlaylistLink, string, (string, string, Int64, string, string)) \
  OP(getFileVersionLink, string, (string, string, Int64, Integer)) \
  OP(createNewFolder, Int64, (string, string, Int64, string)) \
  OP(creatNewFolder, Boolean, (string, string, Int64, string)) \
  OP(renameFile, Int64, (string, string, Int64, string)) \
  OP(renameFolder, Int64, (string, string, Int64, string)) \
  OP(renameFileEx, string, (string, string, Int64, string)) \
  OP(renameFolderEx, string, (string, string, Int64, string)) \
  OP(deleteFile, None, (string, string, Int64)) \
  OP(deleteFiles, None, (string, string, longArray)) \
  OP(deleteFolder, None, (string, string, Int64)) \
  OP(deleteFolders, None, (string, string, longArray)) \
  OP(deleteFileFinal, None, (string, string, Int64)) \
  OP(deleteFilesFinal, None, (string, string, longArray)) \
  OP(deleteFolderFinal, None, (string, string, Int64)) \
  OP(restoreFile, None, (string, string, Int64)) \
  OP(restoreFiles, None, (string, string, longArray)) \
  OP(restoreFolder, None, (string, string, Int64)) \
  OP(restoreFolders, None, (string, string, longArray)) \
  OP(emptyRecycleBin, Integer, (string, string)) \
  OP(pasteFilesDirs, string, (string, string, Int64, Boolean, longArray, longArray)) \
  OP(addToMyAccount, string, (string, string, Int64, string)) \
  OP(addToFavorites, Int64, (string, string, Int64)) \
  OP(removeFromFavorites, Int64, (string, string, Int64)) \
  OP(markSynchronized, None, (string, string, Int64)) \
  OP(syncFinished, None, (string, string, Int64)) \
  OP(downloadFinished, None, (string, string, Int64)) \
  OP(reportAbuse, string, (string, string, Boolean, string, string, string, string, string, string, string)) \
  OP(startSharingForDir, None, (string, string, stringArray, string, Int64)) \
  OP(startSharingForDirEx, None, (string, string, stringArray, string, Int64, string)) \
  OP(startSharingForFile, None, (string, string, stringArray, string, Int64)) \
  OP(unInviteDirectory, None, (string, string, stringArray, Int64)) \
  OP(unInviteDirectoryForAll, None, (string, string, Int64)) \
  OP(getSharedDirsByInvitedEmail, sharedInviteArray, (string, string)) \
  OP(getActiveInvitesForUser, sharedInviteArray, (string, string)) \
  OP(getInActiveSharedInvitesForDir, sharedInviteArray, (string, string)) \
  OP(findInvitedMembersForDirectory, invitedMemberArray, (string, string, Int64)) \
  OP(findActiveInvitesForFile, sharedInviteArray, (string, string, Int64)) \
  OP(findActiveInvitesForDirectory, sharedInviteArray, (string, string, Int64)) \
  OP(acceptInviteForDirectory, None, (string, string, Int64)) \
  OP(acceptInviteForFile, None, (string, string, Int64)) \
  OP(getInvitePermission, string, (string, string, Int64)) \
  OP(setInvitesPermissions, None, (string, string, Int64, invitedMemberArray)) \
  OP(getFolderPermissions, dirPermissionsInfo, (string, string, Int64)) \
  OP(setFolderPermissions, None, (string, string, Int64, dirPermissionsInfo)) \
  OP(getFolderSharingProperties, sharedFolderPropertiesArray, (string, string, Int64)) \
  OP(setFolderSharingProperties, string, (string, string, Int64, sharedFolderProperties)) \
  OP(checkSharedDirAccess, Integer, (string, string, Int64, string, string)) \
  OP(checkSubdomain, string, (string, string, Int64, string)) \
  OP(setForPublisherOnly, Boolean, (string, string, Int64, Boolean)) \
  OP(getFilePropertiesInfo, filePropertiesInfo, (string, string, Int64)) \
  OP(getFileDescription, stringArray, (string, string, Int64)) \
  OP(setFileDescription, string, (string, string, Int64, string, string, string, Boolean, Boolean)) \
  OP(setFileDescriptionOnly, string, (string, string, Int64, string)) \
  OP(getDirDescription, string, (string, string, Int64)) \
  OP(setDirDescription, string, (string, string, Int64, string, Boolean, Boolean)) \
  OP(setFileTags, string, (string, string, Int64, string)) \
  OP(getFileVersions, fileVersionEntityArray, (string, string, Int64)) \
  OP(restoreFileFromVersion, Int64, (string, string, Int64, Integer, Int64)) \
  OP(getMp3FileInfo, mp3Info, (string, string, string)) \
  OP(getMp3FileInfos, mp3InfoArray, (string, string, Int64)) \
  OP(getExifFileInfo, exifInfo, (string, string, string)) \
  OP(getExifFileInfos, exifInfoArray, (string, string, Int64)) \
  OP(simpleUploadStart, fileUploadInfo, (string, string, Int64, string, Int64)) \
  OP(simpleUploadStarts, fileUploadInfoArray, (string, string, fileUploadParamArray)) \
  OP(uploadStartFile, Int64, (string, string, Int64, string, Int64)) \
  OP(uploadStartFileUpdate, Int64, (string, string, Int64, string, Int64)) \
  OP(uploadStartedFileExists, Boolean, (string, string, Int64)) \
  OP(uploadFinishFile, string, (string, string, Int64, string)) \
  OP(uploadCancelFile, None, (string, string, Int64)) \
  OP(createUploadSessionKey, string, (string, string, Int64)) \
  OP(getUploadFormUrl, string, (Integer, string)) \
  OP(getNewFileDataCenter, Int64, (string, string)) \
  OP(getResumableInfo, resumableEntityArray, (string, string, Int64)) \
  OP(checkCreateFile, Int64, (string, string, string, Int64, TByteDynArray, Int64)) \
  OP(getCurrentUploaderVersion, Int64, ()) \
  OP(getHistory, dirHistoryDTOArray, (string, string, Int64)) \
  OP(getHistoryFromId, dirHistoryDTOArray, (string, string, Int64, Int64)) \
  OP(getHistoriesFromId, dirHistoryDTOArrayArray, (string, string, longArray, longArray)) \
  OP(getNotRecursiveHistories, dirHistoryDTOArrayArray, (string, string, longArray, longArray)) \
  OP(getHistoryLastId, Int64, (string, string, Int64)) \
  OP(getToolVersion, string, (string, string)) \
  OP(getToolUrl, string, (string, string)) \
  OP(getToolList, stringArray, ()) \
  OP(reportError, Integer, (string, string, string)) \
  OP(reportErrorLog, Integer, (string, string, string)) \
  OP(notificationsStatus, notificationsTypeResponse, (string, string)) \
  OP(notificationsList, notificationResponseArray, (string, string, Integer, Integer)) \
  OP(notificationsMarkAsSeen, notificationResponseArray, (string, string, Int64))

// clang-format on

// C++ types of the table's words.
using SoapT_None = void;
using SoapT_string = std::string;
using SoapT_Int64 = int64_t;
using SoapT_Integer = int32_t;
using SoapT_Boolean = bool;
// Gives a type of uDesktopAppJax2Types.h the SoapT_ prefix under its own name, so that the macros
// below can build any type of the table by pasting SoapT_ in front of its word. The basic words
// above need their own aliases because their C++ names differ, as Int64 and int64_t do. A record
// or list word new to the table needs a line here too, or its expansion names an undeclared type.
#define BRELVO_SOAP_SAME(T) using SoapT_##T = T;
// Needed although no operation returns it: checkCreateFile takes it as its fifth parameter, and
// parameters and results draw on the same aliases.
BRELVO_SOAP_SAME(TByteDynArray)
BRELVO_SOAP_SAME(longArray)
BRELVO_SOAP_SAME(stringArray)
BRELVO_SOAP_SAME(accountItem)
BRELVO_SOAP_SAME(accountInfo)
BRELVO_SOAP_SAME(baseResponse)
BRELVO_SOAP_SAME(dirPermissionsInfo)
BRELVO_SOAP_SAME(exifInfo)
BRELVO_SOAP_SAME(fileUploadInfo)
BRELVO_SOAP_SAME(filePropertiesInfo)
BRELVO_SOAP_SAME(mp3Info)
BRELVO_SOAP_SAME(notificationsTypeResponse)
BRELVO_SOAP_SAME(sharedFolderProperties)
BRELVO_SOAP_SAME(userSettings)
BRELVO_SOAP_SAME(accountItemArray)
BRELVO_SOAP_SAME(dirHistoryDTOArray)
BRELVO_SOAP_SAME(dirHistoryDTOArrayArray)
BRELVO_SOAP_SAME(exifInfoArray)
BRELVO_SOAP_SAME(fileUploadInfoArray)
BRELVO_SOAP_SAME(fileUploadParamArray)
BRELVO_SOAP_SAME(fileVersionEntityArray)
BRELVO_SOAP_SAME(invitedMemberArray)
BRELVO_SOAP_SAME(mp3InfoArray)
BRELVO_SOAP_SAME(notificationResponseArray)
BRELVO_SOAP_SAME(resumableEntityArray)
BRELVO_SOAP_SAME(settingsGroupArray)
BRELVO_SOAP_SAME(sharedFolderPropertiesArray)
BRELVO_SOAP_SAME(sharedInviteArray)
BRELVO_SOAP_SAME(userSettingsArray)
#undef BRELVO_SOAP_SAME

// Records come back owned by the caller.
template <class T>
using TSoapResult = std::conditional_t<std::is_base_of_v<TRemotable, T>, std::unique_ptr<T>, T>;
// The C++ return type for a result word. None becomes void, which is not derived from TRemotable
// and so passes through unchanged; Int64 likewise stays int64_t, while a record such as
// accountItem becomes std::unique_ptr<accountItem>. The base-class test needs the complete record
// type, so a forward declaration is not enough where this is expanded.
#define BRELVO_SOAP_RESULT(k) TSoapResult<SoapT_##k>

// Parameter lists: (string, Int64) -> const SoapT_string& arg0, const SoapT_Int64& arg1.
#define BRELVO_SOAP_NTH(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, N, ...) N
// Each of these macros passes all its words but the last to the one before it and adds the last
// itself, so the number in the macro's name is one more than the index of the argument it adds.
// For (string, string, Int64), BRELVO_SP3 adds const SoapT_Int64& arg2 after what BRELVO_SP2 makes
// of the two strings. The words are macro-expanded on their way here, so a word of the table must
// not also be the name of a macro.
#define BRELVO_SP1(a) const SoapT_##a& arg0
#define BRELVO_SP2(a, b) BRELVO_SP1(a), const SoapT_##b& arg1
#define BRELVO_SP3(a, b, c) BRELVO_SP2(a, b), const SoapT_##c& arg2
#define BRELVO_SP4(a, b, c, d) BRELVO_SP3(a, b, c), const SoapT_##d& arg3
#define BRELVO_SP5(a, b, c, d, e) BRELVO_SP4(a, b, c, d), const SoapT_##e& arg4
#define BRELVO_SP6(a, b, c, d, e, f) BRELVO_SP5(a, b, c, d, e), const SoapT_##f& arg5
// No operation takes seven parameters, but BRELVO_SP8 builds on this step, and setFileDescription
// with its eight needs that one.
#define BRELVO_SP7(a, b, c, d, e, f, g) BRELVO_SP6(a, b, c, d, e, f), const SoapT_##g& arg6
#define BRELVO_SP8(a, b, c, d, e, f, g, h) BRELVO_SP7(a, b, c, d, e, f, g), const SoapT_##h& arg7
// Likewise only a step, on the way to BRELVO_SP10.
#define BRELVO_SP9(a, b, c, d, e, f, g, h, i) BRELVO_SP8(a, b, c, d, e, f, g, h), const SoapT_##i& arg8
// The upper limit, reached by reportAbuse. An eleventh parameter would need a further slot in
// BRELVO_SOAP_NTH, a further macro in this row and in the BRELVO_SN row, both added to their
// selection lists, and the number 11 in BRELVO_SOAP_COUNT.
#define BRELVO_SP10(a, b, c, d, e, f, g, h, i, j) BRELVO_SP9(a, b, c, d, e, f, g, h, i), const SoapT_##j& arg9
// Picks the macro by the length of the list: the words push the candidates to the right, and the
// one landing in place N is called with the same words. For (string, Int64), the two words and
// BRELVO_SP10 to BRELVO_SP3 fill the ten places, so N is BRELVO_SP2. The candidates must stay in
// falling order. __VA_OPT__ makes () expand to nothing, as hasRightUpload needs; without it the
// empty list would count as one empty word and select BRELVO_SP1.
#define BRELVO_SOAP_PARAMS(...)                                                                  \
  __VA_OPT__(BRELVO_SOAP_NTH(__VA_ARGS__, BRELVO_SP10, BRELVO_SP9, BRELVO_SP8, BRELVO_SP7,       \
                             BRELVO_SP6, BRELVO_SP5, BRELVO_SP4, BRELVO_SP3, BRELVO_SP2,         \
                             BRELVO_SP1)(__VA_ARGS__))
// The parameter names of a list: (string, Int64) -> arg0, arg1.
#define BRELVO_SOAP_NAMES(...)                                                                   \
  __VA_OPT__(BRELVO_SOAP_NTH(__VA_ARGS__, BRELVO_SN10, BRELVO_SN9, BRELVO_SN8, BRELVO_SN7,       \
                             BRELVO_SN6, BRELVO_SN5, BRELVO_SN4, BRELVO_SN3, BRELVO_SN2,         \
                             BRELVO_SN1)(__VA_ARGS__))
// These take the type words only to be callable in the same way as the BRELVO_SP row, and ignore
// them; that is why each can call the one before it with empty parentheses. The names must stay
// the same as those the BRELVO_SP row declares, since a method body that forwards its arguments
// uses both.
#define BRELVO_SN1(...) arg0
#define BRELVO_SN2(...) BRELVO_SN1(), arg1
// For three words: BRELVO_SN2() gives arg0, arg1, and arg2 follows.
#define BRELVO_SN3(...) BRELVO_SN2(), arg2
#define BRELVO_SN4(...) BRELVO_SN3(), arg3
#define BRELVO_SN5(...) BRELVO_SN4(), arg4
#define BRELVO_SN6(...) BRELVO_SN5(), arg5
#define BRELVO_SN7(...) BRELVO_SN6(), arg6
#define BRELVO_SN8(...) BRELVO_SN7(), arg7
#define BRELVO_SN9(...) BRELVO_SN8(), arg8
// Has to reach as far as BRELVO_SP10, or an operation with ten parameters could be declared but
// its arguments not listed.
#define BRELVO_SN10(...) BRELVO_SN9(), arg9

// The interface of the service.
class DesktopAppJax2 {
 public:
  // Virtual, so that deleting an implementation through a pointer to this interface runs its own
  // destructor.
  virtual ~DesktopAppJax2() = default;
// For login this gives virtual TSoapResult<SoapT_string> login(const SoapT_string& arg0, const
// SoapT_string& arg1) = 0. The parameter list is written without parentheses after
// BRELVO_SOAP_PARAMS because params brings its own pair from the table; a second pair would turn
// the whole list into a single word.
#define BRELVO_SOAP_DECLARE(name, result, params) \
  virtual BRELVO_SOAP_RESULT(result) name(BRELVO_SOAP_PARAMS params) = 0;
  // Every row becomes a pure virtual method, so a class that implements the interface stays
  // abstract until it overrides a newly added row with exactly these parameter types.
  // createNewFolder and creatNewFolder are separate rows and separate methods: the first gives
  // Int64, the second Boolean.
  BRELVO_DESKTOPAPPJAX2_OPERATIONS(BRELVO_SOAP_DECLARE)
#undef BRELVO_SOAP_DECLARE
};

// Name and number of parameters of every operation, in table order.
struct TSoapOperationInfo {
  // The table's word turned into a string literal, with its exact spelling and case. It lives as
  // long as the program and must not be freed.
  const char* Name;
  // Counts every word in the parentheses, the leading strings included: 2 for login, 10 for
  // reportAbuse and 0 for getToolList.
  int ParamCount;
  // False exactly for the rows marked None, such as deleteFile; emptyRecycleBin, which gives an
  // Integer, has true. Entries are filled by position, so the order of these three fields must
  // match BRELVO_SOAP_INFO.
  bool HasResult;
};
// Without extern a const array would be private to its source file. The bound is not known from
// this declaration, so sizeof and range-based for do not work on it elsewhere; walk it by index up
// to DesktopAppJax2OperationCount.
extern const TSoapOperationInfo DesktopAppJax2Operations[];
// Computed from the array itself, so it follows the table when rows are added or removed. Its
// value is not visible to the compiler in other source files; a compile-time check has to take the
// size of DesktopAppJax2OperationNames instead.
extern const size_t DesktopAppJax2OperationCount;

// The operation names in table order, for checks at compile time.
#define BRELVO_SOAP_NAME(name, result, params) std::string_view(#name),
// Built from the same table as DesktopAppJax2Operations, so an index means the same operation in
// both: 0 is login, 1 is signup. Unlike that array, its contents and size are known wherever this
// header is included, which lets static_assert use them, and inline keeps it one object across all
// source files. The comma each row leaves behind is allowed at the end of the list.
inline constexpr std::string_view DesktopAppJax2OperationNames[] = {
    BRELVO_DESKTOPAPPJAX2_OPERATIONS(BRELVO_SOAP_NAME)};
#undef BRELVO_SOAP_NAME
