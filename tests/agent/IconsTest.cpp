// Clearing the program's custom icons of the synchronised folder's tree after
// an orderly end, by the application's store layout.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/uAgentIcons.h"
#include "agent/uAppLauncher.h"
#include "tests/agent/AgentTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Puts the highest byte first, whatever the machine's own order: 300 is 0x12C and gives the bytes
// 0, 0, 1, 0x2C.
std::string BigEndian(uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// An icon file holding a small and a large PNG element and one of another kind.
std::string MakeIcns(const std::string& smallPng, const std::string& largePng) {
  // Each element is a four-letter type, a length and the data, and the length includes its own 8
  // header bytes: "plist" has 5 bytes, so its element states 13. The header of the whole file
  // counts itself in the same way.
  std::string body;
  for (const auto& [type, data] : {std::pair<std::string, std::string>{"ic07", smallPng},
                                   {"info", std::string("plist")}, {"ic09", largePng}})
    body += type + BigEndian(static_cast<uint32_t>(data.size() + 8)) + data;
  return "icns" + BigEndian(static_cast<uint32_t>(body.size() + 8)) + body;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so comparing
// with a text that isn't empty also proves that the file exists.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets up a home, an application folder and a store by hand, lets the launcher clear the icons and
// then checks three kinds of items: those of the tree, one with the user's own icon and one
// outside the tree.
TEST(IconsTest, ClearsTheProgramsIconsOfTheTreeAndLeavesTheUsersOwn) {
  TTempFolder temp;
  const fs::path home = temp.Path() / "home";
  // The space in the name makes the settings line, the entry names and the addresses deal with a
  // character that addresses must escape.
  const fs::path sync = home / "My Brelvo";
  const fs::path store = home / ".Brelvo" / "CustomIcons";
  fs::create_directories(sync / "Docs" / ".hidden");
  fs::create_directories(store);
  fs::create_directories(temp.Path() / "app" / "bin");
  fs::create_directories(temp.Path() / "app" / "Resources");
  const std::string largePng = "\x89PNG large folder picture";
  std::ofstream(temp.Path() / "app" / "Resources" / "Brelvofolder.icns", std::ios::binary)
      << MakeIcns("\x89PNG small", largePng);
  // The launcher gets no folder as an argument; it takes the tree to clear from this section of
  // the settings file below the home folder.
  std::ofstream(home / ".Brelvo" / "registry.ini") << "[FolderPath]\nf=" << sync.string() << "\n";

  const fs::path report = sync / "report.txt";
  // Names that begin with a dot, here and in the next line, make sure that the walk skips neither
  // hidden files nor the content of hidden folders.
  const fs::path hidden = sync / ".notes";
  const fs::path deep = sync / "Docs" / ".hidden" / "deep.txt";
  const fs::path usersOwn = sync / "Docs" / "own.txt";
  const fs::path outside = home / "elsewhere.txt";
  for (const auto& f : {report, hidden, deep, usersOwn, outside}) std::ofstream(f) << "x";
  // Taken before the clearing, to show afterwards that removing an icon does not change the time
  // of the item itself.
  const auto reportTime = fs::last_write_time(report);

  TTestSystem system;
  system.Home = home.string();
  // The agent's program lies in "bin", and the folder picture written above lies in the
  // "Resources" folder beside it.
  system.Exe = (temp.Path() / "app" / "bin" / "BrelvoAgent").string();
  std::ostringstream out;
  TAppLauncher launcher(system, out, {});
  // This second store on the same folder only tells the test which entry file belongs to a path,
  // so it gets no icon metadata. The launcher reaches the fake metadata through the system.
  agent::TAgentIconStore reader(store.string(), nullptr);
  const std::string storeUri = agent::FileUri(store.string());
  // What the application leaves: a badge for every item, published where
  // the user chose no icon of their own.
  for (const auto& p : {sync, sync / "Docs", report, hidden, deep, usersOwn, outside}) {
    std::ofstream(reader.EntryFile(p.string())) << "badge";
    system.Icons->Icons[p.string()] = agent::FileUri(reader.EntryFile(p.string()));
  }
  // Replaces the published address of this one item by one outside the store. Its badge file stays
  // in the store, so the two can be checked apart: the badge must go and the address must stay.
  system.Icons->Icons[usersOwn.string()] = "file:///home/ann/Pictures/star.png";

  launcher.ClearIcons();

  // The synchronised folder itself is left out of this loop, because it ends with an icon and is
  // checked further down.
  for (const auto& p : {sync / "Docs", report, hidden, deep}) {
    EXPECT_FALSE(fs::exists(reader.EntryFile(p.string()))) << p;
    EXPECT_EQ(system.Icons->Get(p.string()), "") << p;
  }
  EXPECT_FALSE(fs::exists(reader.EntryFile(usersOwn.string())));
  EXPECT_EQ(system.Icons->Get(usersOwn.string()), "file:///home/ann/Pictures/star.png") << "the user's own icon";
  EXPECT_EQ(Read(reader.EntryFile(outside.string())), "badge") << "outside the tree";
  // rfind with start 0 can match only at the beginning, so a result of 0 means that the address
  // still begins with the store's own.
  EXPECT_EQ(system.Icons->Get(outside.string()).rfind(storeUri, 0), 0u);
  // The synchronised folder ends with the service's folder icon.
  EXPECT_EQ(Read(reader.EntryFile(sync.string())), largePng);
  EXPECT_EQ(system.Icons->Get(sync.string()), agent::FileUri(reader.EntryFile(sync.string())));
  EXPECT_EQ(fs::last_write_time(report), reportTime);
  EXPECT_EQ(CountWith(Lines(out.str()), "ClearIcons: " + sync.string()), 1u);
}

// Two folders that cannot be cleared are treated differently: a missing one leaves one line in the
// output, a relative one leaves none.
TEST(IconsTest, AMissingFolderIsReportedAndARelativeOneNotWalked) {
  TTempFolder temp;
  std::ostringstream out;
  agent::TAgentIconStore store((temp.Path() / "store").string(), std::make_shared<TFakeIconMetadata>());
  agent::ClearTreeIcons(store, (temp.Path() / "gone").string(), "", "", out);
  EXPECT_EQ(CountWith(Lines(out.str()), "TOverIcon.ResetShellDirItems: "), 1u);
  std::ostringstream quiet;
  // The current folder does exist, so it is the relative form alone that keeps it from being
  // walked.
  agent::ClearTreeIcons(store, ".", "", "", quiet);
  EXPECT_EQ(quiet.str(), "");
}

TEST(IconsTest, NamesEntriesAsTheApplicationDoes) {
  // SHA-1 of "abc", and an address with bytes that need escaping.
  EXPECT_EQ(agent::Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The slashes stay, the space becomes %20, the two UTF-8 bytes of the umlaut become %C3%A4, and
  // the slash at the end is dropped, so a folder has one address with or without it.
  EXPECT_EQ(agent::FileUri("/home/ann/My Brelvo/ä/"), "file:///home/ann/My%20Brelvo/%C3%A4");
}

}  // namespace
