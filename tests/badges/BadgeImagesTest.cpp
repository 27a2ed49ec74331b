// Badged images drawn with Qt: badge files, the six-size composition,
// thumbnails, and the custom-icon store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "desktop/uMacUpdateShellItems.h"
#include "platform/CustomIcons.h"
#include "platform/UserDirs.h"
#include "windows/qt/QtIconPainter.h"
#include "tests/badges/BadgeTestSupport.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;
using platform::qt::TQtIconImage;
using platform::qt::TQtIconPainter;

namespace {

// File names are appended with no separator, so the macro's value must end in a slash.
const std::string Resources = BRELVO_RESOURCES_DIR;

// One colour all over, so a single pixel tells which representation was drawn.
QImage Solid(int size, const QColor& colour) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

std::shared_ptr<const TQtIconImage> Image(const std::vector<QImage>& reps) {
  return std::make_shared<TQtIconImage>(reps);
}

// Null when the image is null or of another class, which is why callers assert the result before
// using it.
std::shared_ptr<const TQtIconImage> AsQt(const platform::TIconImagePtr& image) {
  return std::dynamic_pointer_cast<const TQtIconImage>(image);
}

// A source with a colour of its own per width.
const std::vector<std::pair<int, QColor>> SourceReps = {
    {16, Qt::red}, {32, Qt::green}, {128, Qt::blue}, {256, Qt::yellow}, {512, Qt::magenta}};

}  // namespace

// Composes a five-width source with each badge file, then probes one pixel inside the badge and
// one or two outside it at each icon size.
TEST(BadgeImages, EachStateAtEachSizeHasItsBadgeOverTheChosenRepresentation) {
  std::vector<QImage> reps;
  for (const auto& [width, colour] : SourceReps) reps.push_back(Solid(width, colour));
  const auto source = Image(reps);
  TQtIconPainter painter;
  // The representation drawn per size: exact width, else the smallest wider.
  const std::map<int, QColor> base = {{16, Qt::red},     {32, Qt::green},    {64, Qt::blue},
                                      {128, Qt::blue},   {256, Qt::yellow},  {512, Qt::magenta}};
  for (const auto& [file, colour] : std::vector<std::pair<std::string, QColor>>{
           {"s_ok.ico", OkColour}, {"s_error.ico", ErrorColour}, {"s_update.ico", UpdateColour},
           {"s_enable.ico", EnableColour}}) {
    SCOPED_TRACE(file);
    const auto badge = painter.LoadImage(Resources + file);
    ASSERT_TRUE(badge);
    // No 512 entry is needed: above 32 the badge fills a square of half the icon's side, so a 512
    // icon takes a badge of 256.
    EXPECT_EQ(badge->Widths(), (std::vector<int>{16, 32, 64, 128, 256}));
    const auto icon = AsQt(painter.Compose(source, badge));
    ASSERT_TRUE(icon);
    // The source has no 64 representation, yet the result does: one is drawn for each icon size,
    // whatever widths came in.
    ASSERT_EQ(icon->Widths(), (std::vector<int>{16, 32, 64, 128, 256, 512}));
    for (int size : platform::IconSizes) {
      SCOPED_TRACE(size);
      const QImage rep = icon->RepOfWidth(size);
      ASSERT_EQ(rep.size(), QSize(size, size));
      // At size 256 the badge square has side 128, so the probe is (64, 128 + 17) = (64, 145).
      EXPECT_TRUE(Near(rep.pixel(BadgeProbe(size)), colour));
      // Top right: the badge's disc never reaches it.
      const QPoint corner = size <= 32 ? QPoint(size - 1, 0) : QPoint(size * 3 / 4, size / 4);
      // Up to 32 the badge square is the whole icon, so only the extreme corner is tested. At 256
      // the point is (192, 64), well outside the lower-left quarter.
      EXPECT_TRUE(Near(rep.pixel(corner), base.at(size)));
      if (size > 32) {
        // Above the lower-left quarter the source shows.
        EXPECT_TRUE(Near(rep.pixel(size / 4, size / 4), base.at(size)));
      }
    }
  }
}

