/*
 * Turns icon files, theme icons and pictures into images held as PNG-encoded representations, and
 * lays badges over them. LoadImage, TypeIcon and Thumbnail gather QImages and hand them to
 * TQtIconImage, which encodes them; Compose decodes the best match for each size in IconSizes,
 * paints the badge on it and encodes the result again. Only the theme lookup is sent to the main
 * thread, because it goes through QIcon and QPixmap, while the other steps paint on QImage.
 */
#include "windows/qt/QtIconPainter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

#include "platform/MainThread.h"

namespace platform::qt {

namespace {

// The size a published icon is taken at.
constexpr int PublishedSize = 256;

// The PNG decoder chooses its own pixel format, so decoded images are brought to the one the
// canvases here use.
QImage Premultiplied(const QImage& image) {
  return image.format() == QImage::Format_ARGB32_Premultiplied
             ? image
             : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QByteArray ToPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Reads through unsigned char so that bytes above 0x7f are not sign-extended; 00 00 01 00 gives
// 256. The caller must have four bytes available at p.
uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

// The PNG entries of an "icns" file, in file order.
std::vector<QImage> ReadIcns(const QByteArray& data) {
  std::vector<QImage> reps;
  if (data.size() < 8 || !data.startsWith("icns")) return reps;
  // The length in the header counts the whole file, header included; a file cut short is read only
  // as far as its real bytes go.
  const qsizetype total = std::min<qsizetype>(data.size(), BigEndian32(data.constData() + 4));
  for (qsizetype at = 8; at + 8 <= total;) {
    const qsizetype length = BigEndian32(data.constData() + at + 4);
    // An entry's length includes its own 8-byte header, so a smaller value would keep the loop
    // from advancing properly. A bad length ends the walk but keeps the images found so far.
    if (length < 8 || at + length > total) break;
    const QByteArray body = data.mid(at + 8, length - 8);
    if (body.startsWith("\x89PNG")) {
      QImage image = QImage::fromData(body, "PNG");
      if (!image.isNull()) reps.push_back(image);
    }
    at += length;
  }
  return reps;
}

// The theme's icon of a content type at every size it has; none without
// one. Runs on the main thread.
std::vector<QImage> ThemeIcon(const QString& iconName, const QString& genericName) {
  std::vector<QImage> reps;
  QIcon icon = QIcon::fromTheme(iconName);
  if (icon.isNull() && !genericName.isEmpty()) icon = QIcon::fromTheme(genericName);
  if (icon.isNull()) return reps;
  std::vector<int> seen;
  for (int size : IconSizes) {
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    // An icon may return less than the size asked for: one that stops at 64 gives 64 for both 128
    // and 256, and only the first is kept.
    if (image.isNull() || std::find(seen.begin(), seen.end(), image.width()) != seen.end()) continue;
    seen.push_back(image.width());
    reps.push_back(image);
  }
  return reps;
}

}  // namespace

// ---- images ---------------------------------------------------------------------------------

TQtIconImage::TQtIconImage(const std::vector<QImage>& reps) {
  // The width is stored beside the PNG bytes so that a representation can be chosen without
  // decoding any.
  for (const QImage& image : reps) FReps.push_back(TRep{image.width(), ToPng(image)});
}

std::vector<int> TQtIconImage::Widths() const {
  std::vector<int> widths;
  for (const TRep& rep : FReps) widths.push_back(rep.Width);
  return widths;
}

// Decodes anew on each call. An index out of range gives a null image, which also covers a -1 from
// ChooseRep once it is converted to size_t.
QImage TQtIconImage::Rep(size_t index) const {
  if (index >= FReps.size()) return {};
  return Premultiplied(QImage::fromData(FReps[index].Png, "PNG"));
}

QImage TQtIconImage::RepOfWidth(int width) const {
  for (size_t i = 0; i < FReps.size(); ++i)
    if (FReps[i].Width == width) return Rep(i);
  return {};
}

// Takes the representation of the published size, else the widest: widths 128 and 512 give 512.
// Without representations the result is an empty string.
std::string TQtIconImage::EncodePng() const {
  const TRep* best = nullptr;
  for (const TRep& rep : FReps) {
    if (rep.Width == PublishedSize) {
      best = &rep;
      break;
    }
    if (!best || rep.Width > best->Width) best = &rep;
  }
  return best ? best->Png.toStdString() : std::string();
}

// ---- painter --------------------------------------------------------------------------------

int TQtIconPainter::ChooseRep(const std::vector<int>& widths, int size) {
  // Prefers an exact width, then the nearest larger one, since shrinking keeps more detail than
  // enlarging, then the nearest smaller one. With widths 16, 32 and 128, size 64 picks index 2 and
  // size 24 picks index 1; an empty list gives -1.
  int exact = -1, above = -1, below = -1;
  for (int i = 0; i < static_cast<int>(widths.size()); ++i) {
    const int w = widths[i];
    if (w == size && exact < 0) exact = i;
    if (w > size && (above < 0 || w < widths[above])) above = i;
    if (w < size && (below < 0 || w > widths[below])) below = i;
  }
  return exact >= 0 ? exact : above >= 0 ? above : below;
}

QImage TQtIconPainter::DrawnIcon(bool folder, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  if (folder) {
    QPainterPath tab;
    tab.addRoundedRect(QRectF(s * 0.08, s * 0.18, s * 0.38, s * 0.2), s * 0.04, s * 0.04);
    p.fillPath(tab, QColor(0x3d, 0x7e, 0xc7));
    // The body starts at 0.26 of the height and the tab ends at 0.38, so the body hides the tab's
    // rounded lower edge.
    QPainterPath body;
    body.addRoundedRect(QRectF(s * 0.08, s * 0.26, s * 0.84, s * 0.58), s * 0.05, s * 0.05);
    p.fillPath(body, QColor(0x5b, 0x9b, 0xe0));
  } else {
    const QRectF page(s * 0.2, s * 0.08, s * 0.6, s * 0.84);
    const qreal fold = s * 0.18;
    QPainterPath path;
    path.moveTo(page.left(), page.top());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom());
    path.lineTo(page.left(), page.bottom());
    path.closeSubpath();
    p.fillPath(path, QColor(0xfa, 0xfa, 0xfa));
    // The outline scales with the icon but stays at least one pixel wide: 8 at size 256, 1 at size
    // 16.
    p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), std::max<qreal>(1.0, s / 32)));
    p.drawPath(path);
  }
  return image;
}

