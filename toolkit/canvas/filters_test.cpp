/*
 * Checks the blur, morphology and colour filters on small images built in code, so no test reads a
 * file or shares state with another. The blur is held to the Gaussian integral, to its own result
 * on the transposed image, to the filter object that wraps it, and to recorded hashes of its exact
 * output. Morphology is compared with a slow direct search, and colour filters with values worked
 * out by hand. The pixel-exact tests build their input from seeded noise, so a change to the noise
 * or hash helpers also invalidates the recorded hashes.
 */
#include "toolkit/canvas/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "toolkit/canvas/blur_into.h"

using namespace toolkit;

namespace {

// Opaque white in columns 0 to edge - 1 and transparent black from there on, so the step lies on
// the boundary between two pixels and not on a pixel centre.
QImage stepImage(int w, int h, int edge) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < edge; ++x) std::memset(img.scanLine(y) + x * 4, 255, 4);
  return img;
}

// The standard normal distribution function, written with erfc: phi(0) is 0.5. A unit step blurred
// with a Gaussian has the value 1 - phi(d / sigma) at distance d beyond the edge.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

TEST(GaussianBlur, StepEdgeFollowsTheGaussianIntegral) {
  // Small sigmas use a true kernel, larger ones the three-box approximation.
  for (double sigma : {0.8, 1.5, 4.0, 8.0, 20.0}) {
    QImage img = stepImage(400, 3, 200);
    gaussianBlur(img, sigma, 0, TileMode::clamp);
    for (double k : {-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0}) {
      // Picks the pixel whose centre is nearest to k sigmas from the edge. For k = 0 this is
      // lround(199.5) = 200, as lround takes halves away from zero.
      const int x = int(std::lround(200 + k * sigma - 0.5));
      // The distance is measured again from the centre of the chosen pixel, since rounding moved
      // it off k sigmas. Pixel 200 gives d = 0.5, so at sigma 0.8 the wanted value is 255 * (1 -
      // phi(0.625)), about 68, and not 127.5.
      const double d = x + 0.5 - 200;
      const double want = 255 * (1 - phi(d / sigma));
      const std::uint8_t* p = img.constScanLine(1) + x * 4;
      // The tolerance has to cover both rounding to bytes and the gap between three box passes and
      // a true Gaussian at the larger sigmas.
      EXPECT_NEAR(p[0], want, 4.5) << "sigma " << sigma << " at " << k << " sigma";
      EXPECT_EQ(p[0], p[3]) << "premultiplied white stays grey-free";
    }
  }
}

TEST(GaussianBlur, VerticalSigmaOnlyBlursColumnsAndAlpha8Works) {
  QImage img(5, 200, QImage::Format_Alpha8);
  img.fill(0);
  for (int y = 0; y < 100; ++y) std::memset(img.scanLine(y), 255, 5);
  gaussianBlur(img, 0, 6, TileMode::clamp);
  // The step lies between rows 99 and 100, so the centre of row 100 is 0.5 beyond it and that of
  // row 106 is 6.5 beyond it. With sigma 6 the wanted values are about 119 and 36.
  EXPECT_NEAR(img.constScanLine(100)[2], 255 * (1 - phi(0.5 / 6)), 4);
  EXPECT_NEAR(img.constScanLine(106)[2], 255 * (1 - phi(6.5 / 6)), 4);
  // The first and last rows are some 16 sigmas from the step, so they must keep their values
  // exactly; with clamp the border adds nothing foreign.
  EXPECT_EQ(img.constScanLine(0)[0], 255);
  EXPECT_EQ(img.constScanLine(199)[4], 0);
}

