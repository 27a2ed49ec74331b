// Names and places from the service: a hostile name never puts anything
// outside the synchronised folder, also not through a symbolic link inside it.
#include <gtest/gtest.h>

#include "sync/uSiteNames.h"
#include "sync/uSyncEngine.h"
#include "tests/remote/RemoteFixture.h"

namespace {

class SiteNamesTest : public RemoteFixture {};

TEST_F(SiteNamesTest, HostileNamesAreMendedOrRefusedAndNothingLeavesTheFolder) {
  struct TCase {
    const char* label;
    std::string name;
    const char* local;  // the mended name, or nullptr: refused
  };
  const std::vector<TCase> cases = {
      {"dot-dot", "..", nullptr},
      {"climbing", "../x", ".._x"},
      {"slash", "a/b", "a_b"},
      {"empty", "", nullptr},
      {"dot", ".", nullptr},
      {"NUL", std::string("x\0y", 3), "x_y"},
      {"overlong", std::string(300, 'a'), nullptr},
      {"invalid UTF-8", "\xff\xfeok", "__ok"},
      {"reserved", "CON", "CON ("},
  };
  const auto homeBefore = Entries(FHome.Str());
  std::vector<std::string> expectedInside;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The service holds the item under a harmless name; the listing reports
    // the hostile one.
    const int64_t id = FAccount->AddFolder(FAccount->RootId(), std::string("item ") + c.label);
    TSyncTask t;
    t.id = id;
    t.parentId = FFolder->ID;
    t.isFile = false;
    t.name = c.name;
    EXPECT_TRUE(OnAddSiteSTask(FFolder.get(), t, true, true, "other-pc", false));
    // Refused: left out for good, never tried again.
    EXPECT_EQ(t.stopType != sstNone, c.local == nullptr);
    if (!c.local) continue;
    // A reserved name takes the first free numbered form.
    const bool numbered = std::string(c.local) == "CON (";
    EXPECT_EQ(numbered ? t.name.substr(0, 5) : t.name, c.local);
    expectedInside.push_back(t.name);
    EXPECT_TRUE(fs::is_directory(Root() + "/" + t.name));
    // The service item carries the local name, so both sides agree.
    EXPECT_EQ(FAccount->Item(id)->Name, t.name);
  }
  std::sort(expectedInside.begin(), expectedInside.end());
  EXPECT_EQ(Entries(Root()), expectedInside);
  EXPECT_EQ(Entries(FHome.Str()), homeBefore);
  EXPECT_TRUE(Entries(Outside()).empty());
}

TEST_F(SiteNamesTest, ASymbolicLinkInsideTheFolderLeadsNothingOut) {
  WriteText(Outside() + "/keep.txt", "theirs");
  fs::create_directory_symlink(Outside(), Root() + "/evil");

  // A service folder named like the link comes down beside it, under a free
  // name that the service takes too.
  const int64_t sameName = FAccount->AddFolder(FAccount->RootId(), "evil");
  TSyncTask t;
  t.id = sameName;
  t.parentId = FFolder->ID;
  t.isFile = false;
  t.name = "evil";
  ASSERT_TRUE(OnAddSiteSTask(FFolder.get(), t, true, true, "other-pc", false));
  EXPECT_EQ(t.name, "evil (2)");
  EXPECT_TRUE(fs::is_directory(Root() + "/evil (2)") && !fs::is_symlink(Root() + "/evil (2)"));
  EXPECT_EQ(FAccount->Item(sameName)->Name, "evil (2)");

  // A stored folder whose local place has become the link: nothing is made
  // through it, neither a folder nor a copy.
  auto linked = Stored(900, "evil", false);
  TSyncTask inner;
  inner.id = 901;
  inner.parentId = 900;
  inner.isFile = false;
  inner.name = "inner";
  EXPECT_FALSE(OnAddSiteSTask(FFolder.get(), inner, true, true, "other-pc", false));
  auto source = Stored(902, "source.txt", true);
  WriteText(Root() + "/source.txt", "mine");
  TSyncTask copy;
  copy.id = 903;
  copy.parentId = 900;
  copy.isFile = true;
  copy.name = "copy.txt";
  EXPECT_FALSE(OnCopySiteSTask(*source, copy, true, "other-pc"));

  // The service deletes the stored folder: its place leads out of the
  // folder, so nothing is deleted there.
  EXPECT_FALSE(OnDeleteSiteSTask(*linked, "other-pc", "test"));
  EXPECT_TRUE(fs::is_symlink(Root() + "/evil"));
  EXPECT_EQ(Entries(Outside()), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadText(Outside() + "/keep.txt"), "theirs");
}

TEST_F(SiteNamesTest, PlacesAreCheckedAgainstTheFolderAndItsLinks) {
  fs::create_directory_symlink(Outside(), Root() + "/out");
  fs::create_directories(Root() + "/in");
  fs::create_directory_symlink(Root() + "/in", Root() + "/alias");
  struct TCase {
    std::string path;
    bool target;
    bool allowed;
  };
  const std::vector<TCase> cases = {
      {Root() + "/in/a", true, true},
      {Root() + "/alias/a", true, true},   // a link that stays inside
      {Root() + "/out/a", true, false},    // through a link out of it
      {Root() + "/out", false, true},      // the link itself may go
      {Root() + "/out", true, false},      // but nothing is put at it
      {Root() + "/../outside/a", true, false},
      {FHome.Str() + "/Brelvo2/a", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.target ? " (target)" : ""));
    bool allowed = true;
    try {
      CheckSitePlace(FFolder.get(), c.path, c.target);
    } catch (const TLocalException&) {
      allowed = false;
    }
    EXPECT_EQ(allowed, c.allowed);
  }
}

}  // namespace
