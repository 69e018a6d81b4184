/*
 * Checks galleryNoiseBytes against a second evaluation written out here in plain scalar form, then
 * pins the properties a user would notice. hashUnit supplies the random numbers, signedNoise
 * shapes them by noise type, and directNoise applies them to each pixel. argsOf gives the byte
 * tests a shared 40 x 30 scene that they then alter field by field. The last tests cover the
 * weight that decides where noise appears and the asynchronous pass, with its rounding of the
 * origin, its cancellation and its refusal.
 */
#include "app/imaging/blur/blur_gallery/gallery_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/imaging/blur/blur_gallery/gallery_test_support.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using gallery_testing::pin;
using toolkit::testing::await;

// The hash of the noise, written out step by step from its definition.
std::uint32_t mixStep(std::uint32_t x) {
  // The product is taken in 64 bits and cut back to 32, which is multiplication modulo 2^32. Zero
  // maps to zero, so an all-zero input gives the hash 0.
  x ^= x >> 16;
  x = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * 0x7feb352dull);
  x ^= x >> 15;
  x = static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) * 0x846ca68bull);
  x ^= x >> 16;
  return x;
}
// Chains the three keys through mixStep one after another, so swapping a and b gives another
// stream; callers pass the row first and the column second. Negative coordinates are reduced to
// their low 32 bits, -1 becoming 4294967295. Dividing by 2^32 keeps the result in [0, 1), never 1
// itself.
double hashUnit(std::int64_t s, std::int64_t a, std::int64_t b) {
  const auto low = [](std::int64_t v) { return static_cast<std::uint32_t>(v & 0xffffffffll); };
  return mixStep(mixStep(mixStep(low(s)) ^ low(a)) ^ low(b)) / 4294967296.0;
}

// One pixel's noise value of the args' type, evaluated directly.
double signedNoise(const GalleryNoiseArgs& g, std::int64_t X, std::int64_t Y, int c) {
  // Four consecutive stream numbers belong to each seed, one for the shared value (c = 0) and one
  // for each colour channel: seed 1 uses 4 to 7. The offsets 8 and 16 further down keep the second
  // gaussian draw and the grain lattice apart from u for the same pixel.
  const std::int64_t s = g.seed * 4 + c;
  const double u = hashUnit(s, Y, X);
  if (g.type == GalleryNoiseType::uniform) return 2 * u - 1;
  if (g.type == GalleryNoiseType::gaussian) {
    // Box-Muller from two independent draws. As u stays below 1, 1 - u is at least 2^-32 and the
    // logarithm is finite. The halved result can leave the range -1..1, reaching about 3.3 in
    // magnitude at the extreme.
    return std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * std::numbers::pi * hashUnit(s + 8, Y, X)) / 2;
  }
  // Size 0 gives cells of 1 pixel, size 1 cells of 4. With 1-pixel cells both fractions are 0 and
  // the lattice reduces to the value of one corner.
  const double cell = g.size * 3 + 1;
  const double cx = X / cell, cy = Y / cell;
  // Floor rather than truncation keeps the fractions in [0, 1) left of and above zero: X = -7 with
  // cell 2.8 gives cx = -2.5, so i = -3 and fx = 0.5.
  const double i = std::floor(cx), j = std::floor(cy);
  const double fx = cx - i, fy = cy - j;
  // Takes column then row, but hands them to the hash as row then column, the same order as for u.
  // The result is in [-1, 1).
  auto corner = [&](double a, double b) {
    return 2 * hashUnit(s + 16, static_cast<std::int64_t>(b), static_cast<std::int64_t>(a)) - 1;
  };
  const double lattice = (corner(i, j) * (1 - fx) + corner(i + 1, j) * fx) * (1 - fy) +
                         (corner(i, j + 1) * (1 - fx) + corner(i + 1, j + 1) * fx) * fy;
  // Roughness blends the smooth lattice with per-pixel noise. At 1 the lattice has no weight left,
  // so the cell size no longer matters.
  return lattice * (1 - g.roughness) + (2 * u - 1) * g.roughness;
}

