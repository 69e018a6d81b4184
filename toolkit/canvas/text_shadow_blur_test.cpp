#include "toolkit/canvas/text_shadow_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace toolkit {
namespace {

// The blur as it was first written: one line at a time, every sample read and written through
// the image's own pixel addressing. The faster passes must give the same bytes.
void referenceBoxBlurAxis(QImage& img, int radius, bool horizontal) {
  if (radius <= 0) return;
  const int w = img.width(), h = img.height();
  const int n = horizontal ? w : h;
  const int lines = horizontal ? h : w;
  std::vector<std::uint32_t> src(n);
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> std::uint32_t* {
      return horizontal ? reinterpret_cast<std::uint32_t*>(img.scanLine(l)) + i
                        : reinterpret_cast<std::uint32_t*>(img.scanLine(i)) + l;
    };
    for (int i = 0; i < n; ++i) src[i] = *at(i);
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
      if (i < 0 || i >= n) return;
      const std::uint32_t p = src[i];
      for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((p >> (8 * c)) & 0xFF);
    };
    for (int i = -radius; i <= radius; ++i) add(i, 1);
    for (int i = 0; i < n; ++i) {
      std::uint32_t out = 0;
      for (int c = 0; c < 4; ++c) out |= static_cast<std::uint32_t>((sum[c] + window / 2) / window) << (8 * c);
      *at(i) = out;
      add(i - radius, -1);
      add(i + radius + 1, 1);
    }
  }
}

void referenceBlur(QImage& img, double sigma) {
  if (sigma <= 0) return;
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int wl = static_cast<int>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
  const int m = static_cast<int>(std::lround(mIdeal));
  for (int pass = 0; pass < 3; ++pass) {
    const int radius = ((pass < m ? wl : wu) - 1) / 2;
    referenceBoxBlurAxis(img, radius, true);
    referenceBoxBlurAxis(img, radius, false);
  }
}

enum class Content { clear, opaque, halfClear, glyphs };

// Premultiplied pixels of one kind: all clear, all opaque, all half-transparent, or clear
// with scattered strokes of every coverage, the way shadow glyphs come out.
QImage shadowImage(int w, int h, Content content, std::uint32_t seed) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      unsigned a = 0;
      switch (content) {
        case Content::clear: a = 0; break;
        case Content::opaque: a = 255; break;
        case Content::halfClear: a = 128; break;
        case Content::glyphs: a = rng() % 3 == 0 ? rng() % 256 : 0; break;
      }
      const unsigned r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0, b = a ? rng() % (a + 1) : 0;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return img;
}

bool sameBytes(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0) return false;
  return true;
}

TEST(TextShadowBlurTest, GivesTheBytesOfThePerPixelBlur) {
  struct Case {
    int w, h;
    double sigma;
  };
  // Label-sized shadows, sigmas whose boxes mix two widths, boxes wider than the image, one
  // pixel in either direction, a box of more than 4096 samples, and a wide sigma on a wide image.
  const Case cases[] = {{181, 47, 1.65}, {64, 64, 0.6}, {40, 33, 4.2}, {9, 7, 12.0},      {1, 30, 2.0},
                        {30, 1, 2.0},    {1, 1, 3.0},   {257, 19, 7.3}, {5, 4, 2100.0}, {600, 9, 150.0}};
  std::uint32_t seed = 155;
  for (const Case& c : cases) {
    for (Content content : {Content::clear, Content::opaque, Content::halfClear, Content::glyphs}) {
      const QImage source = shadowImage(c.w, c.h, content, ++seed);
      QImage expected = source.copy();
      referenceBlur(expected, c.sigma);
      QImage blurred = source.copy();
      blurTextShadow(blurred, c.sigma);
      EXPECT_TRUE(sameBytes(blurred, expected))
          << c.w << "x" << c.h << " sigma " << c.sigma << " content " << int(content);
    }
  }
}

TEST(TextShadowBlurTest, PadsRowsAndLeavesThemAlone) {
  // An image over a wider buffer: the bytes past each row's pixels are not the blur's.
  const int w = 23, h = 17;
  const qsizetype stride = 32 * 4;
  std::vector<std::uint8_t> buffer(std::size_t(stride) * h, 0xAB);
  QImage wide(buffer.data(), w, h, stride, QImage::Format_ARGB32_Premultiplied);
  const QImage source = shadowImage(w, h, Content::glyphs, 7);
  for (int y = 0; y < h; ++y) std::memcpy(wide.scanLine(y), source.constScanLine(y), std::size_t(w) * 4);
  QImage expected = source.copy();
  referenceBlur(expected, 2.5);
  blurTextShadow(wide, 2.5);
  EXPECT_TRUE(sameBytes(wide, expected));
  for (int y = 0; y < h; ++y)
    for (qsizetype k = qsizetype(w) * 4; k < stride; ++k) ASSERT_EQ(buffer[std::size_t(y * stride + k)], 0xAB);
}

TEST(TextShadowBlurTest, NoBlurLeavesThePixels) {
  for (double sigma : {0.0, -1.0, std::nan("")}) {
    const QImage source = shadowImage(20, 10, Content::glyphs, 3);
    QImage image = source.copy();
    blurTextShadow(image, sigma);
    EXPECT_TRUE(sameBytes(image, source)) << sigma;
  }
}

}  // namespace
}  // namespace toolkit
