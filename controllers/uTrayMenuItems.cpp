/*
 * Holds the tray menu as an array of entries indexed by item, independent of the window that draws
 * it. The constructor fills in titles and starting states; later changes pass through SetHidden,
 * SetEnabled and SetTitle, which call OnItemChanged only when a value really changes. Click goes
 * the other way and turns an item into a call on the main controller. The IMainForm methods at the
 * end forward to the menu that GetTrayMenu returns, and do nothing to a menu when there is none.
 */
#include "controllers/uTrayMenuItems.h"

#include "controllers/uMainController.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

// A menu title is one line: the catalogue's line breaks go.
std::string OneLine(const std::string& text) {
  // Breaks are removed, not replaced by a space: "a\r\nb" becomes "ab".
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

// Writes the entries directly, so OnItemChanged is not called; whoever draws the menu must read
// the initial state itself. Titles use the translation in force now and are not refreshed here
// later.
TTrayMenuItems::TTrayMenuItems(TMainController* controller) : Controller(controller) {
  auto t = Translation();
  TSync* sync = SyncOrNull();
  // Read once: without an engine at this moment the fixed name is used, and the title does not
  // follow a later change of the root.
  const std::string root = sync ? sync->activeRootName : std::string("Brelvo");
  auto command = [this](TTrayMenuItem item, const std::string& title) { FItems[item].Title = title; };
  auto separator = [this](TTrayMenuItem item) { FItems[item].Separator = true; };
  command(mitVerifyAcc, OneLine(t->MainForm.VerifyAccount));
  separator(mitVerifyDelim);
  command(mitOpenFolder, TMyProc::Format2(t->MainForm.openFolder_, {root}));
  command(mitLaunchBrelvo, TMyProc::Format2(t->MainForm.launchTolvane_, {"Brelvo"}));
  command(mitViewHistory, t->MainMenu.viewHistory + "...");
  separator(mitN2);
  // Starts hidden together with other optional entries; SetViewHistoryMenuVisible is what shows
  // this separator.
  FItems[mitN2].Hidden = true;
  command(mitFreeSpace, "Used space");
  FItems[mitFreeSpace].Hidden = true;
  command(mitPremiumFeatures, t->MainMenu.GetMoreSpace);
  separator(mitN4);
  command(mitUploadStatus, "Upload Status");
  FItems[mitUploadStatus].Hidden = true;
  command(mitDownloadStatus, "Download Status");
  FItems[mitDownloadStatus].Hidden = true;
  // Being disabled as well as hidden, this entry ignores clicks even after it is made visible,
  // until it is also enabled.
  FItems[mitDownloadStatus].Enabled = false;
  // A display-only line: it starts without text and is disabled, so Click ignores it.
  command(mitStatus, "");
  FItems[mitStatus].Enabled = false;
  command(mitOtherStatus, "Other Status");
  command(mitErrorStatus, "Error Status");
  separator(mitN5);
  command(mitPauseSync, t->PopupMenus.PauseSync);
  separator(mitN6);
  command(mitPreferences, t->MainMenu.preferences + "...");
  command(mitHelp, t->MainMenu.Help);
  separator(mitExitDelim);
  command(mitExit, t->Common.Exit);
}

void TTrayMenuItems::Click(TTrayMenuItem item) {
  // The range test must precede the array access below.
  if (item < 0 || item >= mitCount || !Controller) return;
  const TTrayMenuEntry& e = FItems[item];
  // Checks the stored state again, so a click that arrives after an entry was hidden or disabled
  // has no effect.
  if (e.Separator || e.Hidden || !e.Enabled) return;
  TMainController& c = *Controller;
  switch (item) {
    case mitVerifyAcc: c.OnVerifyAccountMenuClick(); break;
    case mitOpenFolder: c.OnOpenFolderMenuClick(); break;
    case mitLaunchBrelvo: c.OnLaunchTolvaneMenuClick(); break;
    case mitViewHistory: c.OnHistoryClick(); break;
    case mitPremiumFeatures: c.OnPremiumFeatureMenuClick(); break;
    case mitUploadStatus: c.OnUploadStatusClick(); break;
    case mitDownloadStatus: c.OnDownloadStatusClick(); break;
    case mitErrorStatus: c.OnErrorStatusClick(); break;
    case mitPauseSync: c.OnPauseMenuClick(); break;
    // Preferences has no handler of its own; it shows the main window.
    case mitPreferences: c.SetVisible(true); break;
    case mitHelp: c.OnHelpMenuClick(); break;
    case mitExit: c.OnExitMenuClick(); break;
    default: break;  // used space, the status line, other status: nothing
  }
}

void TTrayMenuItems::CheckForLostSeparators() {
  try {
    // Goes inward from one end, skips hidden entries, hides visible separators and stops at the
    // first visible command. With separator, separator, command at the top, both separators go and
    // the rest is untouched.
    auto walk = [this](int from, int to, int step) {
      for (int i = from; i != to; i += step) {
        TTrayMenuEntry& e = FItems[i];
        if (e.Hidden) continue;
        if (!e.Separator) return;
        SetHidden(static_cast<TTrayMenuItem>(i), true);
      }
    };
    // Run once from each end, so separators between two visible commands are kept. Nothing is
    // shown again here: a separator hidden by this returns only through a setter that shows it.
    walk(0, mitCount, 1);
    walk(mitCount - 1, -1, -1);
  } catch (...) {
    TLog::AddCurrentException("TMacTrayPopupMenu.CheckForLostSeparators");
  }
}

void TTrayMenuItems::SetVerifyMenuVisible(bool v) {
  // The separator follows its command, so no stray line is left when the command is hidden.
  SetHidden(mitVerifyAcc, !v);
  SetHidden(mitVerifyDelim, !v);
}

void TTrayMenuItems::SetOpenFolderMenuVisible(bool v) { SetHidden(mitOpenFolder, !v); }

void TTrayMenuItems::SetLaunchTolvaneMenuVisible(bool v) { SetHidden(mitLaunchBrelvo, !v); }

void TTrayMenuItems::SetViewHistoryMenuVisible(bool v) {
  SetHidden(mitViewHistory, !v);
  // mitN2 belongs to the history entry and appears and disappears with it.
  SetHidden(mitN2, !v);
}

void TTrayMenuItems::SetFreeSpaceMenuVisible(bool v) {
  SetHidden(mitFreeSpace, !v);
  // mitN4 is hidden for either value of v; showing the space entry does not bring this separator
  // back.
  SetHidden(mitN4, true);
}

void TTrayMenuItems::SetFreeSpaceMenuEnabled(bool v) { SetEnabled(mitFreeSpace, v); }

void TTrayMenuItems::SetPremiumFeaturesMenuVisible(bool v) { SetHidden(mitPremiumFeatures, !v); }

void TTrayMenuItems::SetPauseMenuVisible(bool v) {
  SetHidden(mitPauseSync, !v);
  // mitN5 is the separator paired with the pause entry.
  SetHidden(mitN5, !v);
}

void TTrayMenuItems::SetPauseMenuChecked(bool v) {
  // Tag holds the checked state and is set before the title, so a listener notified by SetTitle
  // already sees the new state. Changing Tag sends no notification of its own.
  FItems[mitPauseSync].Tag = v ? 1 : 0;
  SetTitle(mitPauseSync, v ? std::string("Resume synchronization") : Translation()->PopupMenus.PauseSync);
}

void TTrayMenuItems::SetFreeSpaceCaption(const std::string& text) {
  SetTitle(mitFreeSpace, text);
  // Setting a caption also shows the entry, even if it was hidden before.
  SetHidden(mitFreeSpace, false);
}

void TTrayMenuItems::SetHidden(TTrayMenuItem item, bool hidden) {
  // Repeated calls with the same value stop here, so callers may set states freely without causing
  // redraws.
  if (FItems[item].Hidden == hidden) return;
  FItems[item].Hidden = hidden;
  // Called after the store, so the listener reads the new value from the entry. The callback is
  // optional.
  if (OnItemChanged) OnItemChanged(item);
}

void TTrayMenuItems::SetEnabled(TTrayMenuItem item, bool enabled) {
  if (FItems[item].Enabled == enabled) return;
  FItems[item].Enabled = enabled;
  if (OnItemChanged) OnItemChanged(item);
}

void TTrayMenuItems::SetTitle(TTrayMenuItem item, const std::string& title) {
  // Compared with the stored title, so frequent status updates with unchanged text cost no
  // notification.
  if (FItems[item].Title == title) return;
  FItems[item].Title = title;
  if (OnItemChanged) OnItemChanged(item);
}

void TTrayMenuItems::SetStatusCaption(TTrayMenuItem item, const std::string& text) {
  // The text is fitted before SetTitle compares it: two long texts that shorten to the same
  // caption count as no change. Without a FitCaption callback the full text is used.
  SetTitle(item, FitCaption ? FitCaption(text, kStatusCaptionWidth) : text);
}

// ---- the main window's menu operations act on its menu, when it has one

void IMainForm::SetVerifyMenuVisible(bool v) {
  // The pointer is fetched anew on each call, so a menu that is created or dropped later is
  // respected. Without a menu the request is lost, not remembered.
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetVerifyMenuVisible(v);
}
void IMainForm::SetOpenFolderMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetOpenFolderMenuVisible(v);
}
void IMainForm::SetLaunchTolvaneMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetLaunchTolvaneMenuVisible(v);
}
void IMainForm::SetViewHistoryMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetViewHistoryMenuVisible(v);
}
void IMainForm::SetFreeSpaceMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetFreeSpaceMenuVisible(v);
}
void IMainForm::SetFreeSpaceMenuEnabled(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetFreeSpaceMenuEnabled(v);
}
void IMainForm::SetPremiumFeaturesMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetPremiumFeaturesMenuVisible(v);
}
void IMainForm::SetUploadStatusMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetUploadStatusMenuVisible(v);
}
void IMainForm::SetDownloadStatusMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetDownloadStatusMenuVisible(v);
}
void IMainForm::SetErrorStatusMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetErrorStatusMenuVisible(v);
}
void IMainForm::SetOtherStatusMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetOtherStatusMenuVisible(v);
}
void IMainForm::SetStatusMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetStatusMenuVisible(v);
}
void IMainForm::SetUploadStatusMenuCaption(const std::string& text) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetUploadStatusMenuCaption(text);
}
void IMainForm::SetDownloadStatusMenuCaption(const std::string& text) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetDownloadStatusMenuCaption(text);
}
void IMainForm::SetErrorStatusMenuCaption(const std::string& text) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetErrorStatusMenuCaption(text);
}
void IMainForm::SetOtherStatusMenuCaption(const std::string& text) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetOtherStatusMenuCaption(text);
}
void IMainForm::SetStatusMenuCaption(const std::string& text) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetStatusMenuCaption(text);
}
bool IMainForm::GetStatusMenuVisible() {
  TTrayMenuItems* m = GetTrayMenu();
  // No menu reads as not visible.
  return m && m->GetStatusMenuVisible();
}
void IMainForm::SetPauseMenuVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetPauseMenuVisible(v);
}
void IMainForm::SetPauseMenuEnabled(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetPauseMenuEnabled(v);
}
void IMainForm::SetPauseMenuChecked(bool v) {
  // Unlike the other settings this one is also kept in the form, so the pause state survives
  // without a menu.
  FPauseChecked = v;
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetPauseMenuChecked(v);
}
bool IMainForm::GetPauseMenuChecked() {
  TTrayMenuItems* m = GetTrayMenu();
  // The menu's own state takes precedence; the stored copy answers only when there is no menu.
  return m ? m->GetPauseMenuChecked() : FPauseChecked;
}
void IMainForm::SetPreferencesSeperatorVisible(bool v) {
  if (TTrayMenuItems* m = GetTrayMenu()) m->SetPreferencesSeperatorVisible(v);
}