// The whole image, pixel by pixel, every noise channel computed.
Bytes directNoise(const GalleryNoiseArgs& g) {
  // Starts from a copy, so pixels skipped below keep their bytes exactly and alpha is never
  // written. The result is compared byte for byte, so regrouping the arithmetic could push a value
  // across a rounding boundary and fail the test.
  Bytes out = g.bytes;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * g.width + x) * 4];
      // Transparent pixels must be skipped before the division by A below.
      const int A = p[3];
      if (A == 0) continue;
      // The weight is taken at the pixel centre in image coordinates, while the noise below uses
      // coordinates shifted by the origin. That split lets the pattern stay fixed to the content
      // while the pins are placed within the image.
      const double w = galleryNoiseWeight({x + 0.5, y + 0.5}, g.lenses, g.spins);
      if (w <= 0) continue;
      const std::int64_t X = x + g.originX, Y = y + g.originY;
      const double mono = signedNoise(g, X, Y, 0);
      const double n[3] = {signedNoise(g, X, Y, 1), signedNoise(g, X, Y, 2), signedNoise(g, X, Y, 3)};
      // Undoes the premultiplication without rounding: a stored 64 at alpha 128 becomes 127.5. The
      // luma and the noise then act on the real colour, whatever its opacity.
      const double R = p[0] * 255.0 / A, G = p[1] * 255.0 / A, B = p[2] * 255.0 / A;
      const double luma = (0.2126 * R + 0.7152 * G + 0.0722 * B) / 255;
      // Smoothstep over the top quarter of the luma range: 0.75 and below give h = 0, 0.875 gives
      // 0.5, white gives 1.
      const double s = std::clamp((luma - 0.75) / 0.25, 0.0, 1.0);
      const double h = s * s * (3 - 2 * s);
      // The highlights setting scales the noise only where h is above 0. At 1 it changes nothing;
      // at 0 the factor is 1 - h, so pure white gets none. Amount 0.8 at full weight on a mid tone
      // gives k = 25.6 levels.
      const double k = g.amount * 32 * w * ((g.highlights - 1) * h + 1);
      const double in[3] = {R, G, B};
      for (int c = 0; c < 3; ++c) {
        // Color blends between one value shared by the three channels and a separate value for
        // each. Clamping to 0..255 before multiplying by alpha again keeps the stored channel from
        // exceeding A.
        const double v = std::clamp(in[c] + ((1 - g.color) * mono + g.color * n[c]) * k, 0.0, 255.0);
        p[c] = static_cast<std::uint8_t>(std::clamp<double>(std::round(v * A / 255), 0, A));
      }
    }
  }
  return out;
}

// 40 x 30 pixels: colour ramps, a white square, a half-transparent stripe and a transparent one.
Bytes noiseFixture(int width, int height) {
  // Red rises with x and green with y, while blue is a constant 90. Channels are stored
  // premultiplied with truncation, so blue in the half-transparent column 5 is 90 * 128 / 255 =
  // 45, and column 3 is zero in all four bytes.
  Bytes px(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
      int a = 255;
      if (x == 3) a = 0;
      if (x == 5) a = 128;
      int r = x * 255 / width, g = y * 255 / height, b = 90;
      if (x >= 30 && y < 10) r = g = b = 255;
      p[0] = static_cast<std::uint8_t>(r * a / 255);
      p[1] = static_cast<std::uint8_t>(g * a / 255);
      p[2] = static_cast<std::uint8_t>(b * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

// The blank image serves only to derive the frame the pins are placed in; the pixels under test
// come from noiseFixture. The origin (-7, 5) makes the noise columns run from -7 to 32, so both
// signs are covered by default.
GalleryNoiseArgs argsOf(GalleryNoiseType type) {
  const GalleryFrame frame = GalleryFrame::of(gallery_testing::inputOf(toolkit::Image::fromPremultiplied(
      40, 30, Bytes(40 * 30 * 4, 0))));
  GalleryNoiseArgs g;
  g.width = 40;
  g.height = 30;
  g.bytes = noiseFixture(40, 30);
  // A small iris on the left (sharp inside), a tilt band, a spin on the right.
  g.lenses = {*LensPinGeometry::of(*pin("iris", {{"x", 0.3}, {"y", 0.5}, {"rx", 0.2}, {"ry", 0.3}, {"blur", 8}}),
                                   frame)};
  g.spins = {*SpinPinGeometry::of(*pin("spin", {{"x", 0.8}, {"y", 0.3}, {"rx", 0.3}, {"ry", 0.3}}), frame)};
  g.type = type;
  g.amount = 0.8;
  g.size = 0.6;
  g.roughness = 0.3;
  g.color = 0.4;
  g.highlights = 0.5;
  g.seed = 424242;
  g.originX = -7;
  g.originY = 5;
  return g;
}

TEST(GalleryNoiseType, TextForm) {
  EXPECT_EQ(toString(GalleryNoiseType::uniform), "GalleryNoiseType.uniform");
  EXPECT_EQ(toString(GalleryNoiseType::gaussian), "GalleryNoiseType.gaussian");
  EXPECT_EQ(toString(GalleryNoiseType::grain), "GalleryNoiseType.grain");
}

TEST(GalleryNoiseBytes, MatchesADirectEvaluationBitForBit) {
  struct Case {
    GalleryNoiseType type;
    double color, highlights, size, roughness;
    int originX, originY;
    std::int64_t seed;
  };
  // The rows vary the noise settings, origin and seed, while amount, pins and pixels stay as
  // argsOf sets them. They reach both ends of color, highlights, size and roughness, as well as a
  // seed of 0.
  const Case cases[] = {
      {GalleryNoiseType::uniform, 0.4, 0.5, 0.6, 0.3, -7, 5, 424242},
      {GalleryNoiseType::gaussian, 0, 1, 0.25, 0.5, 0, 0, 1},
      {GalleryNoiseType::grain, 1, 0, 0, 0, -13, -9, 999999},  // negative coordinates, cell 1
      {GalleryNoiseType::grain, 0.4, 0.5, 1, 1, 3, -2, 0},    // cell 4, all roughness
      {GalleryNoiseType::grain, 0, 1, 0.25, 0.5, -40, -40, 7}, // defaults, far left of the content
  };
  for (const Case& c : cases) {
    GalleryNoiseArgs g = argsOf(c.type);
    g.color = c.color;
    g.highlights = c.highlights;
    g.size = c.size;
    g.roughness = c.roughness;
    g.originX = c.originX;
    g.originY = c.originY;
    g.seed = c.seed;
    const Bytes expected = directNoise(g);
    const Bytes actual = galleryNoiseBytes(g);
    EXPECT_EQ(actual, expected) << toString(c.type) << " color " << c.color;
    // Without this the comparison could pass with both sides returning the input. directNoise also
    // asks galleryNoiseWeight for its weight instead of deriving it, so the weight's values are
    // pinned by their own test further down.
    EXPECT_NE(actual, g.bytes) << "no noise at all";
  }
}

TEST(GalleryNoiseBytes, UnblurredAndTransparentPixelsKeepTheirBytesAndAlphaStays) {
  const GalleryNoiseArgs g = argsOf(GalleryNoiseType::uniform);
  const Bytes out = galleryNoiseBytes(g);
  int changed = 0;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * g.width + x) * 4;
      EXPECT_EQ(out[i + 3], g.bytes[i + 3]);
      const bool blurred = galleryNoiseWeight({x + 0.5, y + 0.5}, g.lenses, g.spins) > 0;
      if (!blurred || g.bytes[i + 3] == 0) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out[i + c], g.bytes[i + c]) << x << ", " << y;
      } else {
        // A blurred pixel may keep its red value, for instance when the noise rounds away or is
        // clamped at 0, so only a total is required rather than a change in each one.
        changed += out[i] != g.bytes[i];
      }
    }
  }
  EXPECT_GT(changed, 100);
}