TEST(BadgeImages, RepresentationChoice) {
  struct TCase {
    std::vector<int> widths;
    int size;
    // An index into widths, not a width; -1 when there is nothing to choose from.
    int expected;
  };
  const TCase cases[] = {
      {{16, 32, 128, 256, 512}, 64, 2},  // smallest above
      {{32}, 16, 0},                     // scaled down
      {{32}, 512, 0},                    // largest below
      {{64, 32, 64}, 64, 0},             // first of equal widths
      {{256, 128, 128}, 64, 1},          // first of the smallest above
      {{}, 16, -1},
  };
  // An exact width wins, then the smallest wider one, then the largest narrower one, and the first
  // among equals. For 64 in {16, 32, 128, 256, 512} that is 128, at index 2.
  for (const TCase& c : cases) EXPECT_EQ(TQtIconPainter::ChooseRep(c.widths, c.size), c.expected);
  // A single representation of width 32 serves every size.
  TQtIconPainter painter;
  // A null badge is allowed and leaves the source alone.
  const auto icon = AsQt(painter.Compose(Image({Solid(32, Qt::green)}), nullptr));
  ASSERT_TRUE(icon);
  // The bottom right pixel is green only if the 32 wide source was scaled to fill the whole icon,
  // up to 512 and down to 16.
  for (int size : platform::IconSizes) EXPECT_TRUE(Near(icon->RepOfWidth(size).pixel(size - 1, size - 1), Qt::green));
}

TEST(BadgeImages, FolderIconFileGivesEachOfItsEntries) {
  TQtIconPainter painter;
  const auto icon = painter.LoadImage(Resources + "Brelvofolder.icns");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Widths(), (std::vector<int>{128, 256, 512}));
  // A file that is not there gives a null image, not an exception.
  EXPECT_FALSE(painter.LoadImage(Resources + "missing.icns"));
}

