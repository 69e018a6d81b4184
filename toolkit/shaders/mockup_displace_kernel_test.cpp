/*
 * Draws small generated images through the displacement program and compares the bytes that come
 * back with the source or with a result worked out separately. displace sets the nine floats and
 * two samplers and draws over the whole source, so output and source pixels correspond one to one.
 * The row test calls the shader directly with two transforms, to set the kernel's row form against
 * its single-fragment form.
 */
#include "toolkit/shaders/mockup_displace_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {
namespace {

using Pixel = std::function<std::array<std::uint8_t, 4>(int x, int y)>;

// Calls f once for each pixel, row by row from the top, which noise relies on because its
// generator advances with each call. The bytes are taken as premultiplied, so f must return no
// colour above its alpha.
Image imageOf(int w, int h, const Pixel& f) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto c = f(x, y);
      std::copy(c.begin(), c.end(), px.begin() + 4 * (static_cast<std::ptrdiff_t>(y) * w + x));
    }
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

// The source: every column its own red level, every row its own green level.
Image ramps(int w, int h) {
  // Levels stay within a byte up to 26 columns (10 x 25 = 250) and 37 rows (7 x 36 = 252); larger
  // images would wrap round.
  return imageOf(w, h, [](int x, int y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(7 * y), 90, 255};
  });
}

struct MockupDisplaceKernelDraw {
  double left = 0, top = 0, width = 0, height = 0, strength = 0;
};

Image displace(const Image& source, const Image& map, MockupDisplaceKernelDraw d) {
  registerMockupDisplaceKernel();
  auto shader = FragmentProgram::fromAsset("shaders/mockup_displace.frag").fragmentShader();
  const double floats[9] = {double(source.width()), double(source.height()), d.left, d.top, d.width, d.height,
                            double(map.width()),    double(map.height()),    d.strength};
  for (int i = 0; i < 9; ++i) shader->setFloat(i, floats[i]);
  shader->setImageSampler(0, source);
  shader->setImageSampler(1, map);
  return drawToImageSync(source.width(), source.height(), [&](Canvas& canvas) {
    Paint paint;
    paint.shader = Shader::custom(shader);
    canvas.drawRect(Rect::fromLTWH(0, 0, source.width(), source.height()), paint);
  });
}

const std::uint8_t* at(const Image& image, int x, int y) {
  return image.premultipliedData() + 4 * (static_cast<std::size_t>(y) * image.width() + x);
}

// The shift a full-level channel (255) gives: (255 - 128) / 127.5 x strength.
double fullShift(double strength) { return 127.0 / 127.5 * strength; }

TEST(MockupDisplaceKernel, MidGreyMovesNothing) {
  const Image source = ramps(20, 12);
  const Image grey = imageOf(5, 5, [](int, int) { return std::array<std::uint8_t, 4>{128, 128, 128, 255}; });
  // At strength 40 one level off the middle would shift by 40 / 127.5 = 0.31 pixel, about 3 levels
  // of red, so equal bytes show that 128 is neutral.
  const Image out = displace(source, grey, {0, 0, 20, 12, 40});
  EXPECT_EQ(out.premultipliedBytes(), source.premultipliedBytes());
  // A transparent map moves nothing either, whatever its colour.
  const Image clear = imageOf(3, 3, [](int, int) { return std::array<std::uint8_t, 4>{0, 0, 0, 0}; });
  EXPECT_EQ(displace(source, clear, {0, 0, 20, 12, 40}).premultipliedBytes(), source.premultipliedBytes());
}

TEST(MockupDisplaceKernel, FullRedShiftsColumnsInsideTheRectOnly) {
  const Image source = ramps(24, 8);
  const Image red = imageOf(4, 4, [](int, int) { return std::array<std::uint8_t, 4>{255, 128, 0, 255}; });
  // A shift of exactly 3 pixels to the right of where each pixel reads.
  const double strength = 3 / fullShift(1);
  const Image out = displace(source, red, {4, 0, 10, 8, strength});
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 24; ++x) {
      // Fragments are tested at their centres: 4.5 to 13.5 lie in the rectangle, while 14.5 is
      // past its right edge at 14.
      const bool inside = x >= 4 && x < 14;
      const int readX = inside ? std::min(x + 3, 23) : x;
      EXPECT_EQ(at(out, x, y)[0], at(source, readX, y)[0]) << x << "," << y;
      EXPECT_EQ(at(out, x, y)[1], at(source, x, y)[1]) << x << "," << y;  // green 128: rows stay
    }
  }
  // Shifts beyond the image read its edge.
  const Image far = displace(source, red, {0, 0, 24, 8, 1000});
  for (int x = 0; x < 24; ++x) EXPECT_EQ(at(far, x, 3)[0], at(source, 23, 3)[0]) << x;
}

