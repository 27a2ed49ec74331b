#include <gtest/gtest.h>

#include <string>

#include "foundation/uFileType.h"

TEST(FileType, ExtensionToKind) {
  TFileTypesList list;
  ASSERT_EQ(list.Types().size(), 57u);
  struct {
    const char* ext;
    const char* description;
    int32_t play, icon32, icon16;
    TFileGlobalType media;
    const char* picture;
  } cases[] = {
      {".jpg", "JPEG Image", 69, 22, 17, fgtPhoto, "pictures.png"},
      {".JPG", "JPEG Image", 69, 22, 17, fgtPhoto, "pictures.png"},
      {"folder", "File", -1, 0, 0, fgtNone, "folder.png"},
      {"root", "File", -1, 1, 3, fgtNone, "folder.png"},
      {".mp3", "MPEG Audio Stream", 68, 28, 21, fgtAudio, "music.png"},
      {".wav", "Microsoft Wave Sound Format", -1, 51, 41, fgtAudio, "music.png"},
      {".wmv", "Windows Media Video File", -1, 53, 43, fgtVideo, "video.png"},
      {".3gp", "File", -1, 6, 20, fgtVideo, "video.png"},
      {".tiff", "File", -1, 49, 39, fgtPhoto, "font.png"},
      {".ini", "Initialization File", -1, 20, 16, fgtNone, "dll.png"},
      {".exe", "Program", -1, 14, 11, fgtNone, "exe.png"},
      {".zip", "ZIP File", -1, 56, 45, fgtNone, "archive.png"},
      {".xyz", "File", -1, 4, 4, fgtNone, "Unknown.png"},
      {"", "File", -1, 4, 4, fgtNone, "Unknown.png"},
      {"jpg", "File", -1, 4, 4, fgtNone, "Unknown.png"},
  };
  for (const auto& c : cases) {
    const TFileType& kind = list.GetTypeByExt(c.ext);
    EXPECT_EQ(kind.description, c.description) << c.ext;
    EXPECT_EQ(kind.idIconPlay, c.play) << c.ext;
    EXPECT_EQ(kind.idIcon32, c.icon32) << c.ext;
    EXPECT_EQ(kind.idIcon16, c.icon16) << c.ext;
    EXPECT_EQ(kind.globalType, c.media) << c.ext;
    EXPECT_EQ(TrayFileIconName(kind.TrayFileIcon), c.picture) << c.ext;
  }
  EXPECT_EQ(&list.GetTypeByExt(".nope"), list.Types()[0].get());
}

TEST(FileType, EveryKindIsFoundByItsOwnKey) {
  TFileTypesList list;
  for (const auto& kind : list.Types()) {
    EXPECT_EQ(&list.GetTypeByExt(kind->ext), kind.get()) << kind->ext;
    EXPECT_LT(kind->TrayFileIcon, TrayFileIconCount) << kind->ext;
  }
  EXPECT_EQ(TrayFileIconName(30), "virtualCD.png");
  EXPECT_EQ(TrayFileIconName(200), "Unknown.png");
}

TEST(FileType, SearchBucketsByFirstLetter) {
  TFileTypesList list;
  TSearchExts exts;
  exts[fgtPhoto][0] = "stale";
  list.GetAllTypes(exts);
  EXPECT_EQ(exts[fgtPhoto][12], ".bmp:");
  EXPECT_EQ(exts[fgtPhoto][17], ".gif:");
  EXPECT_EQ(exts[fgtPhoto][20], ".jpeg:.jpg:");
  EXPECT_EQ(exts[fgtPhoto][26], ".png:");
  EXPECT_EQ(exts[fgtPhoto][30], ".tif:.tiff:");
  EXPECT_EQ(exts[fgtPhoto][0], "");
  EXPECT_EQ(exts[fgtAudio][23], ".mp3:");
  EXPECT_EQ(exts[fgtAudio][33], ".wav:.wma:");
  EXPECT_EQ(exts[fgtVideo][4], ".3gp:");
  EXPECT_EQ(exts[fgtVideo][11], ".avi:");
  for (const auto& bucket : exts[fgtNone]) EXPECT_EQ(bucket, "");

  TSearchExts more{};
  TFileTypesList::AddNewExt(".", fgtAudio, more);      // too short: nothing
  TFileTypesList::AddNewExt(".X", fgtAudio, more);     // two characters will do
  TFileTypesList::AddNewExt("mp3", fgtAudio, more);    // no dot: nothing
  TFileTypesList::AddNewExt(".7Z", fgtAudio, more);    // digit bucket, lower-cased
  TFileTypesList::AddNewExt("._x", fgtAudio, more);    // other character
  EXPECT_EQ(more[fgtAudio][8], ".7z:");
  EXPECT_EQ(more[fgtAudio][0], "._x:");
  EXPECT_EQ(more[fgtAudio][34], ".x:");
}

TEST(FileType, GlobalTable) {
  EXPECT_EQ(FileTypes(), nullptr);
  CreateFileTypes();
  auto table = FileTypes();
  ASSERT_NE(table, nullptr);
  FreeFileTypes();
  EXPECT_EQ(FileTypes(), nullptr);
  // A reader that still holds the table may go on using it.
  EXPECT_EQ(table->GetTypeByExt(".avi").description, "Video Clip");
}
