// The list windows on the offscreen platform: the recycle bin's buttons
// and rows, the tasks window's rows, and the openers the program installs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uTasksController.h"
#include "records/uMyItem.h"
#include "tests/windows/TestApp.h"
#include "windows/uListWindows.h"
#include "windows/uRecycleForm.h"
#include "windows/uTasksForm.h"
#include "windows/uZListBoxItems.h"

namespace {

// Makes n items with ids from 1 and names from item1000; the first `folders` of them are folders,
// the others files of 2048 bytes. Items(50, 1) gives the folder item1000 and the files item1001 to
// item1049.
std::unique_ptr<std::vector<std::unique_ptr<TMyItem>>> Items(int n, int folders = 0) {
  auto items = std::make_unique<std::vector<std::unique_ptr<TMyItem>>>();
  for (int i = 0; i < n; ++i) {
    auto item = std::make_unique<TMyItem>();
    item->id = i + 1;
    item->name = "item" + std::to_string(1000 + i);
    item->isFile = i >= folders;
    item->size = 2048;
    items->push_back(std::move(item));
  }
  return items;
}

TEST(RecycleWindow, PageButtonsAndSelectionFollowTheList) {
  TestApp();
  TfRecycle w;
  w.FetchOnShow = false;
  // Fifty items just fill one page, so the label reads 1/1 and neither arrow works. The 51 items
  // further down need a second page: 1/2, and the right arrow is enabled.
  w.Controller().FillLV(Items(50, 1), false);
  EXPECT_EQ(w.lCount->text(), "1/1");
  EXPECT_FALSE(w.tbLeft->isEnabled());
  EXPECT_FALSE(w.tbRight->isEnabled());
  EXPECT_TRUE(w.tbDeleteAll->isEnabled());
  ASSERT_EQ(w.lvRecycle->count(), 50);

  // A folder shows no size and no type.
  auto* folder = dynamic_cast<TZRecycledListBoxItem*>(TZSimpleListBoxItem::At(w.lvRecycle, 0));
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Size(), "");
  EXPECT_EQ(folder->Type(), "");
  // The second argument asks for the item only if its row is selected. Nothing is selected yet, so
  // row 0 gives its item with false and null with true.
  EXPECT_EQ(w.GetMyItemFromList(0, false)->name, "item1000");
  EXPECT_EQ(w.GetMyItemFromList(0, true), nullptr);

  EXPECT_FALSE(w.TBDelete->isEnabled());
  w.lvRecycle->item(3)->setSelected(true);
  EXPECT_TRUE(w.TBDelete->isEnabled());
  EXPECT_TRUE(w.TBRestore->isEnabled());
  EXPECT_EQ(w.GetMyItemFromList(3, true)->name, "item1003");
  w.Controller().UpdateList();  // every redraw disables them until the next selection
  EXPECT_FALSE(w.TBDelete->isEnabled());
  EXPECT_FALSE(w.TBRestore->isEnabled());

  w.Controller().FillLV(Items(51), false);
  EXPECT_EQ(w.lCount->text(), "1/2");
  EXPECT_TRUE(w.tbRight->isEnabled());
}

TEST(TasksWindow, ShowsRowsAndKeepsItsMinimumSize) {
  TestApp();
  TfTasks w;
  w.FillOnShow = false;
  w.SetAction(shtaNone);
  TTaskRow row;
  row.IsError = true;
  row.Text = "a.txt";
  // In an error row the size column carries the error's message.
  row.Size = "Access denied";
  row.Picture = tpError;
  // A row with only More set is displayed as three dots.
  TTaskRow more;
  more.More = true;
  w.Logic().FillList({row, more});
  ASSERT_EQ(w.tvTasks->count(), 2);
  auto* first = dynamic_cast<TZTaskListBoxItem*>(TZSimpleListBoxItem::At(w.tvTasks, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Size(), "Access denied");
  EXPECT_TRUE(first->HasBitmap);
  EXPECT_EQ(TZSimpleListBoxItem::At(w.tvTasks, 1)->Text(), "...");
  // Both values are below the minimum, so the window takes 550 by 250 instead.
  w.resize(300, 100);
  EXPECT_EQ(w.size(), QSize(550, 250));
}

TEST(ListWindows, TheProgramOpensThemThroughItsControllers) {
  TestApp();
  TGUI gui;
  InstallListWindows(gui, true);
  ASSERT_TRUE(gui.Openers.RecycleBin);
  ASSERT_TRUE(gui.Openers.FileVersions);
  ITaskForm* errors = gui.GetTasks().GetErrorTasks();
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(dynamic_cast<TfTasks*>(errors)->Logic().Action(), shtaNone);
  // Uploads and downloads share one window: both calls return the same form.
  EXPECT_EQ(gui.GetTasks().GetUploadTasks(), gui.GetTasks().GetDownloadTasks());
  // Taking the openers away also ends access to the tasks window made above, so `errors` is not
  // used past this point.
  InstallListWindows(gui, false);
  EXPECT_FALSE(gui.Openers.RecycleBin);
  EXPECT_EQ(gui.GetTasks().GetErrorTasks(), nullptr) << "no factory once removed";
}

}  // namespace