TEST(GalleryNoiseBytes, ColourZeroIsMonochromeAndHighlightsZeroSparesWhite) {
  GalleryNoiseArgs g = argsOf(GalleryNoiseType::grain);
  // Mid grey everywhere but the white square.
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      std::uint8_t* p = &g.bytes[(static_cast<std::size_t>(y) * g.width + x) * 4];
      // At alpha 255 stored and real colour are equal. Grey 100 has a luma of about 0.39, well
      // under the 0.75 where highlights begin, so it takes the full noise while the white square
      // takes none.
      const std::uint8_t v = (x >= 30 && y < 10) ? 255 : 100;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  g.lenses.clear();
  // The farthest pixel centre is about 24.3 from the pin's centre, or 0.24 of its radius of 100,
  // far from the feathered outer quarter.
  g.spins = {SpinPinGeometry{{20, 15}, {1, 0}, 100, 100, 0.25, 1}};  // every pixel fully inside
  g.color = 0;
  g.highlights = 0;
  const Bytes out = galleryNoiseBytes(g);
  int grey = 0, different = 0;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const std::uint8_t* p = &out[(static_cast<std::size_t>(y) * g.width + x) * 4];
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << ", " << y;
      if (x >= 30 && y < 10) {
        EXPECT_EQ(p[0], 255) << "white changed at " << x << ", " << y;
      } else {
        ++grey;
        different += p[0] != 100;
      }
    }
  }
  // There are 1200 - 100 = 1100 grey pixels, so more than 550 must change.
  EXPECT_GT(different, grey / 2);
  // Colour 1: the channels differ.
  g.color = 1;
  const Bytes coloured = galleryNoiseBytes(g);
  int split = 0;
  // The white square is counted too but adds nothing: highlights is still 0, so its red and green
  // stay equal.
  for (std::size_t i = 0; i < coloured.size(); i += 4) split += coloured[i] != coloured[i + 1];
  EXPECT_GT(split, grey / 2);
}