TEST(GaussianBlur, TileModesAtTheBorder) {
  // Clamp, mirror and repeat all find white beyond an all-white image, so the corner must stay at
  // exactly 255. Decal finds transparent pixels there: each axis keeps a little over half, about
  // 0.55 for a pixel centre half a pixel inside at sigma 4, and 255 * 0.55 * 0.55 is about 77.
  struct Case {
    TileMode mode;
    int lo, hi;  // expected range of the corner pixel
  };
  for (const Case c : {Case{TileMode::clamp, 255, 255}, Case{TileMode::mirror, 255, 255},
                       Case{TileMode::repeated, 255, 255}, Case{TileMode::decal, 50, 80}}) {
    QImage img(40, 40, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::white);
    gaussianBlur(img, 4, 4, c.mode);
    const int corner = img.constScanLine(0)[3];
    EXPECT_GE(corner, c.lo) << int(c.mode);
    EXPECT_LE(corner, c.hi) << int(c.mode);
    // The middle is about five sigmas from each border, so even decal must leave it fully opaque.
    // This catches a kernel whose weights do not add up to one.
    EXPECT_EQ(img.constScanLine(20)[20 * 4 + 3], 255) << int(c.mode);
  }
}

namespace {

// Pixels of a fixed pseudo-random pattern (premultiplied when 4 bytes a pixel).
QImage noiseImage(int w, int h, QImage::Format format, unsigned seed) {
  QImage img(w, h, format);
  const int bytes = format == QImage::Format_Alpha8 ? 1 : 4;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // The generator relies on unsigned wraparound and steps once per pixel in either format, so
      // the same seed gives an Alpha8 image the same alphas as an RGBA one.
      seed = seed * 1664525u + 1013904223u;
      const int a = int(seed >> 24);
      // The last byte is the alpha and the others are scaled by it, which keeps each colour at or
      // below its alpha. With an alpha of 128, a raw byte of 200 becomes 200 * 128 / 255 = 100.
      for (int c = 0; c < bytes; ++c) row[x * bytes + c] = std::uint8_t(c == bytes - 1 ? a : (int(seed >> (8 * c)) & 255) * a / 255);
    }
  }
  return img;
}

// Moves whole pixels, not bytes, so the channels of a pixel stay together and in order. Applying
// it twice gives the first image back.
QImage transposed(const QImage& img) {
  QImage t(img.height(), img.width(), img.format());
  const int bytes = img.depth() / 8;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) std::memcpy(t.scanLine(x) + y * bytes, img.constScanLine(y) + x * bytes, bytes);
  return t;
}

// Compares only the bytes that hold pixels. QImage pads rows to a multiple of four bytes, and the
// padding of an Alpha8 image may differ between equal pictures. The formats are not compared, so
// both images must have the same one.
bool samePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * a.depth() / 8)) return false;
  return true;
}

}  // namespace

TEST(GaussianBlur, ColumnsBlurAsTheRowsOfTheTransposedImage) {
  // Widths around the column strips (64 bytes), single pixels and rows, both kernels, every
  // tile mode: the vertical pass gives what the horizontal one gives the transposed image.
  struct Case {
    // A 64-byte strip holds 16 RGBA pixels or 64 Alpha8 pixels, which is why the widths lie around
    // both numbers. Sigma 20 on a height of 7 makes the kernel much larger than the image, so the
    // tile modes are applied far outside it.
    int w, h;
    double sigma;
  };
  for (const QImage::Format format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_Alpha8})
    for (const Case c : {Case{1, 1, 3}, Case{1, 37, 1.2}, Case{15, 1, 6}, Case{16, 9, 2}, Case{17, 30, 4.5},
                         Case{63, 20, 1.7}, Case{65, 41, 9}, Case{130, 7, 20}})
      for (const TileMode mode : {TileMode::clamp, TileMode::repeated, TileMode::mirror, TileMode::decal}) {
        const QImage source = noiseImage(c.w, c.h, format, unsigned(c.w * 131 + c.h));
        QImage vertical = source.copy();
        gaussianBlur(vertical, 0, c.sigma, mode);
        QImage horizontal = transposed(source);
        gaussianBlur(horizontal, c.sigma, 0, mode);
        // The match must be exact, not close: both passes have to round in the same way, so a
        // change to the arithmetic of one needs the same change in the other.
        EXPECT_TRUE(samePixels(vertical, transposed(horizontal)))
            << c.w << "x" << c.h << " sigma " << c.sigma << " mode " << int(mode) << " format " << int(format);
      }
}

