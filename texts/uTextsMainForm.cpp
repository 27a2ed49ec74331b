// Texts of the "MainFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TMainFormTranslation;
// Sync and SyncTab share the English text "Sync" but have separate keys, so a language can
// translate them differently; merging the rows would lose that. Keys mix several spellings:
// changePassword, expirationDate, accountType and lastLogin are all lower case in the key,
// computerName keeps its capital, FreeSpace becomes "freeSpace", and UploadQueue is unchanged.
const TTextRow<S> kRows[] = {
    {&S::Account, {"Account", "account", "Account"}},
    {&S::Sync, {"Sync", "sync", "Sync"}},
    {&S::Upload, {"Upload", "upload", "Upload"}},
    {&S::Download, {"Download", "download", "Download"}},
    {&S::activeTasks, {"activeTasks", "activeTasks", "Active tasks"}},
    {&S::share, {"share", "share", "Share"}},
    {&S::shareHint, {"shareHint", "shareHint", "Share the selected item"}},
    {&S::unshare, {"unshare", "unshare", "Unshare"}},
    {&S::unshareHint, {"unshareHint", "unshareHint", "Stop sharing the selected item"}},
    {&S::Name, {"Name", "name", "Name"}},
    {&S::Size, {"Size", "size", "Size"}},
    {&S::typeOfItem, {"typeOfItem", "typeOfItem", "Type"}},
    {&S::Time, {"Time", "time", "Time"}},
    {&S::completed, {"completed", "completed", "Completed"}},
    {&S::Percent, {"Percent", "percent", "Percent"}},
    {&S::elapsed, {"elapsed", "elapsed", "Elapsed"}},
    {&S::Left, {"Left", "left", "Left"}},
    {&S::Speed, {"Speed", "speed", "Speed"}},
    {&S::Num, {"Num", "num", "No."}},
    {&S::FreeSpace, {"FreeSpace", "freeSpace", "Free space"}},
    {&S::expandFreeSpace, {"expandFreeSpace", "expandFreeSpace", "Expand free space"}},
    {&S::mySyncFolders, {"mySyncFolders", "mySyncFolders", "My synchronized folders"}},
    {&S::myAccount, {"myAccount", "myAccount", "My account"}},
    {&S::Apply, {"Apply", "apply", "Apply"}},
    {&S::bandwidth, {"bandwidth", "bandwidth", "Bandwidth"}},
    {&S::About, {"About", "about", "About"}},
    {&S::openFolder_, {"openFolder_", "openFolder_", "Open '%s' folder"}},
    {&S::launchTolvane_, {"launchTolvane_", "launchTolvane_", "Launch %s account"}},
    {&S::advanced, {"advanced", "advanced", "Advanced"}},
    {&S::UploadQueue, {"UploadQueue", "UploadQueue", "Upload queue"}},
    {&S::DownloadQueue, {"DownloadQueue", "DownloadQueue", "Download queue"}},
    {&S::NoInternet, {"NoInternet", "NoInternet", "No Internet connection"}},
    {&S::YesInternet, {"YesInternet", "YesInternet", "Connected to the Internet"}},
    {&S::MobileApps, {"MobileApps", "MobileApps", "Mobile apps"}},
    {&S::MobileTitle, {"MobileTitle", "MobileTitle", "Access your files from anywhere"}},
    {&S::VerifyAccount,
     {"VerifyAccount", "VerifyAccount",
      "Check your mail and verify account \nto use all Brelvo features"}},
    {&S::changePassword, {"changePassword", "changepassword", "(Change password)"}},
    {&S::expirationDate, {"expirationDate", "expirationdate", "Expiration date"}},
    {&S::accountType, {"accountType", "accounttype", "Account type"}},
    {&S::lastLogin, {"lastLogin", "lastlogin", "Last login"}},
    {&S::computerName, {"computerName", "computerName", "Computer name"}},
    {&S::wlAndroid, {"wlAndroid", "wlAndroid", "Get the app for Android"}},
    {&S::wlApple, {"wlApple", "wlApple", "Get the app for iPhone and iPad"}},
    {&S::SyncTab, {"SyncTab", "SyncTab", "Sync"}},
    {&S::Lang, {"Lang", "Lang", "Language"}},
    {&S::Status, {"Status", "Status", "Status"}},
};
}  // namespace

// VerifyAccount contains a real line break written as \n, unlike the $NEW_LINE$ token in the
// FormSearchFiles texts, so it needs no token replaced before display. The control showing it must
// allow more than one line.
const TTextSection& MainFormTexts() {
  // Of the texts here, only the two whose field names end in an underscore take an argument, one
  // string each. openFolder_ includes the quotes, so "Docs" gives "Open 'Docs' folder".
  static const TTextSectionOf<S> section("MainForm", "MainFormTranslation", &TTranslation::MainForm,
                                         kRows);
  // The reference stays valid after the call because the section is static; it is destroyed only
  // at program exit, so other static destructors should not rely on it.
  return section;
}

TMainFormTranslation::TMainFormTranslation() = default;
TMainFormTranslation::~TMainFormTranslation() = default;
TMainFormTranslation::TMainFormTranslation(const TMainFormTranslation&) = default;
// Assignment replaces every field of the target, so any text set there earlier is lost, including
// those that differ from the defaults.
TMainFormTranslation& TMainFormTranslation::operator=(const TMainFormTranslation&) = default;
