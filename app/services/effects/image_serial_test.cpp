#include "app/services/effects/image_serial.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

toolkit::Image pixel(std::uint8_t v) { return toolkit::Image::fromPremultiplied(1, 1, {v, v, v, 255}); }

TEST(ImageSerial, NamesAnImageAndItsCopiesAndNothingElse) {
  const toolkit::Image a = pixel(1);
  const toolkit::Image copy = a;
  const toolkit::Image b = pixel(1);  // equal pixels, another image
  EXPECT_NE(imageSerialOf(a), 0u);
  EXPECT_EQ(imageSerialOf(copy), imageSerialOf(a));
  EXPECT_NE(imageSerialOf(b), imageSerialOf(a));
  EXPECT_EQ(imageSerialOf(toolkit::Image()), 0u);
}

TEST(ImageSerial, ANewImageNeverGetsAnOldNumber) {
  std::uint64_t first = 0;
  std::vector<std::uint64_t> seen;
  for (int i = 0; i < 50; ++i) {
    toolkit::Image image = pixel(static_cast<std::uint8_t>(i));
    const std::uint64_t serial = imageSerialOf(image);
    if (i == 0) first = serial;
    for (const auto s : seen) EXPECT_NE(s, serial);  // a store freed and allocated again is a new image
    seen.push_back(serial);
    imageSerialOf(pixel(0));   // a query lets go of the images nobody holds any more
    EXPECT_EQ(image.shareCount(), 2);  // the caller and the table
  }
  EXPECT_NE(first, 0u);
}

}  // namespace
}  // namespace kestrune
