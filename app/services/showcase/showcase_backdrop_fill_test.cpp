// The backdrop fill: its size and cover rectangle, a two-stop gradient and a generated
// photo probed by their pixels, and missing or unreadable photos with and without a gradient.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_backdrop_fill.h"
#include "toolkit/core/logger.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Covers landscape, portrait and square aspects, rounding (1536 × 0.8 = 1228.8 becomes 1229) and
// the lower limit of one pixel.
TEST(ShowcaseBackdropFillSize, LongerSideIs1536) {
  struct Case {
    double aspect;
    // Height comes first in the braces, so {864, 1536} is an image 1536 wide and 864 high.
    ShowcaseBackdropFillSize expected;
  } cases[] = {
      {16.0 / 9, {864, 1536}}, {9.0 / 16, {1536, 864}}, {1, {1536, 1536}}, {4.0 / 5, {1536, 1229}},
      {5000, {1, 1536}},  // never below one pixel
  };
  for (const Case& c : cases) EXPECT_EQ(showcaseBackdropFillSize(c.aspect), c.expected) << c.aspect;
}

// One source is wider than the aspect, one is narrower and one matches it. The narrow one, 1000 ×
// 2000 at 16:9, keeps its width, is 1000 / 1.778 = 562.5 high and starts at (2000 - 562.5) / 2 =
// 718.75.
TEST(ShowcaseBackdropCoverRect, ShowsTheCentreOfTheSourceAtTheAspect) {
  struct Case {
    double w, h, aspect;
    toolkit::Rect expected;
  } cases[] = {
      {4000, 3000, 9.0 / 16, toolkit::Rect::fromLTWH(1156.25, 0, 1687.5, 3000)},
      {1000, 2000, 16.0 / 9, toolkit::Rect::fromLTWH(0, 718.75, 1000, 562.5)},
      {1600, 900, 16.0 / 9, toolkit::Rect::fromLTWH(0, 0, 1600, 900)},
  };
  for (const Case& c : cases) EXPECT_EQ(coverRect(c.w, c.h, c.aspect), c.expected) << c.w << "x" << c.h;
}

// Converts the whole image on each call, which is fine for a few probes but slow in a loop over
// pixels.
toolkit::Rgba at(const toolkit::Image& image, int x, int y) {
  return toolkit::RgbaImage::fromCanvasImage(image).pixel(x, y);
}

// The tolerance absorbs rounding and resampling in the colour channels; alpha must be exactly 255,
// so a transparent pixel fails whatever its colour.
bool near(toolkit::Rgba c, int r, int g, int b, int tolerance = 12) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance &&
         c.a == 255;
}

GradientFill redToBlue() {
  // Angle 0 runs from the right edge (first stop) to the left edge (last stop).
  return GradientFill(GradientType::linear, {{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}}, 0);
}

TEST(BuildShowcaseBackdropFill, DrawsTheGradientAcrossTheWholeSize) {
  const std::optional<toolkit::Image> fill = await(buildShowcaseBackdropFill(redToBlue(), std::nullopt, 16.0 / 9));
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->width(), 1536);
  EXPECT_EQ(fill->height(), 864);
  EXPECT_TRUE(near(at(*fill, 1535, 432), 255, 0, 0)) << "right edge: the first stop";
  EXPECT_TRUE(near(at(*fill, 0, 432), 0, 0, 255)) << "left edge: the last stop";
  // Halfway between the stops red and blue are each about 128. The wider tolerance of 20 applies
  // to this blended value.
  const toolkit::Rgba middle = at(*fill, 768, 432);
  EXPECT_TRUE(near(middle, 128, 0, 128, 20)) << int(middle.r) << "," << int(middle.g) << "," << int(middle.b);
  // Equal top and bottom pixels also show that the gradient fills the full height.
  EXPECT_EQ(at(*fill, 768, 0), at(*fill, 768, 863)) << "a horizontal gradient is the same down each column";
}

TEST(BuildShowcaseBackdropFill, RadialAndSweepGradientsCentreOnTheImage) {
  const auto white = Color::fromArgb(0xFFFFFFFF), black = Color::fromArgb(0xFF000000);
  // A radius of 0.5 on the 1536 pixel square is 768 pixels, so the probe 384 pixels right of the
  // centre lies halfway between white and black.
  GradientFill radial(GradientType::radial, {{white, 0}, {black, 1}}, 0, {0.5, 0.5}, 0.5);
  const std::optional<toolkit::Image> disc = await(buildShowcaseBackdropFill(radial, std::nullopt, 1));
  ASSERT_TRUE(disc);
  EXPECT_TRUE(near(at(*disc, 768, 768), 255, 255, 255));
  EXPECT_TRUE(near(at(*disc, 768 + 384, 768), 128, 128, 128, 16)) << "half the radius";
  // The corner probe is about 1079 pixels from the centre, beyond the 768 pixel radius, where the
  // last stop's colour continues.
  EXPECT_TRUE(near(at(*disc, 5, 5), 0, 0, 0)) << "past the radius";

  GradientFill sweep(GradientType::sweep, {{white, 0}, {black, 1}}, 0, {0.5, 0.5}, 0.5);
  const std::optional<toolkit::Image> turn = await(buildShowcaseBackdropFill(sweep, std::nullopt, 1));
  ASSERT_TRUE(turn);
  // The sweep starts at the right and turns clockwise on screen, so straight below the centre a
  // quarter is done: 255 × 0.75 is about 191. The left and top probes follow at a half and three
  // quarters.
  EXPECT_TRUE(near(at(*turn, 768, 1400), 191, 191, 191, 16)) << "a quarter turn from the right";
  EXPECT_TRUE(near(at(*turn, 100, 768), 128, 128, 128, 16)) << "half a turn";
  EXPECT_TRUE(near(at(*turn, 768, 100), 64, 64, 64, 16)) << "three quarters";
}

