// TTrayMenuItems: the items of the status-bar menu, their titles, hidden
// and enabled flags and the pause item's tag, and the command each item
// runs on the main controller. The main window owns the menu; the Qt menu
// (windows/) shows these items and calls Click, and the main window's menu
// operations (IMainForm::SetVerifyMenuVisible and the rest) change them.
//
// Which items show is decided at each click of the tray icon by
// TMainController::OnTrayPopup; the menu itself only builds its items and
// hides separators left at its edges.
//
// Threading: main thread only.
#pragma once

#include <array>
#include <functional>
#include <string>

class TMainController;

// In menu order.
enum TTrayMenuItem : int {
  mitVerifyAcc = 0,
  mitVerifyDelim,
  mitOpenFolder,
  mitLaunchBrelvo,
  mitViewHistory,
  mitN2,
  mitFreeSpace,
  mitPremiumFeatures,
  mitN4,
  mitUploadStatus,
  mitDownloadStatus,
  mitStatus,
  mitOtherStatus,
  mitErrorStatus,
  mitN5,
  mitPauseSync,
  mitN6,
  mitPreferences,
  mitHelp,
  mitExitDelim,
  mitExit,
  mitCount
};

struct TTrayMenuEntry {
  std::string Title;
  bool Separator = false;
  bool Hidden = false;
  bool Enabled = true;
  int Tag = 0;
};

class TTrayMenuItems {
 public:
  // The widest status caption before it is cut with "...".
  static constexpr int kStatusCaptionWidth = 350;

  // Builds the items with their titles from the text catalogue (taken once:
  // a later language change does not retitle the menu). `controller` runs
  // the commands; none: the items do nothing.
  explicit TTrayMenuItems(TMainController* controller);
  TTrayMenuItems(const TTrayMenuItems&) = delete;
  TTrayMenuItems& operator=(const TTrayMenuItems&) = delete;

  const TTrayMenuEntry& Item(TTrayMenuItem item) const { return FItems[item]; }
  // Visible: not hidden.
  bool Visible(TTrayMenuItem item) const { return !FItems[item].Hidden; }

  // Runs the item's command; an item without one, or a disabled or hidden
  // item, does nothing.
  void Click(TTrayMenuItem item);
  // Hides the visible separators before the first and after the last
  // visible command. Failures are logged.
  void CheckForLostSeparators();

  // ---- the main window's menu operations
  void SetVerifyMenuVisible(bool v);
  void SetOpenFolderMenuVisible(bool v);
  void SetLaunchTolvaneMenuVisible(bool v);
  void SetViewHistoryMenuVisible(bool v);
  void SetFreeSpaceMenuVisible(bool v);
  void SetFreeSpaceMenuEnabled(bool v);
  void SetPremiumFeaturesMenuVisible(bool v);
  void SetUploadStatusMenuVisible(bool v) { SetHidden(mitUploadStatus, !v); }
  void SetDownloadStatusMenuVisible(bool v) { SetHidden(mitDownloadStatus, !v); }
  void SetErrorStatusMenuVisible(bool v) { SetHidden(mitErrorStatus, !v); }
  void SetOtherStatusMenuVisible(bool v) { SetHidden(mitOtherStatus, !v); }
  void SetStatusMenuVisible(bool v) { SetHidden(mitStatus, !v); }
  // The text is cut to kStatusCaptionWidth first.
  void SetUploadStatusMenuCaption(const std::string& text) { SetStatusCaption(mitUploadStatus, text); }
  void SetDownloadStatusMenuCaption(const std::string& text) { SetStatusCaption(mitDownloadStatus, text); }
  void SetErrorStatusMenuCaption(const std::string& text) { SetStatusCaption(mitErrorStatus, text); }
  void SetOtherStatusMenuCaption(const std::string& text) { SetStatusCaption(mitOtherStatus, text); }
  void SetStatusMenuCaption(const std::string& text) { SetStatusCaption(mitStatus, text); }
  bool GetStatusMenuVisible() const { return Visible(mitStatus); }
  void SetPauseMenuVisible(bool v);
  void SetPauseMenuEnabled(bool v) { SetEnabled(mitPauseSync, v); }
  // Tag 1: paused, the item offers to resume.
  void SetPauseMenuChecked(bool v);
  bool GetPauseMenuChecked() const { return FItems[mitPauseSync].Tag == 1; }
  void SetPreferencesSeperatorVisible(bool v) { SetHidden(mitN6, !v); }
  // The used-space text of the main window; shows the item.
  void SetFreeSpaceCaption(const std::string& text);

  // Cuts a caption to a width with "..." at its end; installed by the menu
  // that measures its texts (none: captions stay whole).
  std::function<std::string(const std::string& text, int width)> FitCaption;
  // Pops the menu up at a screen point (the window that shows the menu
  // installs OnPopup; without one nothing shows).
  void Popup(int x, int y) {
    if (OnPopup) OnPopup(x, y);
  }
  std::function<void(int x, int y)> OnPopup;
  // Called after an item changed, with the item.
  std::function<void(TTrayMenuItem)> OnItemChanged;

 private:
  void SetHidden(TTrayMenuItem item, bool hidden);
  void SetEnabled(TTrayMenuItem item, bool enabled);
  void SetTitle(TTrayMenuItem item, const std::string& title);
  void SetStatusCaption(TTrayMenuItem item, const std::string& text);

  TMainController* const Controller;
  std::array<TTrayMenuEntry, mitCount> FItems;
};
