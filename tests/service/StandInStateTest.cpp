// The stand-in of the service keeps its account in its data folder: a second
// start on the same folder answers with the items, history and versions of
// the first, and new ids do not collide with kept ones.
#include <gtest/gtest.h>

#include "tests/fakeservice/FakeAccount.h"
#include "tests/support/RuntimeFixture.h"

namespace {

TEST(StandInStateTest, ASecondStartOnTheSameFolderHasTheSameAccount) {
  TTempDir dir;
  int64_t docs = 0, file = 0;
  size_t history = 0;
  {
    fakeservice::TFakeAccount first(dir.Str());
    docs = first.AddFolder(first.RootId(), "Docs\twith a tab");
    file = first.AddFile(docs, "a.txt", "one");
    first.Update(file, "two");
    history = first.History().size();
    first.Save();
  }
  fakeservice::TFakeAccount again(dir.Str());
  ASSERT_TRUE(again.Load());
  const auto children = again.Children(docs);
  ASSERT_EQ(1u, children.size());
  EXPECT_EQ("a.txt", children[0].Name);
  EXPECT_EQ(fakeservice::Md5Hex("two"), children[0].Md5);
  EXPECT_EQ("Docs\twith a tab", again.Children(again.RootId()).at(0).Name);
  EXPECT_EQ(history, again.History().size());
  EXPECT_EQ(1u, again.Versions(file).size());
  EXPECT_GT(again.AddFile(docs, "b.txt", "b"), file) << "new ids follow the kept ones";
  EXPECT_EQ(history + 1, again.History().size());

  fakeservice::TFakeAccount fresh((dir.Path() / "other").string());
  EXPECT_FALSE(fresh.Load());
}

}  // namespace
