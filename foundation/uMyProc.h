// TMyProc: the program's library of common procedures.
//
// A class without state: every operation is static, so callers write
// TMyProc::ToPath(...) from any thread. Texts are UTF-8; local paths are POSIX
// paths with "/" as the delimiter. Operations group by topic below; further
// groups (digests, links, message boxes, layout) join this class as they are
// built.
//
// Threading: every operation is safe from any thread unless its comment says
// otherwise; the few hooks are installed at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uFormat.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uTypes.h"
#include "foundation/uUserInterface.h"
#include "foundation/uHintManager.h"

// One line of the live-thread statistics.
struct RThreadStat {
  std::string ThreadName;  // the counter's name
  int32_t Count = 0;
};

// A remote folder as the account's folder list knows it (for GetTolvanePath).
struct RFolderLink {
  int64_t parentId = 0;
  std::string name;
};

// Text digests, the stored-password encoding and web addresses come from
// TMyProcLinks (foundation/uMyProcLinks.h).
class TMyProc : public TMyProcLinks {
 public:
  TMyProc() = delete;

  // ---- Paths and names ------------------------------------------------------

  // Folder and name joined by "/" (none added when the folder ends with one;
  // an empty folder gives the name), then expanded with ExtFileName.
  // Not for names from the service or a file: use SafeToPath for those.
  static std::string ToPath(const std::string& folder, const std::string& name);
  // Absolute and normalised: relative paths are taken against the current
  // folder; "//", "." and ".." are resolved lexically and ".." never climbs
  // above "/". A trailing "/" is kept.
  static std::string ExtFileName(const std::string& path);
  // The folder part: the text before the last "/" ("/" for an item of the
  // root, empty when there is no "/").
  static std::string MyExtractFileDir(const std::string& path);
  // The name after the last "/".
  static std::string ExtractFileName(const std::string& path);
  // The extension of the last component, with its "." (".txt"); a name
  // whose only dot is its first character is all extension; empty if none.
  static std::string ExtractFileExt(const std::string& path);
  // The name with its extension replaced by `ext` (which may be empty).
  static std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
  // The last component, ignoring one trailing "/" ("/a/b/c/" gives "c").
  static std::string ExtractDirName(const std::string& path);
  // Replaces the first occurrence of `oldText` only.
  static std::string ReplaceSubStr(const std::string& text, const std::string& oldText,
                                   const std::string& newText);

  // True when an item is a temporary or system file that synchronisation,
  // the event handler, the listings and the badges ignore. The name is
  // compared in lower case; the folder path (may be empty) as it stands.
  static bool CheckIfTempFile(const std::string& name, const std::string& path);
  // Whether a new name may be given to an item of the account; when not,
  // tells the user why (message box) and returns false.
  static bool IsNameAllowed(const std::string& name);
  // Always false on this platform: every existing item has attributes, and
  // hidden dot files are caught by CheckIfTempFile.
  static bool IsFileHidden(const std::string& path, bool isFile);

  // The last component of `path` is a reserved special-folder name (any case).
  static bool CheckIfAdvancedDir(const std::string& path);
  // `syncFolderPath` is the local path of the synchronised folder, or none
  // (then the one-argument form decides). With `contents` the path may also
  // lie inside a special folder; otherwise it must be one.
  static bool CheckIfAdvancedDir(const std::string& path,
                                 const std::optional<std::string>& syncFolderPath, bool contents);
  // Exact match only; on true `index` is the reserved name's position.
  static bool GetAdvancedDir(const std::string& path,
                             const std::optional<std::string>& syncFolderPath, uint8_t& index);

  // The path of a remote folder in the account: "Brelvo" for the root,
  // "/Brelvo/…/name" below it, empty for -1 or a folder that is not known.
  // `rootParentId` is the parentId of the folder list's first item (none for
  // an empty list); `find` looks a folder up by id.
  using TFolderFinder = std::function<std::optional<RFolderLink>(int64_t id)>;
  static std::string GetTolvanePath(int64_t id, std::optional<int64_t> rootParentId,
                                    const TFolderFinder& find);

  // ---- Names from outside (the service, a file) -----------------------------

  // A name that may become one component of a local path: not empty, not
  // "." or "..", and without "/" or NUL.
  static bool IsSafeItemName(const std::string& name);
  // Whether `path`, normalised, is `root` or lies below it (lexically).
  static bool IsPathInside(const std::string& root, const std::string& path);
  // The local path of item `name` inside folder `root`. Raises
  // TLocalException (add-on: the name) when the name is not safe or the
  // result would leave `root`, also through a symbolic link (a dangling
  // one included: creating the item would write at its target).
  // Every name from the service or a file goes through here before it
  // becomes a local path.
  static std::string SafeToPath(const std::string& root, const std::string& name);

  // ---- Waiting, statistics, platform glue -----------------------------------

  // Waits `totalMs` in steps of `stepMs`, checking for the program's stop
  // before every step: raises TExitException when it stops. With
  // `processMessages` (main thread only) queued interface work runs between
  // steps. A wait of 0 or less returns at once.
  static void MySleep(int32_t totalMs, int32_t stepMs = 50, bool processMessages = false);
  // Thread kinds with more than `minCount` live threads, in counter order.
  static std::vector<RThreadStat> GetThreadStat(int32_t minCount);
  // Fills a fixed format; a bad format or argument is logged and gives "".
  static std::string Format2(const std::string& format, const std::vector<TFmtArg>& args);
  // Puts the text on the clipboard when the interface offers one.
  static void CopyToClipboard(const std::string& text);
  using TClipboardHandler = std::function<void(const std::string&)>;
  static void SetClipboardHandler(TClipboardHandler handler);
  // Text of a platform string (may be null).
  static std::string UTF8StringEx(const char* s);

