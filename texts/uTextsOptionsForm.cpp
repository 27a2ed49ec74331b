// Texts of the "OptionsFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TOptionsFormTranslation;
// Supplies the wordings of the settings window, from tab names to proxy fields, as one table that
// OptionsFormTexts() wraps in a section. Each row pairs a pointer to a struct member with its
// strings, so renaming a member means changing the pointer here, while the key must stay as
// language files spell it. Keys follow no single pattern: Timeout has "timeOut",
// restoreThemOnServer has "restorethemonserver", and runOnWinStartup_ keeps its final underscore.
// The initializer sets the array size, so a new row needs no count changed in this file.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Settings"}},
    {&S::General, {"General", "general", "General"}},
    {&S::Sync, {"Sync", "sync", "Sync"}},
    {&S::Proxy, {"Proxy", "proxy", "Proxy"}},
    {&S::autoLogin, {"autoLogin", "autoLogin", "Log in automatically"}},
    {&S::MinimizeToTray, {"MinimizeToTray", "minimizeToTray", "Minimize to tray"}},
    {&S::MinimizeOnStartup, {"MinimizeOnStartup", "minimizeOnStartup", "Minimize on startup"}},
    {&S::showBalloonHint,
     {"showBalloonHint", "showBalloonHint", "Show System Tray hint when an event occurs"}},
    {&S::runOnWinStartup_, {"runOnWinStartup_", "runOnWinStartup_", "Run %s when Windows starts"}},
    {&S::UseSSL, {"UseSSL", "UseSSL", "Use secure SSL data transfer (need restart)"}},
    {&S::HandleScreenshots, {"HandleScreenshots", "HandleScreenshots", "Handle screenshots"}},
    {&S::openFolderOnStartup_,
     {"openFolderOnStartup_", "openFolderOnStartup_", "Open %s folder on startup"}},
    {&S::defaultProperties, {"defaultProperties", "defaultProperties", "Default properties"}},
    {&S::uploadToCurrentDir,
     {"uploadToCurrentDir", "uploadToCurrentDir", "Upload to the current folder"}},
    {&S::alwaysRequestForDir,
     {"alwaysRequestForDir", "alwaysRequestForDir", "Always ask for the folder"}},
    {&S::splitFile, {"splitFile", "splitFile", "Split file into parts"}},
    {&S::partsSimultaneous,
     {"partsSimultaneous", "partsSimultaneous", "Parts transferred simultaneously"}},
    {&S::Timeout, {"Timeout", "timeOut", "Timeout"}},
    {&S::retryDelay, {"retryDelay", "retryDelay", "Retry delay"}},
    {&S::numberOfRetries, {"numberOfRetries", "numberOfRetries", "Number of retries"}},
    {&S::AutoParams, {"AutoParams", "AutoParams", "Automatic parameters"}},
    {&S::uJobsCount, {"uJobsCount", "uJobsCount", "Simultaneous uploads"}},
    {&S::dJobsCount, {"dJobsCount", "dJobsCount", "Simultaneous downloads"}},
    {&S::sJobsCount, {"sJobsCount", "sJobsCount", "Simultaneous synchronizations"}},
    {&S::uSegmentSize, {"uSegmentSize", "uSegmentSize", "Upload segment size"}},
    {&S::dSegmentSize, {"dSegmentSize", "dSegmentSize", "Download segment size"}},
    {&S::uToLimitSpeed, {"uToLimitSpeed", "uToLimitSpeed", "Limit upload speed"}},
    {&S::dToLimitSpeed, {"dToLimitSpeed", "dToLimitSpeed", "Limit download speed"}},
    {&S::uToLimitSpeedOff, {"uToLimitSpeedOff", "uToLimitSpeedOff", "Don't limit upload speed"}},
    {&S::dToLimitSpeedOff, {"dToLimitSpeedOff", "dToLimitSpeedOff", "Don't limit download speed"}},
    {&S::uStartLoading, {"uStartLoading", "uStartLoading", "Start uploading"}},
    {&S::dStartLoading, {"dStartLoading", "dStartLoading", "Start downloading"}},
    {&S::immediately, {"immediately", "immediately", "Immediately"}},
    {&S::manually, {"manually", "manually", "Manually"}},
    {&S::uCreateDirectories,
     {"uCreateDirectories", "uCreateDirectories", "Create folders when uploading"}},
    {&S::dCreateDirectories,
     {"dCreateDirectories", "dCreateDirectories", "Create folders when downloading"}},
    {&S::yes, {"yes", "yes", "Yes"}},
    {&S::ask, {"ask", "ask", "Ask"}},
    {&S::no, {"no", "no", "No"}},
    {&S::fileExist, {"fileExist", "fileExist", "If the file exists"}},
    {&S::Rename, {"Rename", "rename", "Rename"}},
    {&S::overwrite, {"overwrite", "overwrite", "Overwrite"}},
    {&S::Stop, {"Stop", "stop", "Stop"}},
    {&S::DefaultDirectory, {"DefaultDirectory", "defaultDirectory", "Default directory"}},
    {&S::analyzeFolderEvery,
     {"analyzeFolderEvery", "analyzeFolderEvery", "Analyze %s folder every"}},
    {&S::seconds, {"seconds", "seconds", "seconds"}},
    {&S::automaticSync, {"automaticSync", "automaticSync", "Automatic synchronization"}},
    {&S::whenDeletedOnLocal,
     {"whenDeletedOnLocal", "whenDeletedOnLocal", "When files or folders deleted on server"}},
    {&S::deleteThemOnLocal, {"deleteThemOnLocal", "deleteThemOnLocal", "Deleted them on local"}},
    {&S::doNotDeleteOnLocal,
     {"doNotDeleteOnLocal", "doNotDeleteOnLocal", "Do not delete them on local"}},
    {&S::UseProxy, {"UseProxy", "useProxy", "Use proxy"}},
    {&S::server, {"server", "server", "Server"}},
    {&S::Port, {"Port", "port", "Port"}},
    {&S::useIESettings, {"useIESettings", "useIESettings", "Use system proxy settings"}},
    {&S::authenticate, {"authenticate", "authenticate", "Authenticate"}},
    {&S::User, {"User", "user", "User"}},
    {&S::Password, {"Password", "password", "Password"}},
    {&S::restoreThemOnServer,
     {"restoreThemOnServer", "restorethemonserver", "Restore them on server"}},
    {&S::generalSettings, {"generalSettings", "generalsettings", "General settings"}},
    {&S::runOnMacStartup, {"runOnMacStartup", "runonmacstartup", "Run %s when OS X starts"}},
    {&S::ProxySettings, {"ProxySettings", "ProxySettings", "Proxy settings"}},
    {&S::NoProxy, {"NoProxy", "NoProxy", "No proxy"}},
    {&S::ManualProxy, {"ManualProxy", "ManualProxy", "Manual proxy"}},
};
}  // namespace