TEST(MockupDisplaceKernel, ARedRampShiftsEachColumnByItsLevel) {
  // The map's red rises to the right, so the shift grows from -strength to +strength: a
  // brute-force oracle of the formula in double precision.
  const int w = 64, h = 6;
  const Image source = imageOf(w, h, [](int x, int) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(4 * x), 0, 0, 255};
  });
  // As wide as the source, so each pixel centre falls on a texel centre and reads one level
  // unmixed; the single row serves all heights.
  const Image map = imageOf(w, 1, [&](int x, int) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(std::lround(x * 255.0 / (w - 1))), 128, 0, 255};
  });
  const double strength = 6;
  const Image out = displace(source, map, {0, 0, double(w), double(h), strength});
  int moved = 0;
  for (int x = 0; x < w; ++x) {
    const double level = std::lround(x * 255.0 / (w - 1));
    // Column 0 has level 0 and a shift of -128 / 127.5 x 6 = -6.02, held at the left edge; column
    // 32 has level 130 and moves by 0.09.
    const double readX = std::clamp(x + (level - 128) / 127.5 * strength, 0.0, double(w - 1));
    const double expected = 4 * readX;  // the source is linear in x
    EXPECT_NEAR(at(out, x, 2)[0], expected, 1.01) << x;
    moved += at(out, x, 2)[0] != at(source, x, 2)[0];
  }
  // Guards against a kernel that moves nothing. Some columns do stay: column 32 shifts too little
  // to alter a level, and the outermost two read themselves.
  EXPECT_GT(moved, w / 2);
  EXPECT_EQ(at(out, 2, 2)[0], 0);  // the left end reads the left edge
}

Image noise(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  return imageOf(w, h, [&](int, int) {
    // The remainders by a + 1 below keep each colour at or below alpha, so the bytes are valid
    // premultiplied pixels.
    const auto a = static_cast<std::uint8_t>(random());
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(random() % (a + 1u)),
                                       static_cast<std::uint8_t>(random() % (a + 1u)),
                                       static_cast<std::uint8_t>(random() % (a + 1u)), a};
  });
}

TEST(MockupDisplaceKernel, LevelRowsGiveTheBytesOfThePixelByPixelForm) {
  // Untransformed rows take the row path; a map whose vertical step is far below any pixel
  // position's precision moves no fragment yet takes the pixel-by-pixel path.
  struct Case {
    int w, h, mapW, mapH;
    double left, top, width, height, strength;
  };
  // The cases cover a rectangle over the whole source, one that leaves columns and rows outside
  // it, a map finer than its rectangle, and shifts cut at the kernel's limit of 1e7 pixels. The
  // widths are odd, so the row form, working in pairs, ends on a lone fragment.
  for (const Case& k : {Case{37, 23, 9, 7, 0, 0, 37, 23, 6}, Case{37, 23, 9, 7, -3.5, 2.25, 30.5, 17.75, 11},
                        Case{31, 19, 64, 40, 4.75, -1, 20, 30, 3}, Case{29, 17, 5, 3, 1, 1, 26, 14, 1e9}}) {
    SCOPED_TRACE(::testing::Message() << k.w << "x" << k.h << " map " << k.mapW << "x" << k.mapH << " strength "
                                      << k.strength);
    registerMockupDisplaceKernel();
    auto shader = FragmentProgram::fromAsset("shaders/mockup_displace.frag").fragmentShader();
    const double floats[9] = {double(k.w), double(k.h), k.left, k.top, k.width, k.height,
                              double(k.mapW), double(k.mapH), k.strength};
    for (int i = 0; i < 9; ++i) shader->setFloat(i, floats[i]);
    const Image source = noise(k.w, k.h, 1), map = noise(k.mapW, k.mapH, 2);
    shader->setImageSampler(0, source);
    shader->setImageSampler(1, map);
    const QRect area(0, 0, k.w, k.h);
    std::vector<std::uint8_t> rows(std::size_t(k.w) * k.h * 4), pixels(rows.size());
    shader->shade(area, QTransform(), rows.data(), k.w * 4);
    shader->shade(area, QTransform(1, 1e-300, 0, 1, 0, 0), pixels.data(), k.w * 4);
    EXPECT_EQ(rows, pixels);
    // Two forms that both moved nothing would agree as well; this rules that out.
    EXPECT_NE(rows, source.premultipliedBytes());
  }
}

TEST(MockupDisplaceKernel, AnEmptyRectOrMissingMapKeepsTheSource) {
  const Image source = ramps(10, 10);
  const Image red = imageOf(2, 2, [](int, int) { return std::array<std::uint8_t, 4>{255, 255, 0, 255}; });
  // Width 0 and not-a-number both fail the kernel's width > 0 test, and a missing map turns the
  // shift off too. The plain read then falls on texel centres, so the bytes come back exactly.
  EXPECT_EQ(displace(source, red, {0, 0, 0, 10, 5}).premultipliedBytes(), source.premultipliedBytes());
  EXPECT_EQ(displace(source, red, {0, 0, NAN, 10, 5}).premultipliedBytes(), source.premultipliedBytes());
  EXPECT_EQ(displace(source, Image(), {0, 0, 10, 10, 5}).premultipliedBytes(), source.premultipliedBytes());
}

}  // namespace
}  // namespace toolkit
