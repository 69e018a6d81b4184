#include "toolkit/canvas/image.h"

#include <gtest/gtest.h>

using toolkit::Image;

TEST(Image, StraightRoundTripKeepsOpaqueAndClearsTransparent) {
  const std::vector<std::uint8_t> straight = {255, 128, 0, 255,  200, 100, 50, 128,  9, 9, 9, 0};
  Image img = Image::fromStraight(3, 1, straight);
  auto pm = img.premultipliedBytes();
  EXPECT_EQ((std::vector<std::uint8_t>(pm.begin(), pm.begin() + 4)),
            (std::vector<std::uint8_t>{255, 128, 0, 255}));
  EXPECT_EQ(pm[4], 100);  // round(200 * 128 / 255)
  EXPECT_EQ(pm[5], 50);
  EXPECT_EQ(pm[6], 25);
  auto back = img.straightBytes();
  EXPECT_NEAR(back[4], 200, 1);
  EXPECT_NEAR(back[5], 100, 1);
  EXPECT_NEAR(back[6], 50, 1);
  EXPECT_EQ(back[8], 0);  // fully transparent colour is not kept
  EXPECT_EQ(back[11], 0);
}

TEST(Image, RejectsWrongByteCount) {
  EXPECT_THROW(Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
  EXPECT_TRUE(Image::fromPremultiplied(0, 0, {}).isNull());
}

TEST(Image, CopiesSharePixels) {
  Image a = Image::fromPremultiplied(1, 1, {1, 2, 3, 4});
  Image b = a;
  EXPECT_TRUE(a.sharesPixelsWith(b));
  EXPECT_EQ(b.premultipliedData()[2], 3);
}
