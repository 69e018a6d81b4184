#pragma once
// Painting helpers for the corner-art kind tests.
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/picture.h"

namespace kestrune::testing {

inline ArtStyle styleOf(std::vector<std::uint32_t> ramp, double opacity = 1.0) {
  ArtStyle style;
  for (const std::uint32_t c : ramp) style.ramp.emplace_back(c);
  style.opacity = opacity;
  return style;
}

inline toolkit::Image paintArt(const CornerArt& art, int w, int h, const ArtStyle& style, std::int64_t seed) {
  return toolkit::drawToImageSync(
      w, h, [&](toolkit::Canvas& canvas) { art.paint(canvas, toolkit::Size(w, h), style, seed); });
}

// The art painted for an area of `size` onto a transparent w x h canvas (to see what an area
// smaller than the canvas, or an empty one, leaves outside it).
inline toolkit::Image paintArtSized(const CornerArt& art, int w, int h, toolkit::Size size, const ArtStyle& style,
                                    std::int64_t seed) {
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) { art.paint(canvas, size, style, seed); });
}

// True when no pixel has any alpha.
inline bool isBlank(const toolkit::Image& image) {
  const std::uint8_t* p = image.premultipliedData();
  for (std::size_t i = 3; i < static_cast<std::size_t>(image.width()) * image.height() * 4; i += 4)
    if (p[i] != 0) return false;
  return true;
}

inline QImage toQImage(const toolkit::Image& image) {
  return QImage(image.premultipliedData(), image.width(), image.height(), image.width() * 4,
                QImage::Format_RGBA8888_Premultiplied)
      .copy();
}

// The share of pixels (0..1) whose channels differ by more than `tolerance` between two images
// of one size (1 for sizes that differ): antialiased edges may move by a little, a shape not.
inline double shareOfPixelsOff(const QImage& a, const QImage& b, int tolerance = 48) {
  if (a.size() != b.size()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  long off = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int i = 0; i < x.width() * 4; i += 4) {
      int d = 0;
      for (int c = 0; c < 4; ++c)
        d = std::max(d, std::abs(int(x.constScanLine(row)[i + c]) - int(y.constScanLine(row)[i + c])));
      off += d > tolerance;
    }
  return double(off) / (double(x.width()) * x.height());
}

// The premultiplied bytes of one pixel.
inline std::array<int, 4> pixelAt(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(image.width()) * y + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The names of the calls a paint records.
inline std::vector<std::string> recordedCalls(const CornerArt& art, toolkit::Size size, const ArtStyle& style,
                                              std::int64_t seed) {
  toolkit::PictureRecorder recorder;
  toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, size.width, size.height));
  try {
    art.paint(canvas, size, style, seed);
  } catch (...) {
  }
  return recorder.endRecording().opNames();
}

inline long countOf(const std::vector<std::string>& calls, const std::string& name) {
  long n = 0;
  for (const auto& c : calls) n += c == name;
  return n;
}

}  // namespace kestrune::testing
