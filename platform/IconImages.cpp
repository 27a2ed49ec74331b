/*
 * Encodes an image's PNG form on first request and keeps the process's one painter behind a mutex;
 * callers receive a shared reference, so replacing the painter does not destroy one still in use.
 */
#include "platform/IconImages.h"

namespace platform {

const std::string& TIconImage::Png() const {
  std::call_once(FPngOnce, [this] { FPng = EncodePng(); });
  return FPng;
}

namespace {
std::mutex GPainterLock;
std::shared_ptr<IIconPainter>& PainterSlot() {
  static std::shared_ptr<IIconPainter> painter;
  return painter;
}
}  // namespace

void SetIconPainter(std::shared_ptr<IIconPainter> painter) {
  std::lock_guard<std::mutex> g(GPainterLock);
  PainterSlot() = std::move(painter);
}

std::shared_ptr<IIconPainter> IconPainter() {
  std::lock_guard<std::mutex> g(GPainterLock);
  return PainterSlot();
}

}  // namespace platform
