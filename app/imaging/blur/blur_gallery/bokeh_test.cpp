#include "app/imaging/blur/blur_gallery/bokeh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Blur radius 10 everywhere: an iris far away with a tiny sharp area.
LensPinGeometry everywhere(double blur = 10) { return {false, {-1000, -1000}, {1, 0}, 1, 1, 2, 0, blur, 0, false}; }

// Every pixel scored in full, kept or not, then ordered by score (scan order among equals).
std::vector<BokehSprite> directScan(const BokehFindArgs& a) {
  struct Scored {
    double score;
    BokehSprite sprite;
  };
  std::vector<Scored> all;
  auto L = [&](int x, int y) {
    x = std::clamp(x, 0, a.width - 1);
    y = std::clamp(y, 0, a.height - 1);
    const std::uint8_t* p = &a.bytes[(static_cast<std::size_t>(y) * a.width + x) * 4];
    return static_cast<double>(static_cast<float>((0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255));
  };
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint8_t* p = &a.bytes[(static_cast<std::size_t>(y) * a.width + x) * 4];
      double m = 0;
      for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        m = std::max(m, L(x + static_cast<int>(std::round(3 * std::cos(angle))),
                          y + static_cast<int>(std::round(3 * std::sin(angle)))));
      }
      const double e = L(x, y), diff = e - m;
      const double o = a.amount * 40 * std::pow(e, 2.2);
      const double score = diff * o;
      const double r = a.geometry.radiusAt({x + 0.5, y + 0.5});
      if (p[3] == 0 || diff <= 0 || score < 0.02 || r < 1) continue;
      const double f = diff / e, t = o / (std::numbers::pi * r * r);
      auto c = [&](int v) { return std::clamp(((v / 255.0 * f - diff) * (a.color + 1) + diff) * t, 0.0, 1.0); };
      all.push_back({score, {x + 0.5, y + 0.5, r, c(p[0]), c(p[1]), c(p[2])}});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Scored& l, const Scored& r) { return l.score > r.score; });
  if (all.size() > 20000) all.resize(20000);
  std::vector<BokehSprite> out;
  for (const Scored& s : all) out.push_back(s.sprite);
  return out;
}

BokehFindArgs blank(int w, int h, std::uint8_t grey = 0) {
  BokehFindArgs a;
  a.width = w;
  a.height = h;
  a.bytes.assign(static_cast<std::size_t>(w) * h * 4, grey);
  for (std::size_t i = 3; i < a.bytes.size(); i += 4) a.bytes[i] = 255;
  a.geometry = everywhere();
  a.amount = 1;
  return a;
}

void setPixel(BokehFindArgs& a, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha = 255) {
  std::uint8_t* p = &a.bytes[(static_cast<std::size_t>(y) * a.width + x) * 4];
  p[0] = r, p[1] = g, p[2] = b, p[3] = alpha;
}

TEST(FindBokehSprites, SameListAndOrderAsADirectScan) {
  // Speckled spots of many colours and strengths (ties among them), a transparent hole, and an
  // iris whose sharp area covers part of the image.
  BokehFindArgs a = blank(64, 48, 20);
  std::uint32_t state = 99;
  for (int k = 0; k < 300; ++k) {
    state = state * 1664525u + 1013904223u;
    const int x = static_cast<int>((state >> 8) % 64), y = static_cast<int>((state >> 16) % 48);
    const std::uint8_t v = static_cast<std::uint8_t>(120 + (state >> 24) % 4 * 45);
    setPixel(a, x, y, v, static_cast<std::uint8_t>(v / 2 + k % 3 * 20), static_cast<std::uint8_t>(255 - v / 2));
  }
  setPixel(a, 10, 10, 0, 0, 0, 0);
  a.geometry = {false, {20, 20}, {1, 0}, 12, 9, 2, 0.5, 14, 0, false};
  for (const double color : {0.0, 0.5, 1.0}) {
    for (const double amount : {0.2, 1.0}) {
      a.color = color;
      a.amount = amount;
      const std::vector<BokehSprite> expected = directScan(a);
      EXPECT_GT(expected.size(), 20u);
      EXPECT_EQ(findBokehSprites(a), expected) << color << " " << amount;
    }
  }
}

