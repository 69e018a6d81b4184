/*
 * Checks colour arithmetic against worked-out bytes: reading channels from a packed 64-bit value,
 * interpolating two colours, storing one premultiplied and laying one over an existing pixel.
 * Colours go in packed with alpha highest; pixels come out as premultiplied red, green, blue and
 * alpha bytes. The writers take a buffer and a byte offset, and the tables pair ordinary and
 * out-of-range factors with exact results.
 */
#include "app/generators/color_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kestrune {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

TEST(ColorMathTest, AccessorsReadTheLowThirtyTwoBits) {
  const std::int64_t c = 0x80FF8040;
  EXPECT_EQ(argbA(c), 0x80);
  EXPECT_EQ(argbR(c), 0xFF);
  EXPECT_EQ(argbG(c), 0x80);
  EXPECT_EQ(argbB(c), 0x40);
  // Bits above the low 32 are ignored: the leading 1 drops out and alpha is 0x12.
  EXPECT_EQ(argbA(0x1'12'34'56'78ll), 0x12);
  EXPECT_EQ(argbB(-1), 0xFF);
  EXPECT_EQ(argbA(-1), 0xFF);
  EXPECT_EQ(argbA(-0x100000000ll + 0x01020304), 0x01);
}

TEST(ColorMathTest, LerpRoundsHalfAwayFromZeroClampsTAndPremultiplies) {
  struct Case {
    std::int64_t a, b;
    double t;
    Pixel expected;
  };
  // Half of 255 is 127.5, which becomes 128. Factors of -3 and NaN give the first colour, and 7
  // gives the second.
  const Case cases[] = {
      {0xFF000000, 0xFFFFFFFF, 0.5, {128, 128, 128, 255}}, {0xFF000000, 0xFFFFFFFF, -3, {0, 0, 0, 255}},
      {0xFF000000, 0xFFFFFFFF, 7, {255, 255, 255, 255}},   {0xFF000000, 0xFFFFFFFF, std::nan(""), {0, 0, 0, 255}},
      {0x00FF0000, 0xFFFF0000, 0.5, {128, 0, 0, 128}},     {0x80FF8040, 0x80FF8040, 0.3, {128, 64, 32, 128}},
      {0x00FFFFFF, 0x00FFFFFF, 0.5, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 8> buffer{9, 9, 9, 9, 9, 9, 9, 9};
    writeLerpArgb(buffer.data(), 4, c.a, c.b, c.t);
    EXPECT_EQ((Pixel{buffer[4], buffer[5], buffer[6], buffer[7]}), c.expected)
        << std::hex << c.a << " " << c.b << " " << c.t;
    EXPECT_EQ(buffer[0], 9) << "only the pixel at the offset is written";
  }
}

TEST(ColorMathTest, PremultipliedWriterTruncates) {
  Pixel p{};
  writePremultipliedArgb(p.data(), 0, 0x80FF8040);
  EXPECT_EQ(p, (Pixel{128, 64, 32, 128}));
  writePremultipliedArgb(p.data(), 0, 0x00FFFFFF);
  EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
  writePremultipliedArgb(p.data(), 0, 0xFF102030);
  EXPECT_EQ(p, (Pixel{0x10, 0x20, 0x30, 255}));
}

TEST(ColorMathTest, OverCompositesAStraightColourAtACoverage) {
  struct Case {
    Pixel start;
    double k;
    Pixel expected;
  };
  // For 0.25 over {100, 0, 0, 100}, red is 255 * 0.25 + 100 * 0.75 = 138.75, stored as 139, and
  // green is 63.75, stored as 64.
  const Case cases[] = {
      {{10, 20, 30, 40}, 0, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, -1, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, std::nan(""), {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 1, {255, 255, 255, 255}},
      {{10, 20, 30, 40}, 4, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, 0.5, {128, 128, 128, 128}},
      {{100, 0, 0, 100}, 0.25, {139, 64, 64, 139}},
  };
  for (const Case& c : cases) {
    Pixel p = c.start;
    compositeOver(p.data(), 0, 255, 255, 255, c.k);
    EXPECT_EQ(p, c.expected) << c.k;
  }
  Pixel wild{0, 0, 0, 0};
  // A NaN channel counts as 0.
  compositeOver(wild.data(), 0, 900, -50, std::nan(""), 1);
  EXPECT_EQ(wild, (Pixel{255, 0, 0, 255})) << "channels are clamped";
}

}  // namespace
}  // namespace kestrune