TEST(GalleryNoiseBytes, TheNoiseMovesWithTheContent) {
  // The same content drawn 6 pixels further right and 4 lower inside a larger input: the same
  // bytes on the content.
  GalleryNoiseArgs a = argsOf(GalleryNoiseType::grain);
  a.lenses.clear();
  a.spins = {SpinPinGeometry{{20, 15}, {1, 0}, 100, 100, 0.25, 1}};
  a.originX = -10;
  a.originY = -10;
  // Both setups must give each content pixel the same noise coordinates and the same weight. Pixel
  // (0, 0) of a has X = 0 - 10; it sits at (6, 4) in b, where 6 - 16 and 4 - 14 are again -10. The
  // spin centre moves by the same (6, 4).
  GalleryNoiseArgs b = a;
  b.width = 46;
  b.height = 34;
  b.bytes.assign(static_cast<std::size_t>(46) * 34 * 4, 0);
  for (int y = 0; y < 30; ++y) {
    std::copy_n(&a.bytes[static_cast<std::size_t>(y) * 40 * 4], 40 * 4, &b.bytes[((y + 4) * 46 + 6) * 4]);
  }
  b.spins[0].center = {26, 19};
  b.originX = -16;
  b.originY = -14;
  const Bytes outA = galleryNoiseBytes(a), outB = galleryNoiseBytes(b);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40 * 4; ++x) {
      ASSERT_EQ(outA[static_cast<std::size_t>(y) * 40 * 4 + x], outB[((y + 4) * 46 + 6) * 4 + x]) << x << ", " << y;
    }
  }
  EXPECT_EQ(galleryNoiseBytes(a), outA);  // deterministic
}

// Both pins have a radius of 10 and change over its outer half, in opposite directions: a lens
// weighs more outwards, a spin more inwards. At 7.5 from either centre the share is therefore 0.5.
TEST(GalleryNoiseWeight, LargestPinShareAndIdlePinsIgnored) {
  const LensPinGeometry lens{false, {0, 0}, {1, 0}, 10, 10, 2, 0.5, 8, 0, false};
  LensPinGeometry idle = lens;
  idle.maxBlur = 0;
  const SpinPinGeometry spin{{100, 0}, {1, 0}, 10, 10, 0.5, 1};
  SpinPinGeometry still = spin;
  still.angle = 0;
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({7.5, 0}, {lens}, {}), 0.5);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({50, 0}, {lens}, {}), 1);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({50, 0}, {idle}, {still}), 0);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({100, 0}, {}, {spin}), 1);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({107.5, 0}, {}, {spin}), 0.5);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({111, 0}, {}, {spin}), 0);
  // The lens gives 1 here and the spin 0.5. The expected 1 shows that shares are neither added nor
  // averaged.
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({107.5, 0}, {lens}, {spin}), 1);
  EXPECT_DOUBLE_EQ(galleryNoiseWeight({0, 0}, {}, {}), 0);
}

TEST(GalleryNoisePass, AddsTheNoiseOnAWorkerAndStopsWhenCancelled) {
  const GalleryNoiseArgs g = argsOf(GalleryNoiseType::gaussian);
  const toolkit::Image image = toolkit::Image::fromPremultiplied(g.width, g.height, g.bytes);
  const toolkit::Image out =
      await(galleryNoisePass(image, g.lenses, {-7.4, 4.6}, FilterRunContext{}, g.seed, g.spins, g.amount, g.color,
                             g.highlights, g.roughness, g.size, g.type));
  EXPECT_EQ(out.premultipliedBytes(), galleryNoiseBytes(g));  // the origin rounded to (-7, 5)
  EXPECT_EQ(image.premultipliedBytes(), g.bytes);              // the input untouched

  // The probe answers true on its stopAt-th call. Checking the count afterwards shows that the
  // pass asks at least twice in a full run and stops at the first true.
  for (const int stopAt : {1, 2}) {
    int asked = 0;
    const FilterRunContext cancel{[&asked, stopAt] { return ++asked >= stopAt; }};
    EXPECT_THROW(await(galleryNoisePass(image, g.lenses, {0, 0}, cancel, 1, g.spins, 1, 0, 1, 0.5, 0.25,
                                        GalleryNoiseType::grain)),
                 FilterCancelledSignal);
    EXPECT_EQ(asked, stopAt);
  }
  // A default-constructed image must end in a refusal, which callers can tell from a cancellation
  // by its type.
  EXPECT_THROW(await(galleryNoisePass(toolkit::Image(), {}, {0, 0}, FilterRunContext{}, 1, {}, 1, 0, 1, 0.5, 0.25,
                                      GalleryNoiseType::grain)),
               FilterRefusal);
}

}  // namespace
}  // namespace kestrune
