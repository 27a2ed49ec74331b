// The account's folder tree of the folder choices, filled on the filler
// thread from the account's folder list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/uFolderTree.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uMyDir.h"
#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "tests/support/RuntimeFixture.h"

namespace {

class FolderTreeTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
  }
  void Add(int64_t id, int64_t parent, const std::string& name, bool extra = false) {
    TMyItem item;
    item.id = id;
    item.parentId = parent;
    item.name = name;
    item.isFile = false;
    ASSERT_TRUE(Account().List->AddDir(item, false));
    if (extra) Account().List->Dirs.Snapshot().back()->extraFolder = true;
  }
  // Each item as "depth:text", pre-order.
  static void Flatten(const std::vector<std::unique_ptr<TTreeViewItem>>& items, int depth,
                      std::vector<std::string>& out) {
    for (const auto& i : items) {
      EXPECT_TRUE(i->Checked) << i->Text;
      out.push_back(std::to_string(depth) + ":" + i->Text);
      Flatten(i->Items, depth + 1, out);
    }
  }
  std::vector<std::string> Filled(bool showExtra) {
    TTreeView tree;
    auto* filler = new TFillAccountDirThread();
    filler->TreeView = &tree;
    filler->showExtraFolders = showExtra;
    filler->Start();
    EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().FillAccountDir.load() == 0; }, 20000));
    std::vector<std::string> out;
    Flatten(tree.Items, 0, out);
    if (!tree.Items.empty()) {
      EXPECT_TRUE(tree.Items.front()->Expanded);
    }
    return out;
  }
};

TEST_F(FolderTreeTest, FoldersSitUnderTheirParentsInNameOrderWhateverOrderTheyCameIn) {
  // A sub-folder listed before its parent, and one whose parent never comes.
  Add(7, 5, "Zeta");
  Add(1, -1, "");
  Add(5, 1, "Photos");
  Add(6, 1, "Docs");
  Add(8, 5, "Alpha");
  Add(9, 99, "Orphan");
  Add(10, 1, "Shared", true);
  // Alpha comes before its parent in name order: it is placed in a later pass.
  EXPECT_EQ((std::vector<std::string>{"0:Brelvo", "1:Docs", "1:Photos", "2:Zeta", "2:Alpha"}), Filled(false));
  EXPECT_EQ((std::vector<std::string>{"0:Brelvo", "1:Docs", "1:Photos", "2:Zeta", "2:Alpha", "1:Shared"}),
            Filled(true));
}

TEST_F(FolderTreeTest, AnEmptyAccountGivesAnEmptyTree) { EXPECT_TRUE(Filled(false).empty()); }

}  // namespace