TEST(GaussianBlur, TheBlurFilterLeavesItsSourceAndMatchesTheInPlaceBlur) {
  for (const QImage::Format format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_Alpha8})
    for (const auto& [sx, sy] : {std::pair{5.0, 0.0}, std::pair{0.0, 5.0}, std::pair{1.5, 7.0}}) {
      const QImage source = noiseImage(70, 33, format, 99);
      // QImage shares its pixels between plain copies, so a deep copy is taken. Otherwise a filter
      // that wrote through the shared buffer would change both images and the check below would
      // see no difference.
      const QImage before = source.copy();
      QImage inPlace = source.copy();
      gaussianBlur(inPlace, sx, sy, TileMode::decal);
      // The identity transform makes the local sigmas equal to the device sigmas, so the result
      // can be compared with the direct call.
      const QImage filtered = ImageFilter::blur(sx, sy, TileMode::decal).apply(source, QTransform(), QPoint());
      EXPECT_TRUE(samePixels(filtered, inPlace)) << sx << "," << sy << " format " << int(format);
      EXPECT_TRUE(samePixels(source, before));
      // Guards against a filter and a blur that both do nothing, which would pass the two checks
      // above.
      EXPECT_FALSE(samePixels(filtered, before));
    }
}

namespace {

// FNV-1a over the image's pixel bytes, row by row.
std::uint64_t pixelHash(const QImage& img) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < img.height(); ++y) {
    const std::uint8_t* row = img.constScanLine(y);
    // Counts the pixel bytes from the width and depth and not from bytesPerLine, because row
    // padding has no defined content and would make the hash vary.
    for (int i = 0; i < img.width() * img.depth() / 8; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

}  // namespace

TEST(GaussianBlur, KeepsItsBytesOnOddSizesEdgesAndEveryKernel) {
  // The bytes the plain one-channel-at-a-time arithmetic gave: sizes about the vector widths
  // and the column strips, single pixels, kernels wider than the image, the true kernel and the
  // three boxes (sizes 1 and up), every tile mode, and both blurs at once on a translucent
  // source, in place and from a source. A patch keeps the noise inside it and clears the rest:
  // clear rows and strips, content at the image's edges and a single pixel.
  struct Case {
    int w, h;
    double sx, sy;
    TileMode mode;
    std::uint64_t rgba, alpha;
    QRect patch = {};
  };
  // Each row holds one hash for RGBA and one for Alpha8. They depend on the noise, the seed
  // formula below and the hash as much as on the blur, and a change of a single rounding step in
  // the blur alters them.
  const Case cases[] = {
      {1, 1, 3, 3, TileMode::clamp, 0xfe4f464acb412b4full, 0x44bd66d473cd5bdaull},
      {1, 23, 0.6, 1.2, TileMode::decal, 0xaa1400366043750eull, 0x36b66287ea44cb89ull},
      {23, 1, 1.9, 0.3, TileMode::mirror, 0x2a9091630ba09064ull, 0xce1ff2b4c929c8b8ull},
      {3, 5, 8, 8, TileMode::repeated, 0xfbe3e8bcc025ebc5ull, 0x7bf2a6c1adc13005ull},
      {15, 17, 2, 2, TileMode::decal, 0x82fb489edfe31336ull, 0xc93eef3a24e1fddeull},
      {16, 16, 1.7, 0, TileMode::clamp, 0x98aba13b706b3f78ull, 0x68cec4d691195e16ull},
      {17, 33, 0, 1.7, TileMode::clamp, 0x21a0487af44d6ae7ull, 0xf4fd43976ef4ccf8ull},
      {31, 9, 0.8, 2.5, TileMode::mirror, 0x0316214a1e091697ull, 0x502d627e1b4f7e1eull},
      {33, 47, 5.3, 1.1, TileMode::decal, 0xc63c1fda1de3739bull, 0x9e738a1030841a6full},
      {63, 21, 1.3, 4.2, TileMode::repeated, 0x86f153e55c8b64f3ull, 0xc6f15e56c50e3806ull},
      {65, 19, 12, 0.9, TileMode::clamp, 0xdc6c54a511ffb03cull, 0xf285b059cca0a0e4ull},
      {129, 13, 2.2, 30, TileMode::decal, 0x8b5f3abb35d2ccb0ull, 0x4d3b24dd5d04fd42ull},
      {90, 70, 6, 6, TileMode::decal, 0x81abaf4706b80efbull, 0xf22217cb563a8112ull, QRect(30, 20, 10, 8)},
      {90, 70, 1.5, 1.5, TileMode::clamp, 0x7114c514c604b3a8ull, 0xd83193ea261be304ull, QRect(0, 0, 5, 5)},
      {130, 40, 9, 3, TileMode::mirror, 0xcd4d0abcbcf4326cull, 0x772621544767093dull, QRect(120, 35, 10, 5)},
      {70, 90, 0, 25, TileMode::repeated, 0x97d0a13df9e8d6d2ull, 0xd2a2c6d54963bc8cull, QRect(10, 80, 40, 10)},
      {200, 30, 40, 0, TileMode::decal, 0x02ecf66bf89f9351ull, 0xc9351e0f212c4015ull, QRect(100, 10, 1, 1)},
      {64, 64, 2.5, 1.8, TileMode::clamp, 0xd2062370475d59b3ull, 0x9ba11726c0432365ull, QRect(63, 0, 1, 64)},
      {97, 50, 3.3, 7, TileMode::decal, 0x47ae85e4fa1661fcull, 0xefa2061ca99767c6ull, QRect(20, 0, 50, 2)},
  };
  for (const Case& c : cases) {
    for (const QImage::Format format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_Alpha8}) {
      QImage source = noiseImage(c.w, c.h, format, unsigned(c.w * 7 + c.h * 3));
      // A default QRect is null, so the cases without a patch keep their noise over the whole
      // image.
      if (!c.patch.isNull()) {
        const int bytes = source.depth() / 8;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x)
            if (!c.patch.contains(x, y)) std::memset(source.scanLine(y) + x * bytes, 0, bytes);
      }
      QImage inPlace = source.copy();
      gaussianBlur(inPlace, c.sx, c.sy, c.mode);
      // This image starts with uninitialised pixels, so the overload that writes to a second image
      // must fill all of it, the clear rows and strips included, for the comparison below to hold.
      QImage fromSource(source.size(), format);
      gaussianBlur(source, fromSource, c.sx, c.sy, c.mode);
      const std::uint64_t want = format == QImage::Format_Alpha8 ? c.alpha : c.rgba;
      EXPECT_EQ(pixelHash(inPlace), want) << c.w << " x " << c.h << " sigma " << c.sx << ", " << c.sy << " format "
                                          << int(format);
      EXPECT_TRUE(samePixels(fromSource, inPlace)) << c.w << " x " << c.h << " format " << int(format);
    }
  }
}

