// The classification of reported changes into the actions of queued events,
// from tables of synthetic records.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/uMacFolderMonitor.h"
#include "tests/monitor/MonitorFixture.h"

namespace {

using namespace ev;
using platform::fefKernelDropped;
using platform::fefMustScanSubDirs;
using platform::fefRootChanged;
using platform::fefUserDropped;
using platform::fefItemFinderInfoMod;
using platform::fefItemChangeOwner;
using platform::fefItemIsSymlink;
using platform::fefUnmount;

// The outcome as text: "dropped", "must scan", "root changed", "none", or
// the actions in ascending order ("Added Deleted"), "pair" or "pair across"
// in front when the record opens a rename pair.
std::string Outcome(const RMonitorClassification& c) {
  // The first three checks return at once, so a record that is dropped, asks for a scan or reports
  // the root prints as that word alone; action bits set beside it would not show.
  if (c.Dropped) return "dropped";
  if (c.MustScan) return "must scan";
  if (c.RootChanged) return "root changed";
  std::string s;
  if (c.FirstOfPair) s = c.PairAcrossFolders ? "pair across: " : "pair: ";
  // Actions is a set of bits, so the words tell which actions are present, not the order they are
  // queued in. A move reads "Added Deleted" here, while the handler test stores the removal first.
  static const std::pair<TSyncHistoryTaskAction, const char*> kNames[] = {
      {shtaAdded, "Added"}, {shtaDeleted, "Deleted"}, {shtaRenamedOld, "RenamedOld"},
      {shtaRenamedNew, "RenamedNew"}, {shtaUpdated, "Updated"}};
  // The test for a separating blank can't be s.empty(), because s may already hold "pair: ", which
  // ends with its own blank.
  bool any = false;
  for (auto& [a, name] : kNames) {
    if (!(c.Actions & ActionBit(a))) continue;
    s += std::string(any ? " " : "") + name;
    any = true;
  }
  // The prefix is kept here, so a pair without actions would read "pair: none".
  return any ? s : s + "none";
}

// One record with its neighbour and the outcome it must give. Sentence is printed on failure, so
// it is worded as the rule being checked.
struct RCase {
  const char* Sentence;
  std::string Path;
  uint32_t Flags;
  // The record that follows in the same batch; empty means the classified record is the last one.
  std::optional<RFSEvent> Next;
  const char* Expected;
};

// The default id of 2 directly follows the id of 1 that the loop below gives the classified
// record. The pairing rows pass 9 instead, to show that neighbouring ids are not needed for a
// pair.
RFSEvent Rec(const std::string& path, uint32_t flags, uint64_t id = 2, uint32_t cookie = 0) {
  return RFSEvent{path, static_cast<int32_t>(flags), id, cookie};
}

TEST(ClassifierTest, RecordsBecomeActions) {
  // Many rows differ from another by a single flag, which shows what decides. Created with File
  // alone gives "none", while adding Modified, Xattr or a change of owner gives "Added", and
  // Removed on top of that gives "Deleted" only. A pair needs both the same cookie and Renamed on
  // the neighbour: 44 with 44 pairs although the id is 9, 44 with 45 does not although the id is
  // 2. A rename left without a partner counts as the new name.
  const RCase cases[] = {
      {"a new file is added", "/r/a.txt", Created | Modified | File, {}, "Added"},
      {"a changed file is updated", "/r/a.txt", Modified | File, {}, "Updated"},
      {"a file both written and chmod-ed in one batch is still updated", "/r/a.txt", Modified | Meta | File, {},
       "Updated"},
      {"a new file with metadata and extended attributes is still added", "/r/a.txt",
       Created | Modified | Meta | Xattr | File, {}, "Added"},
      {"a new file with extended attributes alone is added", "/r/a.txt", Created | Xattr | File, {}, "Added"},
      {"a new file whose owner changed is added", "/r/a.txt", Created | fefItemChangeOwner | File, {}, "Added"},
      {"a new file that is gone again is deleted only", "/r/a.txt", Created | fefItemChangeOwner | Removed | File, {},
       "Deleted"},
      {"a new folder is added", "/r/d", Created | Dir, {}, "Added"},
      {"a removed file is deleted", "/r/a.txt", Removed | File, {}, "Deleted"},
      {"a removed folder is deleted", "/r/d", Removed | Dir, {}, "Deleted"},
      {"metadata alone is dropped", "/r/a.txt", Meta | File, {}, "dropped"},
      {"metadata and extended attributes of a folder are dropped", "/r/d", Meta | Xattr | Dir, {}, "dropped"},
      {"a file created without content is an unexpected event", "/r/a.txt", Created | File, {}, "none"},
      {"a change of Finder information is an unexpected event", "/r/a.txt", fefItemFinderInfoMod | File, {},
       "none"},
      {"the custom-icon file named Icon is dropped silently", "/r/Icon", fefItemFinderInfoMod | File, {},
       "dropped"},
      {"a name ending with a carriage return is dropped", "/r/Icon\r", Created | Modified | File, {}, "dropped"},
      {"a symbolic link is dropped", "/r/l", Created | fefItemIsSymlink, {}, "dropped"},
      {"a hidden dot file is dropped", "/r/.a.txt.swp", Created | Modified | File, {}, "dropped"},
      {"a partial download is dropped", "/r/a.part", Created | Modified | File, {}, "dropped"},
      {"an office lock file is dropped", "/r/~$doc.docx", Created | Modified | File, {}, "dropped"},
      {"anything inside the service folder is dropped", "/r/.qvz/p.jpg", Created | Modified | File, {}, "dropped"},
      {"a queue overflow asks for a new scan", "/r", fefMustScanSubDirs | fefKernelDropped, {}, "must scan"},
      {"a folder without a watch asks for a new scan", "/r/d", fefMustScanSubDirs | fefUserDropped, {},
       "must scan"},
      {"an unmounted file system asks for a new scan", "/r/m", fefMustScanSubDirs | fefUnmount, {}, "must scan"},
      {"a deleted or moved root is reported", "/r", fefRootChanged, {}, "root changed"},
      {"a rename inside one folder pairs by cookie", "/r/a.txt", Renamed | File,
       Rec("/r/b.txt", Renamed | File, 9, 44), "pair: RenamedOld RenamedNew"},
      {"a move between folders is deleted and added", "/r/a.txt", Renamed | File,
       Rec("/r/d/a.txt", Renamed | File, 9, 44), "pair across: Added Deleted"},
      {"a folder renamed is paired too", "/r/d", Renamed | Dir, Rec("/r/e", Renamed | Dir, 9, 44),
       "pair: RenamedOld RenamedNew"},
      {"a neighbour with the next id but another cookie is no partner", "/r/a.txt", Renamed | File,
       Rec("/r/b.txt", Renamed | File, 2, 45), "RenamedNew"},
      {"a neighbour with the cookie but no rename is no partner", "/r/a.txt", Renamed | File,
       Rec("/r/b.txt", Created | Modified | File, 2, 44), "RenamedNew"},
      {"a rename that is the last record stands alone", "/r/a.txt", Renamed | File, {}, "RenamedNew"},
  };
  for (const RCase& c : cases) {
    // The classified record carries cookie 44 only when it has a neighbour, so the row's own
    // cookie, 44 or 45, decides whether they match. A record on its own gets 0.
    RFSEvent e = Rec(c.Path, c.Flags, 1, c.Next ? 44 : 0);
    // The pointer refers into the row, which outlives the call; a null pointer tells the
    // classifier that nothing follows.
    EXPECT_EQ(c.Expected, Outcome(THandleMonitorEventsThread::ClassifyEvent(e, c.Next ? &*c.Next : nullptr)))
        << c.Sentence;
  }
}

// The words come out by bit position, whatever order the flags are combined in: Xattr, Meta and
// Renamed are written in reverse here and expected with Meta first. The comparison is exact, so
// letter case and the blank after a word count, and Item_Is_Sym_Link is expected without one.
TEST(ClassifierTest, FlagWordsInBitOrder) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""},
      {Created | File, "Item_Created Item_Is_File "},
      {fefItemIsSymlink, "Item_Is_Sym_Link"},
      {fefMustScanSubDirs | fefRootChanged, "ScanSubDirs Root_Changed "},
      {Xattr | Meta | Renamed, "Item_Inode_MetaMod Item_Renamed Item_Xattr_MOd "},
  };
  for (auto& [flags, words] : cases)
    EXPECT_EQ(words, THandleMonitorEventsThread::EventFlagsToStr(static_cast<int32_t>(flags))) << flags;
}

}  // namespace
