// Shared by the badges' tests: a Qt application on the offscreen platform
// for the whole program, pixel probes, and a stand-in of the file manager's
// custom-icon metadata.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/CustomIcons.h"

// Colours of the badge files in resources/ (scripts/make-badge-images).
inline const QColor OkColour(46, 160, 67);
inline const QColor ErrorColour(215, 58, 73);
inline const QColor UpdateColour(3, 102, 214);
inline const QColor EnableColour(140, 140, 140);

// Whether a pixel is the colour, within a small tolerance per channel.
inline bool Near(QRgb pixel, const QColor& colour, int tolerance = 12) {
  const QColor p = QColor::fromRgba(qUnpremultiply(pixel));
  return std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
         std::abs(p.blue() - colour.blue()) <= tolerance && qAlpha(pixel) >= 250;
}

// Where a badge drawn into an S x S icon shows its own colour: in the ring
// above the sign, inside the lower-left square of side b.
inline QPoint BadgeProbe(int size) {
  const int b = size <= 32 ? size : size / 2;
  return QPoint(b / 2, size - b + b * 14 / 100);
}

// The file manager's metadata, kept in memory.
class TFakePublisher : public platform::ICustomIconPublisher {
 public:
  bool Available() override { return true; }
  std::string Get(const std::string& path) override {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FIcons.find(path);
    return it == FIcons.end() ? std::string() : it->second;
  }
  void Set(const std::string& path, const std::string& uri) override {
    std::lock_guard<std::mutex> g(FLock);
    FIcons[path] = uri;
  }
  void Unset(const std::string& path) override {
    std::lock_guard<std::mutex> g(FLock);
    FIcons.erase(path);
  }

 private:
  std::mutex FLock;
  std::map<std::string, std::string> FIcons;
};