TEST(Morphology, DilateAndErodeUseARectangle) {
  QImage img(11, 11, QImage::Format_Alpha8);
  img.fill(0);
  img.scanLine(5)[5] = 200;
  // Radii 2 and 1 turn the single pixel into a block 5 wide and 3 high, columns 3 to 7 and rows 4
  // to 6.
  morphology(img, 2, 1, true);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x)
      EXPECT_EQ(img.constScanLine(y)[x], (std::abs(x - 5) <= 2 && std::abs(y - 5) <= 1) ? 200 : 0) << x << "," << y;
  // Eroding the block with the same radii brings back the single pixel: only the window around (5,
  // 5) lies wholly inside it. The one around (6, 5) reaches column 8, which is 0.
  morphology(img, 2, 1, false);
  EXPECT_EQ(img.constScanLine(5)[5], 200);
  EXPECT_EQ(img.constScanLine(5)[6], 0);
}

namespace {

// The brute-force window: every value the maximum or minimum of its clipped rectangle.
QImage morphologyByWindows(const QImage& image, int rx, int ry, bool dilate) {
  const int channels = image.depth() / 8;
  QImage out = image.copy();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      for (int c = 0; c < channels; ++c) {
        // Starts from the value that cannot win, 0 for a maximum and 255 for a minimum, so the
        // first pixel read replaces it.
        int v = dilate ? 0 : 255;
        // The window is cut at the image's borders, so pixels outside do not count as 0 and
        // erosion does not darken the edges. Reads come from the input and writes go to the copy,
        // so results never feed into later windows.
        for (int j = std::max(0, y - ry); j <= std::min(image.height() - 1, y + ry); ++j) {
          for (int i = std::max(0, x - rx); i <= std::min(image.width() - 1, x + rx); ++i) {
            const int at = image.constScanLine(j)[i * channels + c];
            v = dilate ? std::max(v, at) : std::min(v, at);
          }
        }
        out.scanLine(y)[x * channels + c] = std::uint8_t(v);
      }
    }
  }
  return out;
}

}  // namespace