// Gives each test its own temporary directory, which is removed with the fixture, so file names
// can repeat between tests.
class PhotoFill : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  QTemporaryDir dir;
};

// 400 × 300: blue outer bands (x < 100, x ≥ 300), red from 100 to 200, green from 200 to 300.
std::vector<std::uint8_t> bandedPhoto() {
  toolkit::RgbaImage photo(400, 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      // The blue bands lie outside the part that a portrait crop keeps; blue at an edge of the
      // result would mean that the photo was stretched or wrongly cropped.
      const toolkit::Rgba c = x < 100 || x >= 300 ? toolkit::Rgba{0, 0, 255, 255}
                              : x < 200           ? toolkit::Rgba{255, 0, 0, 255}
                                                  : toolkit::Rgba{0, 255, 0, 255};
      photo.setPixel(x, y, c);
    }
  }
  return toolkit::encodePng(photo);
}

TEST_F(PhotoFill, APhotoIsCoverFittedAndWinsOverTheGradient) {
  const std::string path = write("photo.png", bandedPhoto());
  // Portrait 9:16 shows the middle 168.75 columns: red on the left, green on the right.
  const std::optional<toolkit::Image> fill = await(buildShowcaseBackdropFill(redToBlue(), path, 9.0 / 16));
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->width(), 864);
  EXPECT_EQ(fill->height(), 1536);
  EXPECT_TRUE(near(at(*fill, 2, 768), 255, 0, 0));
  EXPECT_TRUE(near(at(*fill, 861, 768), 0, 255, 0));
  EXPECT_TRUE(near(at(*fill, 200, 0), 255, 0, 0)) << "full height: no band above";
  EXPECT_TRUE(near(at(*fill, 700, 1535), 0, 255, 0)) << "full height: no band below";
}

TEST_F(PhotoFill, AMissingPhotoFallsBackToTheGradientOrToNone) {
  const std::string missing = dir.filePath("gone.jpg").toStdString();
  std::vector<std::string> lines;
  // The sink captures a local vector by reference, so it has to be reset before this function
  // returns. The reset therefore comes ahead of the ASSERT, which can leave the test early.
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
  const std::optional<toolkit::Image> withGradient = await(buildShowcaseBackdropFill(redToBlue(), missing, 1));
  const std::optional<toolkit::Image> without = await(buildShowcaseBackdropFill(std::nullopt, missing, 1));
  const std::optional<toolkit::Image> nothing = await(buildShowcaseBackdropFill(std::nullopt, std::nullopt, 1));
  toolkit::Logger::setSink({});
  ASSERT_TRUE(withGradient);
  EXPECT_TRUE(near(at(*withGradient, 1535, 700), 255, 0, 0));
  EXPECT_FALSE(without);
  EXPECT_FALSE(nothing);
  EXPECT_TRUE(lines.empty()) << "a missing file is not an error";
}

TEST_F(PhotoFill, AnUnreadablePhotoIsLoggedAndFallsBackToTheGradient) {
  // The file exists and begins like a PNG but stops after seven bytes, so it passes the existence
  // check and fails in decoding.
  const std::string path = write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
  const std::optional<toolkit::Image> fill = await(buildShowcaseBackdropFill(redToBlue(), path, 1));
  const std::optional<toolkit::Image> none = await(buildShowcaseBackdropFill(std::nullopt, path, 1));
  toolkit::Logger::setSink({});
  ASSERT_TRUE(fill);
  EXPECT_TRUE(near(at(*fill, 0, 100), 0, 0, 255));
  EXPECT_FALSE(none);
  // Both builds try to read the photo, and each failure logs one line, whether or not a gradient
  // is there to fall back on.
  ASSERT_EQ(lines.size(), 2u);
  // A result of 0 from rfind with start position 0 means that the line begins with this prefix.
  EXPECT_EQ(lines[0].rfind("[showcase] backdrop photo " + path + ": ", 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), ("[showcase] backdrop photo " + path + ": ").size()) << "the error follows";
}

}  // namespace
}  // namespace kestrune
