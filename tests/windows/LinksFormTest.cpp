// The links window on Qt's offscreen platform: the copy button's caption and
// what it copies by the rows selected, and an empty list's button.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "foundation/uMyProc.h"
#include "tests/windows/TestApp.h"
#include "texts/uTranslation.h"
#include "windows/uLinksForm.h"

namespace {

class LinksForm : public ::testing::Test {
 protected:
  LinksForm() {
    TestApp();
    TMyProc::SetClipboardHandler([this](const std::string& text) { Clipboard.push_back(text); });
  }
  ~LinksForm() override { TMyProc::SetClipboardHandler(nullptr); }
  std::vector<std::string> Clipboard;
};

TEST_F(LinksForm, TheCopyButtonCopiesTheSelectedRowsOrAllOfThem) {
  auto t = Translation();
  TfLinks w;
  w.FillPlainLinksView({"l1", "l2", "l3", "l4", "l5"});
  QListWidget* list = w.Lists[0];
  QPushButton* copy = w.CopyButtons[0];

  // Two of five selected: "copy" copies those two, joined by line feeds.
  list->item(1)->setSelected(true);
  list->item(3)->setSelected(true);
  EXPECT_EQ(t->LinksForm.copyLowerCase, copy->text().toStdString());
  copy->click();
  EXPECT_EQ(std::vector<std::string>{"l2\nl4"}, Clipboard);
  EXPECT_EQ(2, static_cast<int>(list->selectedItems().size()));

  // None selected: "copy all" copies every row and then selects them all.
  list->clearSelection();
  EXPECT_EQ(t->LinksForm.copyallLowerCase, copy->text().toStdString());
  copy->click();
  EXPECT_EQ("l1\nl2\nl3\nl4\nl5", Clipboard.back());
  EXPECT_EQ(5, static_cast<int>(list->selectedItems().size()));
  EXPECT_EQ(t->LinksForm.copyallLowerCase, copy->text().toStdString());

  // The context menu: "Copy" needs a selection, nothing works on an empty list.
  w.SetMenuItemStatus(w.GetViewFromPage(0));
  EXPECT_TRUE(w.pmCopy->isEnabled());
  list->clearSelection();
  w.SetMenuItemStatus(w.GetViewFromPage(0));
  EXPECT_FALSE(w.pmCopy->isEnabled());
  EXPECT_TRUE(w.pmCopyAll->isEnabled());
  w.SetMenuItemStatus(w.GetViewFromPage(1));
  EXPECT_FALSE(w.pmCopyAll->isEnabled());
  EXPECT_FALSE(w.CopyButtons[1]->isEnabled());
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_EQ(nullptr, w.GetViewFromPage(4));
}

}  // namespace