TEST(FindBokehSprites, NothingForZeroAmountAUniformImageOrTheSharpArea) {
  BokehFindArgs a = blank(16, 16);
  setPixel(a, 8, 8, 255, 255, 255);
  a.amount = 0;
  EXPECT_TRUE(findBokehSprites(a).empty());
  EXPECT_TRUE(findBokehSprites(blank(16, 16, 200)).empty());
  a.amount = 1;
  a.geometry = {false, {8.5, 8.5}, {1, 0}, 5, 5, 2, 0.5, 10, 0, false};  // the spot inside the sharp area
  EXPECT_TRUE(findBokehSprites(a).empty());
  // A transparent bright pixel is no spot.
  BokehFindArgs t = blank(16, 16);
  setPixel(t, 8, 8, 255, 255, 255, 0);
  EXPECT_TRUE(findBokehSprites(t).empty());
}

TEST(FindBokehSprites, OneWhitePixelOnBlack) {
  BokehFindArgs a = blank(16, 16);
  setPixel(a, 5, 7, 255, 255, 255);
  const std::vector<BokehSprite> sprites = findBokehSprites(a);
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0].x, 5.5);
  EXPECT_EQ(sprites[0].y, 7.5);
  EXPECT_DOUBLE_EQ(sprites[0].radius, 10);
  const double light = 40 / (100 * std::numbers::pi);  // 0.127
  EXPECT_NEAR(sprites[0].r, light, 1e-6);
  EXPECT_NEAR(sprites[0].g, light, 1e-6);
  EXPECT_NEAR(sprites[0].b, light, 1e-6);
}

TEST(FindBokehSprites, KeepsTheTwentyThousandBrightest) {
  // 22500 spots four pixels apart, so that no ring meets another spot, of many brightnesses.
  BokehFindArgs a = blank(600, 600);
  for (int y = 0; y < 600; y += 4) {
    for (int x = 0; x < 600; x += 4) {
      const std::uint8_t v = static_cast<std::uint8_t>(100 + (x * 7 + y * 13) % 156);
      setPixel(a, x, y, v, v, v);
    }
  }
  const std::vector<BokehSprite> sprites = findBokehSprites(a);
  ASSERT_EQ(sprites.size(), 20000u);
  EXPECT_EQ(sprites, directScan(a));
  // The spots left out are the dimmest; those on the top row and left column are none (their
  // ring, clamped to the image, meets the spot itself).
  int brighterLeftOut = 0;
  for (int y = 4; y < 600; y += 4) {
    for (int x = 4; x < 600; x += 4) {
      const bool kept = std::any_of(sprites.begin(), sprites.end(),
                                    [&](const BokehSprite& s) { return s.x == x + 0.5 && s.y == y + 0.5; });
      if (!kept && 100 + (x * 7 + y * 13) % 156 > 255 * 0.9) ++brighterLeftOut;
    }
  }
  EXPECT_EQ(brighterLeftOut, 0);
}

TEST(FindBokehSpritesIsolated, RunsOnAWorker) {
  BokehFindArgs a = blank(16, 16);
  setPixel(a, 5, 7, 255, 255, 255);
  EXPECT_EQ(await(findBokehSpritesIsolated(a)), findBokehSprites(a));
}

TEST(DrawBokehSprites, AddsAntiAliasedDiscs) {
  const toolkit::Image black = toolkit::Image::fromPremultiplied(40, 40, blank(40, 40).bytes);
  const double light = 40 / (100 * std::numbers::pi);
  const toolkit::Image out =
      await(drawBokehSprites(black, {{20, 20, 10, light, light, light}, {5, 5, 3, 0, 0, 0}, {35, 5, 2, 0.5, 0, 0}}));
  ASSERT_EQ(out.width(), 40);
  ASSERT_EQ(out.height(), 40);
  const Bytes px = out.premultipliedBytes();
  auto at = [&](int x, int y, int c) { return px[(static_cast<std::size_t>(y) * 40 + x) * 4 + c]; };
  EXPECT_NEAR(at(20, 20, 0), 32, 1);  // 0.127 of 255 added
  EXPECT_NEAR(at(14, 22, 1), 32, 1);
  EXPECT_EQ(at(20, 20, 3), 255);
  EXPECT_EQ(at(20, 2, 0), 0);   // outside the disc
  EXPECT_EQ(at(5, 5, 0), 0);    // a sprite without light draws nothing
  EXPECT_NEAR(at(35, 5, 0), 128, 1);
  EXPECT_EQ(at(35, 5, 1), 0);
  // The edge is anti-aliased: partly covered pixels get part of the light.
  int partial = 0;
  for (int x = 0; x < 40; ++x) partial += at(x, 20 - 10, 0) > 0 && at(x, 20 - 10, 0) < 31;
  EXPECT_GT(partial, 0);
  // The blurred image is not changed.
  EXPECT_EQ(black.premultipliedBytes(), blank(40, 40).bytes);
}

}  // namespace
}  // namespace kestrune