// Gives access to the table, which is otherwise hidden in the unnamed namespace. Four of its
// defaults take one %s: the two startup rows for Windows and OS X, the row for opening a folder on
// startup, and analyzeFolderEvery. With "Docs" as the argument, the last gives "Analyze Docs
// folder every"; the unit "seconds" is a row of its own, so a translator sees the two parts
// separately.
const TTextSection& OptionsFormTexts() {
  // The template argument S, the member pointer &TTranslation::OptionsForm and the table must all
  // concern the same struct. When copying this block for a new section, change the alias, both
  // strings and the member pointer together; the compiler can't notice a string left over from
  // another section.
  static const TTextSectionOf<S> section("OptionsForm", "OptionsFormTranslation",
                                         &TTranslation::OptionsForm, kRows);
  // The reference stays valid until static objects are destroyed at program exit, so it shouldn't
  // be used from destructors that run after that.
  return section;
}

// Runs just the members' own initialization. A newly made struct therefore gets nothing from kRows
// at this point, and filling it with wordings is a separate step.
TOptionsFormTranslation::TOptionsFormTranslation() = default;
TOptionsFormTranslation::~TOptionsFormTranslation() = default;
// Copies member by member, so a field added to the struct is copied without any change here. It
// still needs its own row in kRows to have a key and a default.
TOptionsFormTranslation::TOptionsFormTranslation(const TOptionsFormTranslation&) = default;
TOptionsFormTranslation& TOptionsFormTranslation::operator=(const TOptionsFormTranslation&) = default;
