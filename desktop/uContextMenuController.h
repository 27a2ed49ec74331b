// The file pop-up menu's logic: classifies a selection of paths (inside or
// outside the synchronised folder, file or folder, one or several), builds
// the matching menu through the menu side, and hands the chosen item to the
// main controller as a command character with the paths as a list.
//
// The menu side (a QMenu in the window layer) is reached through
// IContextMenuView. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/uMacPostMess.h"
#include "foundation/uWindowMessages.h"  // MSG_SHOW_CONTEXT_MENU

struct TSyncMenuLang;

// The picture of a menu item, asked from the main window.
enum TMenuBitmap : uint8_t {
  bmpContext = 0,
  bmpCopyUrl = 1,
  bmpLink = 2,
  bmpProperties = 3,
  bmpShared = 4,
  bmpTwitter = 5,
  bmpHelp = 6,
  bmpPremium = 7,
  bmpFacebook = 8,
  bmpFVersion = 9,
};

// The selection of the Services entry: the payload of MSG_SHOW_CONTEXT_MENU.
class TSelectionPayload : public TMsgPayload {
 public:
  explicit TSelectionPayload(std::vector<std::string> paths) : Paths(std::move(paths)) {}
  std::vector<std::string> Paths;
};

class IContextMenuView {
 public:
  virtual ~IContextMenuView() = default;
  // Makes the empty menu.
  virtual void DoInit() = 0;
  // Appends an item whose tag is AID.
  virtual void InsertItem(int AID, const std::string& ACaption, TMenuBitmap AMenuBitmap) = 0;
  virtual void InsertSeparator() = 0;
  // Pops the menu up at the pointer and returns when it has closed: the
  // tag of the chosen item, or -1 when none was chosen.
  virtual int ShowMenu() = 0;
};

class TContextMenuController {
 public:
  // The selection's kinds (MenuType).
  static constexpr uint8_t mtOutside = 0;
  static constexpr uint8_t mtFile = 1;
  static constexpr uint8_t mtFolder = 2;
  static constexpr uint8_t mtNone = 255;

  // The premium shortcut that the synchronised folder holds for accounts
  // without premium.
  static constexpr const char* PremiumShortcutName = "100GB Storage.url";

  explicit TContextMenuController(IContextMenuView& view) : SyncContextMenu(view) {}

  // Classifies the selection; an error stops it silently with the fields
  // set so far.
  void Init(const std::vector<std::string>& AFileList);
  // Builds the menu, shows it, and hands a chosen command on.
  void MakeContextMenu(const TSyncMenuLang& AMenuLang);
  // The command character of an item's tag; 0 for none.
  char ProcessCmd(int tag) const;
  // The main controller gets the paths and the command.
  void SendData(char command);

  // CurPath is MainPath or lies below it, without regard to case.
  static bool IsSyncPath(const std::string& MainPath, const std::string& CurPath);
  static bool IsFolder(const std::string& APath);
  static bool InSharedWithMeFolder(const std::string& Path);
  // The active synchronised folder's local path; raises without one.
  static std::string GetSyncPath();
  static bool AddToSync(const std::string& APath) { return IsSyncPath(GetSyncPath(), APath); }
  // The main window's handle; 0 without one.
  static uintptr_t FindBaseApp();

  IContextMenuView& SyncContextMenu;
  std::string Name;
  std::string Dir;
  std::vector<std::string> Paths;  // the selection, in the order given
  uint8_t MenuType = mtNone;
  bool SelectManyFile = false;
  bool IsPremium = false;
  bool IsFile = false;
  bool ShowShortCut = false;

 private:
  enum TMenuKind { mkNone, mkMulti, mkFile, mkFolder, mkOutside };
  TMenuKind BuildKind() const;
  TMenuKind CommandKind() const;
};