  // ---- Program versions ------------------------------------------------------

  // Reads "v1.2.3", "V.1.2", "1.2.3" or the compact "123"; false when a part
  // is no number (`version` holds what was read so far).
  static bool ParseVersion(const std::string& text, TProgramVersion& version, bool ignoreBuild);
  static TProgramVersion StrToVersion(const std::string& text, bool ignoreBuild);
  static TProgramVersion IntToVersion(int64_t number, bool ignoreBuild);
  static std::string VersionToStr(const TProgramVersion& v, bool withBuild, bool withDots,
                                  bool withV);
  static TProgramVersion VersionToShort(const TProgramVersion& v);
  // Positive when `a` is newer.
  static int32_t CompareVersion(const TProgramVersion& a, const TProgramVersion& b,
                                bool ignoreBuild);
  static bool IsVersionEqual(const TProgramVersion& a, const TProgramVersion& b, bool ignoreBuild);
  static bool IsVersionClean(const TProgramVersion& v);
  static TProgramVersion GetCleanVersion();

  // ---- Sizes, durations, dates and status texts ----------------------------

  // "512 B", "1.5 KB", "1,024.0 MB", "2.0 GB" (no larger unit).
  static std::string BytesToText(int64_t bytes);
  // Whole numbers without decimals, others with two.
  static std::string FloatToStr2(long double value);
  // "h:mm:ss"; negative durations read 0:00:00.
  static std::string MilliSecondsToText(int64_t ms);
  // "mm:ss", minutes unbounded.
  static std::string SecondsToText(int32_t seconds);
  // The date alone, "Just now", "5 min ago" or "3 hr ago".
  static std::string DateTimeAgo(TDateTime dt);
  // Plain day arithmetic: day 25569 is second 0; no time zone involved.
  static int32_t DateTimeToUnix(TDateTime dt);
  static TDateTime UnixToDateTime(int32_t seconds);
  // Empty when `text` is an integer in [lowest, highest] (any integer when
  // the two are equal), else the message to show.
  static std::string CheckInteger(int32_t lowest, int32_t highest, const std::string& text);
  // The status word with "..." appended; empty for asNormal / pfsNone.
  static std::string GetStatusText(TApplicationStatus status);
  static std::string GetStatusText(TProcessingFormStatus status);
  // The name of the active synchronised root folder, for pfsMoveSFolder;
  // installed by the synchronisation engine.
  using TTextFunc = std::function<std::string()>;
  static void SetActiveRootNameProvider(TTextFunc provider);

  // ---- Message boxes and notifications -------------------------------------------
  // The dialogs go through the installed interface (foundation/uUserInterface.h).

  // Shows a modal box (any thread; blocks until answered) and returns the
  // modal result; mrNone while no interface is installed. The default button
  // is Yes, else OK, else No. With a check box, a key answered earlier in
  // this run with the box ticked returns that answer without showing
  // anything. Exceptions of the dialog reach the caller.
  static int MessageBox(const std::string& text, const std::string& caption, TMsgDlgType dlgType,
                        const TMsgDlgButtons& buttons, bool showCheckBox = false,
                        const std::string& dontAskID = NoDontAskID,
                        const std::string& checkBoxText = "");
  // A confirmation captioned "Brelvo" whose check box ("Apply for all" by
  // default) applies the answer to the remaining items: `applyToAll` is set
  // when it was ticked, and the next call with the key asks again. Any
  // thread. Failures are logged; then the result is 0 and applyToAll stays.
  static int MessageBoxWithApplyForAll(const std::string& text, const TMsgDlgButtons& buttons,
                                       bool& applyToAll, TMsgDlgBtn defaultButton,
                                       const std::string& okCaption,
                                       const std::string& cancelCaption,
                                       const std::string& yesCaption,
                                       const std::string& noCaption, const std::string& dontAskID,
                                       const std::string& checkBoxText, bool showCloseButton);
  // Queues a notification for the notification window (any thread): shown
  // when the user wants hints, the kind is an error, or `force`; never for an
  // empty text or when `shown` (a caller's once-per-task flag, may be null)
  // is already set, which it is afterwards. Always true.
  static bool ShowBalloonHint(const std::string& text, THintTypeEx kind, bool force,
                              bool* shown = nullptr);
  // The callout next to a control with a bad value, for 5 s. Main thread.
  static void ShowErrorHint(TControlRef control, const std::string& text);
  // Tells the user that the account has no room for an upload. Premium
  // accounts are asked (modally) whether to open the recycle bin; others get
  // a window offering more space and the call returns at once. Main thread.
  // True when the window was shown; false when none could be made (or on a
  // failure, logged).
  static bool NotEnoughtAccountSpaceQMess(bool premium);
  // The button handler of that window: Yes opens the payment page while the
  // signed-in account is not premium. Returns 2 to the window.
  static int OnNotEnoughtAccountSpaceEvent(IPNGMessageForm* sender, TMsgDlgBtn button);
  // The local disk is full: nothing is shown. Always true.
  static bool NotEnoughtDiskSpaceQMess();
  // The service's payment page.
  static std::string PaymentPageURL();
  // The product site's help page.
  static std::string HelpPageURL();
  // The web site's page after an installation ("ref=desktop").
  static std::string InstallPageURL();
  // The forgotten-password page: the product's site for its own users, else
  // the sister service's.
  static std::string RemindPasswordURL(bool syncUser);
  static std::string TermsPageURL();
};
