/*
 * Turns a selection of paths into one of four row tables and a chosen row into a command
 * character. Init must run first, as it sets the fields that pick the table and filter its rows.
 * MakeContextMenu then numbers the shown rows, waits for the menu to close and has ProcessCmd walk
 * the same table to turn the tag back into a command. SendData passes that command on with the
 * whole selection.
 */
#include "desktop/uContextMenuController.h"

#include <filesystem>

#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "texts/uTranslation.h"

namespace {

constexpr const char* kProductName = "Brelvo";

// One row of a menu.
struct RMenuRow {
  // Decides when Shown lets the row through. A separator is always let through and takes up a tag
  // like any other row.
  enum TShow { always, withoutPremium, withShortCut, separator };
  TShow Show;
  std::string TSyncMenuLang::*Caption;  // null: FixedCaption
  const char* FixedCaption;
  TMenuBitmap Bitmap;
  // Sent on by SendData; 0 means nothing to send. The same caption may carry another character in
  // each table: CopyUrlToClip is 'a', '8' or '9'.
  char Command;
};

using M = TSyncMenuLang;
constexpr RMenuRow Sep{RMenuRow::separator, nullptr, nullptr, bmpContext, 0};
// Accounts without premium see the premium item; its field PremiumFeatures
// has no text, so it shows Get100GB.
constexpr RMenuRow Premium{RMenuRow::withoutPremium, &M::Get100GB, nullptr, bmpPremium, 'b'};
constexpr RMenuRow HelpRow{RMenuRow::always, &M::Help, nullptr, bmpHelp, 'f'};

const std::vector<RMenuRow> kMultiMenu = {
    {RMenuRow::always, &M::CopyUrlToClip, nullptr, bmpCopyUrl, 'a'},
    Sep,
    {RMenuRow::always, &M::GetLink, nullptr, bmpLink, '4'},
    Sep,
    Premium,
    HelpRow,
};

const std::vector<RMenuRow> kFileMenu = {
    {RMenuRow::always, &M::CopyUrlToClip, nullptr, bmpCopyUrl, '8'},
    Sep,
    {RMenuRow::always, &M::SharingSecurity, nullptr, bmpShared, '='},
    {RMenuRow::always, &M::GetLink, nullptr, bmpLink, '1'},
    {RMenuRow::always, nullptr, "Tweet it", bmpTwitter, 'c'},
    {RMenuRow::always, nullptr, "Share to facebook", bmpFacebook, 'd'},
    Sep,
    Premium,
    HelpRow,
    Sep,
    {RMenuRow::always, &M::FileVersions, nullptr, bmpFVersion, 'j'},
    {RMenuRow::always, &M::Properties, nullptr, bmpProperties, '3'},
};

const std::vector<RMenuRow> kFolderMenu = {
    {RMenuRow::always, &M::CopyUrlToClip, nullptr, bmpCopyUrl, '9'},
    Sep,
    {RMenuRow::always, &M::SharingSecurity, nullptr, bmpShared, '7'},
    {RMenuRow::always, nullptr, "Tweet it", bmpTwitter, 'e'},
    {RMenuRow::always, nullptr, "Share to facebook", bmpFacebook, 'g'},
    Sep,
    Premium,
    HelpRow,
    Sep,
    {RMenuRow::always, &M::Properties, nullptr, bmpProperties, '.'},
};

// CopyTo is filled with the product name below.
const std::vector<RMenuRow> kOutsideMenu = {
    {RMenuRow::always, &M::CopyTo, nullptr, bmpContext, '0'},
    {RMenuRow::withShortCut, &M::SyncFolder, nullptr, bmpContext, 'z'},
};

// The numbers are the values of TMenuKind, a private enum that this free function cannot name.
// Changing the enum's order without changing these cases would pick the wrong table.
const std::vector<RMenuRow>* Rows(int kind) {
  switch (kind) {
    case 1: return &kMultiMenu;
    case 2: return &kFileMenu;
    case 3: return &kFolderMenu;
    case 4: return &kOutsideMenu;
    default: return nullptr;
  }
}

// Used both when the menu is built and when a tag is looked up. The two passes must skip the same
// rows, or a click would run a neighbour's command.
bool Shown(const RMenuRow& row, bool isPremium, bool showShortCut) {
  switch (row.Show) {
    case RMenuRow::withoutPremium: return !isPremium;
    case RMenuRow::withShortCut: return showShortCut;
    default: return true;
  }
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

bool TContextMenuController::IsSyncPath(const std::string& MainPath, const std::string& CurPath) {
  // The final slash on both sides keeps the match to whole folder names: "/u/Box" covers
  // "/u/box/a" but not "/u/Boxes". It also lets the folder itself match.
  std::string main = WithSlash(Utf8UpperCase(MainPath));
  std::string cur = WithSlash(Utf8UpperCase(CurPath));
  return cur.compare(0, main.size(), main) == 0;
}

bool TContextMenuController::IsFolder(const std::string& APath) {
  // With the error code a missing or unreadable path gives false instead of an exception.
  std::error_code ec;
  return std::filesystem::is_directory(APath, ec);
}

bool TContextMenuController::InSharedWithMeFolder(const std::string& Path) {
  return Utf8LowerCase(Path).find("shared with me") != std::string::npos;
}

std::string TContextMenuController::GetSyncPath() {
  IEngineCalls* engine = ModelServices().Engine;
  std::shared_ptr<TSyncFolder> folder = engine ? engine->GetActiveSFolder() : nullptr;
  if (!folder) throw TMyException("No synchronised folder");
  return folder->PCFolder;
}

uintptr_t TContextMenuController::FindBaseApp() {
  auto handle = FoundationServices().MainFormHandle;
  return handle ? handle() : 0;
}

void TContextMenuController::Init(const std::vector<std::string>& AFileList) {
  try {
    if (AFileList.empty()) return;
    SyncContextMenu.DoInit();
    // Set before the calls below that may throw, so the selection is kept even when classifying
    // stops early.
    SelectManyFile = AFileList.size() >= 2;
    Paths = AFileList;
    // The first path alone decides inside or outside, and file or folder, for the whole selection.
    const std::string& first = AFileList.front();
    Name = TMyProc::ExtractFileName(first);
    Dir = TMyProc::MyExtractFileDir(first);
    if (FindBaseApp() == 0 || TMyProc::CheckIfTempFile(Name, Dir)) {
      MenuType = mtNone;
    } else {
      // The folder test uses the path as given: a lower-cased path names
      // another item (or none) on a case-sensitive file system.
      if (AddToSync(first)) {
        MenuType = IsFolder(first) ? mtFolder : mtFile;
      } else {
        MenuType = mtOutside;
        ShowShortCut = IsFolder(first);
      }
    }
    std::error_code ec;
    // The shortcut is kept for accounts without premium, so its absence means premium. GetSyncPath
    // may throw here, and IsPremium then keeps its earlier value.
    IsPremium = !std::filesystem::exists(
        std::filesystem::path(GetSyncPath()) / PremiumShortcutName, ec);
  } catch (...) {
    // Without a synchronised folder the selection gets no menu of its own.
  }
}

// Outside is tested before the number of paths, so several outside paths still get the outside
// menu. Several inside paths get the multi menu whether the first is a file or a folder.
TContextMenuController::TMenuKind TContextMenuController::BuildKind() const {
  if (MenuType == mtOutside) return mkOutside;
  if (SelectManyFile) return mkMulti;
  if (MenuType == mtFile) return mkFile;
  if (MenuType == mtFolder) return mkFolder;
  return mkNone;
}

// Must agree with BuildKind for every menu that was shown. It relies on IsFile, which
// MakeContextMenu sets, and never gives mkNone, so ProcessCmd always has a table to walk.
TContextMenuController::TMenuKind TContextMenuController::CommandKind() const {
  if (MenuType == mtOutside) return mkOutside;
  if (SelectManyFile) return mkMulti;
  if (IsFile) return mkFile;
  return mkFolder;
}

void TContextMenuController::MakeContextMenu(const TSyncMenuLang& AMenuLang) {
  TMenuKind kind = BuildKind();
  IsFile = kind == mkFile;
  const std::vector<RMenuRow>* rows = Rows(kind);
  int tag = 0;
  if (rows) {
    for (const RMenuRow& row : *rows) {
      if (!Shown(row, IsPremium, ShowShortCut)) continue;
      if (row.Show == RMenuRow::separator) {
        SyncContextMenu.InsertSeparator();
      } else {
        std::string caption = row.Caption ? AMenuLang.*row.Caption : row.FixedCaption;
        if (row.Caption == &M::CopyTo) caption = TMyProc::Format2(caption, {kProductName});
        SyncContextMenu.InsertItem(tag, caption, row.Bitmap);
      }
      // Separators are counted too, as in ProcessCmd. In the multi menu Help has tag 5 without
      // premium (0 copy, 1 separator, 2 link, 3 separator, 4 premium) and tag 4 with it.
      ++tag;
    }
  }
  // A menu without items is not shown.
  if (tag == 0) return;
  int chosen = SyncContextMenu.ShowMenu();
  if (chosen < 0) return;
  // A tag that leads to a separator or past the last row gives 0, and nothing is sent.
  if (char command = ProcessCmd(chosen)) SendData(command);
}

char TContextMenuController::ProcessCmd(int tag) const {
  const std::vector<RMenuRow>* rows = Rows(CommandKind());
  int current = 0;
  for (const RMenuRow& row : *rows) {
    if (!Shown(row, IsPremium, ShowShortCut)) continue;
    if (current == tag) return row.Command;
    ++current;
  }
  return 0;
}

void TContextMenuController::SendData(char command) {
  auto menuCommand = FoundationServices().MenuCommand;
  // The entry is an optional hook; when it is not set the command is logged and dropped.
  if (!menuCommand) {
    TLog::AddText("No command entry for the file menu", "TContextMenuController.SendData", false);
    return;
  }
  menuCommand(Paths, command);
}