TEST(Morphology, MatchesTheMaximumOrMinimumOfEveryClippedWindow) {
  struct Case {
    int w, h, rx, ry;
  };
  // Radii of 0, 1, ones that cut the row into blocks with a partial last one, and ones past
  // the image's own size.
  const Case cases[] = {{1, 1, 3, 3}, {7, 5, 1, 0}, {7, 5, 0, 2}, {13, 9, 2, 3}, {16, 16, 5, 4}, {9, 3, 8, 1},
                        {10, 6, 40, 40}, {33, 17, 7, 11}};
  std::uint32_t seed = 12345;
  // The seed is captured by reference and carries on from image to image, so each case gets
  // different bytes.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return std::uint8_t(seed >> 24);
  };
  for (const QImage::Format format : {QImage::Format_Alpha8, QImage::Format_ARGB32_Premultiplied}) {
    for (const Case& c : cases) {
      QImage source(c.w, c.h, format);
      // The bytes are not premultiplied, and need not be: each channel is taken by itself, and a
      // maximum or minimum does not depend on the alpha.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < source.bytesPerLine(); ++x) source.scanLine(y)[x] = next();
      for (const bool dilate : {true, false}) {
        QImage img = source.copy();
        morphology(img, c.rx, c.ry, dilate);
        const QImage want = morphologyByWindows(source, c.rx, c.ry, dilate);
        EXPECT_TRUE(samePixels(img, want)) << c.w << " x " << c.h << " radius " << c.rx << ", " << c.ry
                                           << (dilate ? " dilate" : " erode") << " format " << int(format);
      }
    }
  }
}