TIconImagePtr TQtIconPainter::LoadImage(const std::string& fileName) {
  const QString name = QString::fromStdString(fileName);
  std::vector<QImage> reps;
  QFile file(name);
  // Peeking leaves the read position at the start, so ReadIcns still gets the signature it checks
  // for.
  if (file.open(QIODevice::ReadOnly) && file.peek(4) == "icns") {
    reps = ReadIcns(file.readAll());
  } else {
    file.close();
    QImageReader reader(name);
    // A format that cannot tell its image count reports 0; one read is still tried. The first
    // image needs no jump, so formats without random access work too.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !reader.jumpToImage(i)) break;
      QImage image = reader.read();
      if (!image.isNull()) reps.push_back(image);
    }
  }
  if (reps.empty()) return nullptr;
  return std::make_shared<TQtIconImage>(reps);
}

TIconImagePtr TQtIconPainter::TypeIcon(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  const bool folder = info.isDir();
  std::vector<QImage> reps;
  if (qGuiApp) {
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(info);
    const QString iconName = folder ? QStringLiteral("folder") : type.iconName();
    const QString genericName = folder ? QString() : type.genericIconName();
    try {
      // The lambda fills reps by reference, so this relies on the call not returning before the
      // lambda has finished.
      platform::Synchronize([&] { reps = ThemeIcon(iconName, genericName); });
    } catch (...) {
      // No main thread to ask (the program is ending): the drawn icon.
      reps.clear();
    }
  }
  // Reached without a GUI application, without a theme icon or after a failed call, so the result
  // always has representations.
  if (reps.empty())
    for (int size : IconSizes) reps.push_back(DrawnIcon(folder, size));
  return std::make_shared<TQtIconImage>(reps);
}

TIconImagePtr TQtIconPainter::Thumbnail(const std::string& path, int size) {
  QImageReader reader(QString::fromStdString(path));
  // The size read below is the one before the orientation is applied. Fitting into a square keeps
  // that harmless: 4000x3000 at size 256 is read as 256x192 and, turned, becomes 192x256.
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Never scaled up: a smaller picture keeps its size.
  if (full.isValid() && (full.width() > size || full.height() > size))
    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  const QImage picture = reader.read();
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return nullptr;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const int w = std::min(picture.width(), size), h = std::min(picture.height(), size);
  // Centres the picture on the transparent square: 256x192 on 256 is drawn at (0, 32).
  p.drawImage(QRect((size - w) / 2, (size - h) / 2, w, h), picture);
  p.end();
  return std::make_shared<TQtIconImage>(std::vector<QImage>{image});
}

TIconImagePtr TQtIconPainter::Compose(const TIconImagePtr& source, const TIconImagePtr& badge) {
  // A source that is null, of another class or empty gives no result, while a badge in that state
  // is left out and the source is still rendered at each size.
  const auto* src = dynamic_cast<const TQtIconImage*>(source.get());
  if (!src || src->Count() == 0) return nullptr;
  const auto* mark = dynamic_cast<const TQtIconImage*>(badge.get());
  const std::vector<int> srcWidths = src->Widths();
  const std::vector<int> markWidths = mark ? mark->Widths() : std::vector<int>();
  std::vector<QImage> reps;
  for (int size : IconSizes) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, size, size), src->Rep(ChooseRep(srcWidths, size)));
    if (mark && !markWidths.empty()) {
      // The badge covers the whole icon up to 32 and its lower-left quarter
      // above.
      const int b = size <= 32 ? size : size / 2;
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // The badge's representation is chosen for its drawn size, not the icon's: at 256 it is 128
      // wide and sits at (0, 128), at 16 it fills the icon from (0, 0).
      p.drawImage(QRect(0, size - b, b, b), mark->Rep(ChooseRep(markWidths, b)));
    }
    // Painting ends before the image is copied into the list, since copying a QImage that is still
    // being painted on forces a deep copy.
    p.end();
    reps.push_back(image);
  }
  return std::make_shared<TQtIconImage>(reps);
}

void InstallQtIconPainter() { SetIconPainter(std::make_shared<TQtIconPainter>()); }

}  // namespace platform::qt
