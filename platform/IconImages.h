// Icon images for the badges: what the desktop layer asks of a painter of
// images, and the one painter installed for the process.
//
// The desktop layer builds badged icons without knowing how images are made;
// the program installs the Qt painter (windows/qt/QtIconPainter.h) at start.
// Without an installed painter every operation gives no image, so nothing is
// drawn and no custom icon is set.
//
// Threading: images are immutable once made and may be shared between
// threads. Every painter operation may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A picture with one or more representations (one per size, as an icon
// file holds them).
class TIconImage {
 public:
  virtual ~TIconImage() = default;
  // Widths of the representations, in their order.
  virtual std::vector<int> Widths() const = 0;
  // The PNG form the custom-icon store publishes: the 256 representation
  // when there is one, else the largest. Made once, then reused.
  const std::string& Png() const;

 protected:
  virtual std::string EncodePng() const = 0;

 private:
  mutable std::once_flag FPngOnce;
  mutable std::string FPng;
};

using TIconImagePtr = std::shared_ptr<const TIconImage>;

class IIconPainter {
 public:
  virtual ~IIconPainter() = default;
  // Every picture of an image file (an icon file gives one per entry); none
  // when the file cannot be read.
  virtual TIconImagePtr LoadImage(const std::string& fileName) = 0;
  // The desktop's icon of the item's type (by its content type; a folder's
  // for a folder), at every size it has; a drawn icon when the desktop has
  // none.
  virtual TIconImagePtr TypeIcon(const std::string& path) = 0;
  // A thumbnail of a picture file, at most size x size and never scaled up,
  // centred on a size x size image; none when the file cannot be read.
  virtual TIconImagePtr Thumbnail(const std::string& path, int size) = 0;
  // The icon at every size of IconSizes: for each size S the source's
  // representation of width S (else the smallest wider one, else the
  // widest), drawn at S x S, with the badge over its lower-left corner,
  // S x S up to 32 and S/2 x S/2 above. No badge: the bare base.
  virtual TIconImagePtr Compose(const TIconImagePtr& source, const TIconImagePtr& badge) = 0;
};

// The sizes of a composed icon, in this order.
inline constexpr int IconSizes[] = {16, 32, 64, 128, 256, 512};

// Installs the process's painter (none: nothing is drawn).
void SetIconPainter(std::shared_ptr<IIconPainter> painter);
std::shared_ptr<IIconPainter> IconPainter();

}  // namespace platform