class Thumbnails : public ::testing::Test {
 protected:
  // Qt picks the file format from the extension in the name. The check is an EXPECT because ASSERT
  // macros cannot be used in a function that returns a value.
  std::string Picture(const std::string& name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    const std::string path = FDir.Str() + "/" + name;
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  TTempDir FDir;
  TQtIconPainter FPainter;
};

TEST_F(Thumbnails, AreCentredAtTheirOwnSizeAndNeverScaledUp) {
  struct TCase {
    int w, h;
    // Where the picture must lie within the 256 x 256 thumbnail.
    QRect drawn;
  };
  // The margins are half of what is left over: (256 - 192) / 2 = 32 and (256 - 100) / 2 = 78. The
  // 1024 x 512 picture is first reduced by 4 to 256 x 128, which leaves 64 above and below.
  const TCase cases[] = {{256, 192, QRect(0, 32, 256, 192)},
                         {100, 100, QRect(78, 78, 100, 100)},
                         {1024, 512, QRect(0, 64, 256, 128)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.w);
    const auto thumb = AsQt(FPainter.Thumbnail(Picture("p.png", c.w, c.h), 256));
    ASSERT_TRUE(thumb);
    const QImage rep = thumb->Rep(0);
    ASSERT_EQ(rep.size(), QSize(256, 256));
    EXPECT_TRUE(Near(rep.pixel(c.drawn.topLeft()), Qt::cyan));
    // QRect's bottomRight is the last pixel inside, (177, 177) for the small picture, so both ends
    // of the drawn area are covered.
    EXPECT_TRUE(Near(rep.pixel(c.drawn.bottomRight()), Qt::cyan));
    // The pixel just outside must be fully transparent. Where the picture touches the edge there
    // is no such pixel, and the probe would read at -1.
    if (c.drawn.top() > 0) {
      EXPECT_EQ(qAlpha(rep.pixel(c.drawn.left(), c.drawn.top() - 1)), 0);
    }
    if (c.drawn.left() > 0) {
      EXPECT_EQ(qAlpha(rep.pixel(c.drawn.left() - 1, c.drawn.top())), 0);
    }
  }
}

TEST_F(Thumbnails, NoneForWhatIsNoPicture) {
  // The name and first bytes suggest a PDF but the content cannot be rendered, so the result must
  // be null.
  const std::string text = FDir.Str() + "/notes.pdf";
  std::ofstream(text) << "%PDF-1.4 not really";
  EXPECT_FALSE(FPainter.Thumbnail(text, 256));
  EXPECT_FALSE(TMacUpdateShellItemsThread::GetFilePreview(FDir.Str()));            // a folder
  EXPECT_FALSE(TMacUpdateShellItemsThread::GetFilePreview(FDir.Str() + "/gone"));  // missing
}

class CustomIconStore : public ::testing::Test {
 protected:
  // The store is one object for the whole process, so it is pointed at this test's folder and at
  // the in-memory publisher before any icon is set.
  void SetUp() override {
    platform::CustomIcons().SetFolder(FDir.Str() + "/CustomIcons");
    platform::CustomIcons().SetPublisher(FPublisher);
  }
  // Detaches the shared store again, so that later tests do not publish into this fixture's
  // objects.
  void TearDown() override {
    platform::CustomIcons().SetPublisher(nullptr);
    platform::CustomIcons().SetFolder("");
  }
  // Gives 0 when the file cannot be read by stat. Two names with the same non-zero inode reach the
  // same bytes on the disk.
  static ino_t Inode(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  TTempDir FDir;
  std::shared_ptr<TFakePublisher> FPublisher = std::make_shared<TFakePublisher>();
};

TEST_F(CustomIconStore, PathsKeepTheirCaseAndShareTheBytesOfOneImage) {
  auto& store = platform::CustomIcons();
  const auto image = Image({Solid(256, Qt::green)});
  ASSERT_TRUE(store.Set("/d/Report.txt", image));
  ASSERT_TRUE(store.Set("/d/report.txt", image));
  const std::string upper = store.EntryFile("/d/Report.txt"), lower = store.EntryFile("/d/report.txt");
  // The paths differ only in case, yet each has an entry file of its own; the shared inode below
  // shows that the image is stored once.
  ASSERT_NE(upper, lower);
  EXPECT_EQ(Inode(upper), Inode(lower));
  EXPECT_EQ(QImage(QString::fromStdString(upper)).size(), QSize(256, 256));
  EXPECT_EQ(FPublisher->Get("/d/Report.txt"), platform::FileUri(upper));

  // Removing one path drops its entry and its published icon, but must not take away the bytes the
  // other path still uses.
  store.Remove("/d/Report.txt");
  EXPECT_FALSE(store.Has("/d/Report.txt"));
  EXPECT_TRUE(store.Has("/d/report.txt"));
  EXPECT_EQ(FPublisher->Get("/d/Report.txt"), "");
  // The remaining path still has its bytes.
  EXPECT_EQ(QImage(QString::fromStdString(lower)).size(), QSize(256, 256));
}

TEST_F(CustomIconStore, AUsersOwnIconIsNeitherReplacedNorRemoved) {
  auto& store = platform::CustomIcons();
  const std::string mine = "file:///home/someone/Pictures/mine.png";
  // Written straight to the publisher, past the store, as an icon the user chose would be.
  FPublisher->Set("/d/x", mine);
  // The store accepts the icon and keeps its own entry, but leaves the published value alone.
  // Remove then drops that entry only.
  ASSERT_TRUE(store.Set("/d/x", Image({Solid(32, Qt::red)})));
  EXPECT_EQ(FPublisher->Get("/d/x"), mine);
  store.Remove("/d/x");
  EXPECT_FALSE(store.Has("/d/x"));
  EXPECT_EQ(FPublisher->Get("/d/x"), mine);
}
