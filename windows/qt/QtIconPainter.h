// The icon painter of the badges, drawn with Qt (QImage and QPainter).
//
// Type icons come from the desktop's icon theme by content type
// (QMimeDatabase, QIcon::fromTheme), fetched on the main thread because the
// theme's loader is not made for other threads; without an application
// object, without the main thread's queue or without a theme icon a simple
// page or folder is drawn. Thumbnails come from Qt's image reader. Icon
// files are read by Qt's readers; "icns" files (PNG entries) by our own.
//
// Representations are kept as PNG bytes and unpacked when drawn, so the
// painter's cache of composed icons stays small.
//
// Threading: every operation may be called from any thread.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/IconImages.h"

namespace platform::qt {

class TQtIconImage : public TIconImage {
 public:
  explicit TQtIconImage(const std::vector<QImage>& reps);
  std::vector<int> Widths() const override;
  size_t Count() const { return FReps.size(); }
  // The representation, unpacked (ARGB32 premultiplied).
  QImage Rep(size_t index) const;
  // The representation of this width; a null image when there is none.
  QImage RepOfWidth(int width) const;

 protected:
  std::string EncodePng() const override;

 private:
  struct TRep {
    int Width = 0;
    QByteArray Png;
  };
  std::vector<TRep> FReps;
};

class TQtIconPainter : public IIconPainter {
 public:
  TIconImagePtr LoadImage(const std::string& fileName) override;
  TIconImagePtr TypeIcon(const std::string& path) override;
  TIconImagePtr Thumbnail(const std::string& path, int size) override;
  TIconImagePtr Compose(const TIconImagePtr& source, const TIconImagePtr& badge) override;

  // The index of the representation drawn for size S: the first of width
  // S, else the first of the smallest width above S, else the first of the
  // largest width below; -1 for no widths.
  static int ChooseRep(const std::vector<int>& widths, int size);
  // The drawn icon of a file or folder at one size.
  static QImage DrawnIcon(bool folder, int size);
};

// Installs the Qt painter as the process's icon painter.
void InstallQtIconPainter();

}  // namespace platform::qt
