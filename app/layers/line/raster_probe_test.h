#pragma once
// Small raster helpers of the vector layers' tests: a transparent (or filled) surface, a
// painting scope and pixel reads.
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune::testing {

inline QImage surface(int size, toolkit::Color fill = toolkit::Color(0)) {
  QImage img(size, size, QImage::Format_RGBA8888_Premultiplied);
  const auto p = fill.premultipliedRgba();
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) std::memcpy(img.scanLine(y) + x * 4, p.data(), 4);
  return img;
}

inline QImage painted(const std::function<void(toolkit::Canvas&)>& paint, int size = 128,
                      toolkit::Color fill = toolkit::Color(0)) {
  QImage img = surface(size, fill);
  {
    toolkit::Canvas canvas(img);
    paint(canvas);
  }
  return img;
}

// Premultiplied RGBA of the pixel holding (x, y); all zero outside the image.
inline std::array<int, 4> pixel(const QImage& img, double x, double y) {
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) return {0, 0, 0, 0};
  const std::uint8_t* p = img.constScanLine(py) + px * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline int alphaAt(const QImage& img, double x, double y) { return pixel(img, x, y)[3]; }

inline bool blank(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.constScanLine(y)[x * 4 + 3] != 0) return false;
  return true;
}

// The smallest pixel box holding every pixel with any alpha; none drawn gives left > right.
struct PixelBox {
  int left, top, right, bottom;  // inclusive
};
inline PixelBox paintedBox(const QImage& img) {
  PixelBox b{img.width(), img.height(), -1, -1};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.constScanLine(y)[x * 4 + 3] != 0) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

inline void expectRectNear(const Rect& got, const Rect& want, const std::string& what) {
  EXPECT_NEAR(got.left, want.left, 1e-6) << what;
  EXPECT_NEAR(got.top, want.top, 1e-6) << what;
  EXPECT_NEAR(got.right, want.right, 1e-6) << what;
  EXPECT_NEAR(got.bottom, want.bottom, 1e-6) << what;
}

// Something is painted, and every painted pixel lies within `bounds` (rounded outwards).
inline void expectPaintedWithin(const QImage& img, const Rect& bounds, const std::string& what) {
  const PixelBox box = paintedBox(img);
  ASSERT_LE(box.left, box.right) << what << " drew nothing";
  EXPECT_GE(box.left, std::floor(bounds.left)) << what;
  EXPECT_GE(box.top, std::floor(bounds.top)) << what;
  EXPECT_LE(box.right + 1, std::ceil(bounds.right)) << what;
  EXPECT_LE(box.bottom + 1, std::ceil(bounds.bottom)) << what;
}

}  // namespace kestrune::testing
