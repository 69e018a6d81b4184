/*
 * Checks the noise bytes through runGenerator: fixed outputs for a few seeds, opacity and
 * repeatability in all four modes, clipping at extreme amounts, and the order in which samples are
 * spent. Two helpers carry the cases: one runs the generator on a copy of the params, the other
 * reduces the bytes to red, green and blue triples.
 */
#include "app/generators/pixel/noise_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "app/generators/run_generator.h"

namespace kestrune {
namespace {

std::vector<std::uint8_t> run(const NoiseParams& p, int w, int h, std::int64_t seed) {
  return runGenerator(GenContext{w, h, seed, std::make_shared<const NoiseParams>(p)});
}

std::vector<std::array<int, 3>> colours(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::array<int, 3>> out;
  // Four bytes a pixel; the alpha byte is left out, so these comparisons say nothing about
  // opacity.
  for (std::size_t o = 0; o < bytes.size(); o += 4) out.push_back({bytes[o], bytes[o + 1], bytes[o + 2]});
  return out;
}

// Drawn from the seeded generator's fixed sequence: a change here re-draws every stored noise.
TEST(NoiseGeneratorTest, TheBytesOfAFewSeedsAreFixed) {
  using C = std::vector<std::array<int, 3>>;
  EXPECT_EQ(colours(run(NoiseParams{}, 6, 1, 1)),
            (C{{52, 52, 52}, {5, 5, 5}, {19, 19, 19}, {0, 0, 0}, {50, 50, 50}, {0, 0, 0}}));
  EXPECT_EQ(colours(run(NoiseParams{}.copyWith({.amount = 1.0, .gaussian = true}), 4, 2, 42)),
            (C{{0, 0, 0}, {66, 66, 66}, {1, 1, 1}, {41, 41, 41}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {50, 50, 50}}));
  EXPECT_EQ(colours(run(NoiseParams{}.copyWith({.amount = 1.0, .monochrome = false, .gaussian = true}), 3, 1, 7)),
            (C{{0, 50, 8}, {159, 66, 0}, {22, 0, 0}}));
}

TEST(NoiseGeneratorTest, EveryPixelIsOpaqueAndTheSameSeedGivesTheSameBytes) {
  for (const bool gaussian : {false, true}) {
    for (const bool monochrome : {false, true}) {
      const NoiseParams p = NoiseParams{}.copyWith({.monochrome = monochrome, .gaussian = gaussian});
      const auto bytes = run(p, 13, 7, 99);
      ASSERT_EQ(bytes.size(), 13u * 7 * 4);
      // Starts at offset 3, the alpha byte of the first pixel, and steps a whole pixel at a time.
      for (std::size_t o = 3; o < bytes.size(); o += 4) ASSERT_EQ(bytes[o], 255);
      EXPECT_EQ(run(p, 13, 7, 99), bytes);
      EXPECT_NE(run(p, 13, 7, 98), bytes);
      EXPECT_EQ(run(p, 13, 7, 0), run(p, 13, 7, 1)) << "0 stands for seed 1";
    }
  }
}

TEST(NoiseGeneratorTest, NoAmountIsOpaqueBlackAndAHugeAmountClipsToTheEnds) {
  // Colour bytes must be 0 and alpha 255, so no other value may occur; the next loop pins the
  // colours themselves.
  for (const std::uint8_t b : run(NoiseParams{}.copyWith({.amount = 0}), 8, 8, 5)) EXPECT_TRUE(b == 0 || b == 255);
  for (const auto& c : colours(run(NoiseParams{}.copyWith({.amount = 0}), 8, 8, 5)))
    EXPECT_EQ(c, (std::array<int, 3>{0, 0, 0}));
  // At this amount the scale is 2.55e8, so a sample would have to be within about a millionth of 0
  // to land between the two ends.
  for (const auto& c : colours(run(NoiseParams{}.copyWith({.amount = 1e6}), 8, 8, 5))) {
    EXPECT_TRUE(c[0] == 0 || c[0] == 255) << c[0];
  }
}

TEST(NoiseGeneratorTest, MonochromeGreysAndColouredNoiseDrawsThreeSamplesAPixel) {
  for (const bool gaussian : {false, true}) {
    const auto mono = colours(run(NoiseParams{}.copyWith({.gaussian = gaussian}), 20, 20, 3));
    for (const auto& c : mono) ASSERT_TRUE(c[0] == c[1] && c[1] == c[2]);
    const auto colour = colours(run(NoiseParams{}.copyWith({.monochrome = false, .gaussian = gaussian}), 20, 20, 3));
    // Both runs use the same seed and so read the same samples. Grey pixel i shows sample i, which
    // makes the grey image a key to the coloured one: pixel 0 takes samples 0, 1 and 2, and pixel
    // 1 starts at sample 3. This holds for Gaussian noise too, as both modes spend two draws a
    // sample.
    EXPECT_EQ(colour[0][0], mono[0][0]);
    EXPECT_EQ(colour[0][1], mono[1][0]) << "green takes the second sample";
    EXPECT_EQ(colour[1][0], mono[3][0]) << "the second pixel starts at the fourth sample";
  }
}

TEST(NoiseGeneratorTest, SchemaSignatureIsTheDefaultOne) {
  EXPECT_EQ(NoiseParams{}.signature(), "noise|amount=0.5|monochrome=true|gaussian=false");
  // Params equal to the defaults are expected to serialise to an empty object.
  EXPECT_EQ(NoiseParams{}.toJson(), ParamsJson::object());
}

}  // namespace
}  // namespace kestrune
