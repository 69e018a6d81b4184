/*
 * Checks hex writing by its rounding and clamping, and hex reading through a table of accepted and
 * refused texts. The table compares packed ARGB values, so a last check compares a colour's
 * fractions directly.
 */
#include "app/services/color/color_conversions.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ColorConversions, ToHexRoundsEachChannel) {
  // 0.999 * 255 = 254.745 rounds up to FF, while 0.998 * 255 = 254.49 rounds down to FE.
  EXPECT_EQ(ColorConversions::toHex(Color{1, 0.999, 0, 0}), "#FF0000");
  EXPECT_EQ(ColorConversions::toHex(Color{1, 0.998, 0, 0}), "#FE0000");
  EXPECT_EQ(ColorConversions::toHex(Color{0.5, 0, 0, 0}, true), "#00000080");
  EXPECT_EQ(ColorConversions::toHex(Color{1, 1, 0, 0}, true), "#FF0000FF");
  EXPECT_EQ(ColorConversions::toHex(Color::fromArgb(0xFF0A0BFCu)), "#0A0BFC");
  EXPECT_EQ(ColorConversions::alpha(Color{0.5, 0, 0, 0}), 128);
  EXPECT_EQ(ColorConversions::red(Color{1, 1.7, 0, 0}), 255);
  EXPECT_EQ(ColorConversions::green(Color{1, 0, -0.2, 0}), 0);
  EXPECT_EQ(ColorConversions::blue(Color{1, 0, 0, 0.2}), 51);
}

TEST(ColorConversions, FromHexTable) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> argb;
  };
  const Case cases[] = {
      {"fa0", 0xFFFFAA00u},
      {"#FFAA00", 0xFFFFAA00u},
      {"  ffaa00ff  ", 0xFFFFAA00u},
      {"#00000080", 0x80000000u},
      {"\u00a0#abcdef\u3000", 0xFFABCDEFu},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"##FFF", std::nullopt},
      {"#FFFF", std::nullopt},
      {"#FF", std::nullopt},
      {"#1234567", std::nullopt},
      {"#GG0000", std::nullopt},
      {"# FF0000", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto color = ColorConversions::fromHex(c.text);
    // This has to stop the test on a mismatch, because the next step dereferences the expected
    // value.
    ASSERT_EQ(color.has_value(), c.argb.has_value()) << c.text;
    if (color) {
      EXPECT_EQ(color->toArgb(), *c.argb) << c.text;
    }
  }
  // Alpha must be exactly 128 / 255, a difference from 0.5 that the packed value would hide.
  EXPECT_EQ(*ColorConversions::fromHex("#00000080"), (Color{128 / 255.0, 0, 0, 0}));
}

}  // namespace
}  // namespace kestrune
