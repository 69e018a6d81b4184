/*
 * Renders small images through the grading functions and reads the pixels back, with the kernel
 * loaded and with its load failing. The kernel wrapper is one instance for the whole process, so
 * the fixture resets and reloads it around each test. Expected bytes are worked out from the set's
 * amounts where the result is exact, and only bounded where the kernel's curve is not spelled out.
 */
#include "app/layers/image/adjustment_grading.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_helpers_test.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace adjustment_grading_test {

using adjustment_test::make;

toolkit::Image flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
  return toolkit::Image::fromStraight(w, h, bytes);
}

std::vector<int> firstPixel(const toolkit::Image& image) {
  const auto bytes = image.straightBytes();
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// A LUT in the 512 x 512 cube layout that inverts every channel.
toolkit::Image invertingLut() {
  // The cube is cut into 8 x 8 tiles of 64 x 64: red runs along x inside a tile, green along y,
  // and blue by tile number. With x % 64 = 63 red is 255 - 255 = 0, and with 0 it is 255.
  std::vector<std::uint8_t> bytes(512 * 512 * 4);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const int tile = (y / 64) * 8 + x / 64;
      std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * 512 + x) * 4];
      p[0] = static_cast<std::uint8_t>(255 - (x % 64) * 255 / 63);
      p[1] = static_cast<std::uint8_t>(255 - (y % 64) * 255 / 63);
      p[2] = static_cast<std::uint8_t>(255 - tile * 255 / 63);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromStraight(512, 512, bytes);
}

class AdjustmentGradingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageAdjustmentsShader::instance().resetForTesting();
    // Waits for the load, since otherwise the first paint could still fall back to the matrix.
    toolkit::testing::await(ImageAdjustmentsShader::instance().preload());
  }
  void TearDown() override {
    // The sink set by a test captures that test's local vector by reference, so it must go before
    // anything logs again.
    toolkit::Logger::setSink({});
    // Drops a failing loader left by a test and loads the real kernel again for the tests that
    // follow.
    ImageAdjustmentsShader::instance().resetForTesting();
    toolkit::testing::await(ImageAdjustmentsShader::instance().preload());
  }
  toolkit::Image source_ = flat(16, 8, 100, 100, 100);
};

TEST_F(AdjustmentGradingTest, KernelDrawsWhatTheSetNeeds) {
  const auto exposed = make({.exposure = 1});
  EXPECT_TRUE(adjustmentsUseShader(*exposed));
  const toolkit::Image out = gradeImageSync(*exposed, {}, {}, source_);
  EXPECT_EQ(out.width(), 16);
  EXPECT_EQ(out.height(), 8);
  EXPECT_GT(firstPixel(out)[0], 120);  // exposure reaches the pixels only through the kernel
  // A set the matrix can draw is drawn through it, loaded kernel or not.
  const auto brighter = make({.brightness = 0.2});
  EXPECT_FALSE(adjustmentsUseShader(*brighter));
  // 100 + 0.2 x 255 = 151 in each channel.
  EXPECT_EQ(firstPixel(gradeImageSync(*brighter, {}, {}, source_)), (std::vector<int>{151, 151, 151, 255}));
  EXPECT_EQ(firstPixel(gradeImageSync(*ImageAdjustments::identity(), {}, {}, source_)),
            (std::vector<int>{100, 100, 100, 255}));
}

TEST_F(AdjustmentGradingTest, LutStrengthFollowsTheImageAtHand) {
  const auto set = make({.lutId = "warm", .lutIntensity = 1});
  // At full strength the inverting LUT turns 100 into 255 - 100 = 155.
  EXPECT_EQ(firstPixel(gradeImageSync(*set, {}, invertingLut(), source_)), (std::vector<int>{155, 155, 155, 255}));
  // Without the LUT image the set grades with strength 0 meanwhile.
  EXPECT_EQ(firstPixel(gradeImageSync(*set, {}, {}, source_)), (std::vector<int>{100, 100, 100, 255}));
}

TEST_F(AdjustmentGradingTest, PaintsStretchedOverTheGivenSize) {
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    paintGradedImage(*make({.invert = 1}), canvas, {}, {}, {32, 32}, flat(4, 4, 10, 20, 30));
  }
  // The output is larger than the painted 32 x 32 area, so (33, 33) shows that nothing is drawn
  // outside it. Inside, full inversion gives 255 - 10 = 245 for red.
  const toolkit::Image out = recorder.endRecording().toImageSync(40, 40);
  const auto bytes = out.straightBytes();
  auto at = [&](int x, int y) { return std::vector<int>(bytes.begin() + (y * 40 + x) * 4, bytes.begin() + (y * 40 + x) * 4 + 4); };
  EXPECT_EQ(at(31, 31), (std::vector<int>{245, 235, 225, 255}));
  EXPECT_EQ(at(33, 33)[3], 0);
}

TEST_F(AdjustmentGradingTest, MatrixStandsInWhileTheKernelIsMissingAndSaysSoOnce) {
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&lines](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  ImageAdjustmentsShader::instance().resetForTesting([]() -> toolkit::FragmentProgram {
    throw toolkit::FragmentProgramError("gone");
  });
  // The loader's exception must not escape the await; the answer is just false.
  EXPECT_FALSE(toolkit::testing::await(ensureAdjustmentShaderReady()));

  const auto grey = make({.saturation = -1, .exposure = 1});
  EXPECT_FALSE(adjustmentsUseShader(*grey));
  const toolkit::Image colour = flat(4, 4, 200, 60, 40);
  const auto once = firstPixel(gradeImageSync(*grey, {}, {}, colour));
  // A second grading of the same set, so that a repeated note would be counted below.
  gradeImageSync(*grey, {}, {}, colour);
  // The matrix path greys (saturation is one of its six fields) but cannot expose.
  EXPECT_LE(std::abs(once[0] - once[1]), 1);
  EXPECT_LE(std::abs(once[1] - once[2]), 1);
  // The grey of (200, 60, 40) is 42.52 + 42.912 + 2.888, about 88. An exposure of 1 on top would
  // push it well beyond that.
  EXPECT_LT(once[0], 110);
  int unavailable = 0;
  for (const auto& line : lines) {
    if (line.find("[adjustments]") != std::string::npos && line.find("kernel is unavailable") != std::string::npos) {
      ++unavailable;
      EXPECT_NE(line.find("gone"), std::string::npos) << line;
    }
  }
  // The need for the kernel was checked three times, once directly and once in each grading, yet
  // only one line may appear.
  EXPECT_EQ(unavailable, 1);
}

}  // namespace adjustment_grading_test
}  // namespace kestrune
