// Texts of the "MainMenuTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TMainMenuTranslation;
// Ties fields of the main menu's text struct to their strings and offers the table as one section
// object. MainMenuTexts() builds that object from kRows and the TTranslation member holding the
// struct. The compiler checks the member pointers but not the strings beside them. A key can't be
// derived from its field: Main has "main", SelectAll has "selectall", and GetMoreSpace keeps its
// capitals.
const TTextRow<S> kRows[] = {
    {&S::Main, {"Main", "main", "Main"}},
    {&S::openTolvane, {"openTolvane", "openTolvane", "Open %s"}},
    {&S::upgradeAccount, {"upgradeAccount", "upgradeAccount", "Upgrade account"}},
    {&S::logout, {"logout", "logout", "Log out"}},
    {&S::Settings, {"Settings", "settings", "Settings"}},
    {&S::viewLog, {"viewLog", "viewLog", "View log"}},
    {&S::Language, {"Language", "language", "Language"}},
    {&S::Options, {"Options", "options", "Options"}},
    {&S::Help, {"Help", "help", "Help"}},
    {&S::license, {"license", "license", "License"}},
    {&S::termsOfUse, {"termsOfUse", "termsOfUse", "Terms of Use"}},
    {&S::sendFeedback, {"sendFeedback", "sendFeedback", "Send feedback"}},
    {&S::checkForUpdates, {"checkForUpdates", "checkForUpdates", "Check for Updates Online"}},
    {&S::aboutDesktop, {"aboutDesktop", "aboutDesktop", "About %s"}},
    {&S::viewHistory, {"viewHistory", "viewHistory", "View History"}},
    {&S::preferences, {"preferences", "preferences", "Preferences"}},
    {&S::GetMoreSpace, {"GetMoreSpace", "GetMoreSpace", "Get more space"}},
    {&S::miTHelp, {"miTHelp", "miTHelp", "Help"}},
    {&S::Edit, {"Edit", "edit", "Edit"}},
    {&S::SelectAll, {"SelectAll", "selectall", "Select all"}},
    {&S::Refresh, {"Refresh", "refresh", "Refresh"}},
    {&S::dropcopy, {"dropcopy", "dropcopy", "Copy here"}},
    {&S::dropmove, {"dropmove", "dropmove", "Move here"}},
    {&S::syncsettings, {"syncsettings", "syncsettings", "Synchronization settings"}},
};
}  // namespace

// Returns the same object on every call, so callers may keep the reference but don't own it.
const TTextSection& MainMenuTexts() {
  // Built once, on the first call; later calls skip the constructor.
  static const TTextSectionOf<S> section("MainMenu", "MainMenuTranslation", &TTranslation::MainMenu,
                                         kRows);
  return section;
}

// Defaulted, so it doesn't read kRows: the English wordings aren't put in the fields here.
TMainMenuTranslation::TMainMenuTranslation() = default;
TMainMenuTranslation::~TMainMenuTranslation() = default;
TMainMenuTranslation::TMainMenuTranslation(const TMainMenuTranslation&) = default;
TMainMenuTranslation& TMainMenuTranslation::operator=(const TMainMenuTranslation&) = default;