TEST(ColorFilter, MatrixModeGammaAndComposeOrder) {
  const Color c = Color::fromARGB(128, 200, 100, 50);
  const std::array<double, 20> identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  const Color same = ColorFilter::matrix(identity).apply(c);
  EXPECT_NEAR(same.red(), 200, 1);
  EXPECT_NEAR(same.green(), 100, 1);
  EXPECT_EQ(same.alpha(), 128);
  // The fifth column is in 0..255 units.
  const std::array<double, 20> lift = {1, 0, 0, 0, 40, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_NEAR(ColorFilter::matrix(lift).apply(c).red(), 240, 1);

  // With srcIn the filter colour is kept in proportion to the pixel's alpha, so opaque green over
  // alpha 128 gives green at alpha 128 and nothing of the pixel's own colour.
  EXPECT_EQ(ColorFilter::mode(Color(0xFF00FF00), BlendMode::srcIn).apply(c), Color::fromARGB(128, 0, 255, 0));

  // A linear 128 is about 0.502, which the sRGB curve takes to about 0.737, or 188. The next line
  // goes the other way; 0 and 255 are fixed points of both curves.
  EXPECT_NEAR(ColorFilter::linearToSrgbGamma().apply(Color::fromARGB(255, 128, 0, 255)).red(), 188, 1);
  EXPECT_NEAR(ColorFilter::srgbToLinearGamma().apply(Color::fromARGB(255, 188, 0, 255)).red(), 128, 1);

  const std::array<double, 20> swapRB = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  const ColorFilter paintRed = ColorFilter::mode(Color(0xFFFF0000), BlendMode::src);
  // Painting red discards the input, so the two orders can be told apart: red painted first is
  // then swapped to blue, while red painted last stays red.
  EXPECT_EQ(ColorFilter::compose(ColorFilter::matrix(swapRB), paintRed).apply(c), Color(0xFF0000FF));
  EXPECT_EQ(ColorFilter::compose(paintRed, ColorFilter::matrix(swapRB)).apply(c), Color(0xFFFF0000));
}

// A matrix that only takes a colour channel as alpha gives what the general rule gives: checked
// against the same matrix a hair off it (which takes the general rule and rounds the same), over
// every value of the channel with the other channels and the alpha varied.
TEST(ColorFilter, AChannelTakenAsAlphaGivesWhatTheGeneralRuleGives) {
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    std::array<double, 20> select{};
    // Entries 15 to 19 are the alpha row, so this makes the new alpha equal to one colour channel.
    // The rows for red, green and blue stay zero, which gives black.
    select[15 + std::size_t(channel)] = 1;
    std::array<double, 20> nearly = select;
    nearly[18] = 1e-12;  // a 2.55e-10 lift of alpha: no rounding changes
    std::vector<std::uint8_t> pixels;
    for (int v = 0; v < 256; ++v) {
      for (int alpha : {255, 254, 128, 1, 0}) {
        // The multipliers 7, 13 and 29 are odd, so before the clamp each unselected channel also
        // passes through all 256 values, in a different order from the selected one.
        std::uint8_t px[4] = {std::uint8_t((v * 7 + 3) % 256), std::uint8_t((v * 13 + 5) % 256),
                              std::uint8_t((v * 29 + 11) % 256), std::uint8_t(alpha)};
        px[channel] = std::uint8_t(v);
        // Must come after the selected channel is set, so that it is clamped to the alpha as well.
        // At alpha 255 nothing is cut, so every value of the channel is still tested.
        for (int k = 0; k < 3; ++k) px[k] = std::min(px[k], px[3]);  // premultiplied
        pixels.insert(pixels.end(), px, px + 4);
      }
    }
    std::vector<std::uint8_t> fast = pixels, general = pixels;
    ColorFilter::matrix(select).apply(fast.data(), fast.size() / 4);
    ColorFilter::matrix(nearly).apply(general.data(), general.size() / 4);
    EXPECT_TRUE(fast == general);
    // An opaque pixel becomes black with the channel's value as its alpha.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      // Only for opaque pixels is the stored channel the same as the straight value the matrix
      // works on. At alpha 128 a stored 64 stands for about 128, so a direct comparison would not
      // hold.
      if (pixels[i + 3] != 255) continue;
      EXPECT_EQ(fast[i], 0);
      EXPECT_EQ(fast[i + 1], 0);
      EXPECT_EQ(fast[i + 2], 0);
      EXPECT_EQ(fast[i + 3], pixels[i + std::size_t(channel)]);
    }
  }
}
