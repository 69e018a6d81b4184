/*
 * Draws particle styles from fixed seeds and checks the raw RGBA bytes, and asks particleCount
 * directly for the number of particles. Most checks compare two runs that should give identical
 * bytes, so they hold a rule such as a range limit without fixing what the picture looks like. The
 * rest read the alpha bytes to tell hard edges from soft ones, or compare the text form of the
 * parameters with literals. Each test builds its parameters from the defaults through copyWith, so
 * a changed default can alter what a test draws.
 */
#include "app/generators/pixel/particles_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::runParams;

TEST(ParticlesGeneratorTest, CountsRunFromTheFewestToTheMostByDensity) {
  struct Case {
    ParticleStyle style;
    int fewest, most;
  };
  // Each row holds the count at density 0 and at density 1; densities outside 0..1 must give the
  // nearer end.
  for (const Case& c : {Case{ParticleStyle::bokeh, 6, 46}, Case{ParticleStyle::sparkles, 12, 220},
                        Case{ParticleStyle::confetti, 12, 180}, Case{ParticleStyle::snow, 40, 420}}) {
    EXPECT_EQ(particleCount(c.style, 0), c.fewest);
    EXPECT_EQ(particleCount(c.style, -3), c.fewest);
    EXPECT_EQ(particleCount(c.style, 1), c.most);
    EXPECT_EQ(particleCount(c.style, 9), c.most);
    EXPECT_EQ(particleCount(c.style, std::nan("")), c.most) << "a density that is not a number counts as the most";
  }
  // Halfway between the ends: 6 + 0.5 * (46 - 6) = 26 for bokeh, and 12 + 0.5 * (220 - 12) = 116
  // for sparkles.
  EXPECT_EQ(particleCount(ParticleStyle::bokeh, 0.5), 26);
  EXPECT_EQ(particleCount(ParticleStyle::sparkles, 0.5), 116);
}

TEST(ParticlesGeneratorTest, AnEmptyPaletteIsTransparentBeforeTheStyleIsLookedAt) {
  const ParticlesParams empty = ParticlesParams{}.copyWith({.colors = std::vector<std::int64_t>{}});
  EXPECT_EQ(runParams(empty, 9, 7, 3), std::vector<std::uint8_t>(9 * 7 * 4, 0));
  // Style 9 is out of range, yet it must not throw here, because the empty palette ends the run
  // first. The two throwing cases below keep the default palette, so their style is reached.
  EXPECT_EQ(runParams(empty.copyWith({.style = 9}), 9, 7, 3), std::vector<std::uint8_t>(9 * 7 * 4, 0));
  EXPECT_THROW(runParams(ParticlesParams{}.copyWith({.style = 4}), 9, 7, 3), std::out_of_range);
  EXPECT_THROW(runParams(ParticlesParams{}.copyWith({.style = -1}), 9, 7, 3), std::out_of_range);
}

TEST(ParticlesGeneratorTest, EveryStyleIsDrawnFromItsSeedAloneAndSeedZeroIsSeedOne) {
  for (const std::int64_t style : {0, 1, 2, 3}) {
    const ParticlesParams p = ParticlesParams{}.copyWith({.style = style});
    const auto bytes = runParams(p, 48, 32, 11);
    EXPECT_EQ(runParams(p, 48, 32, 11), bytes) << style;
    EXPECT_NE(runParams(p, 48, 32, 12), bytes) << style;
    EXPECT_EQ(runParams(p, 48, 32, 0), runParams(p, 48, 32, 1)) << style;
    bool drawn = false;
    for (std::size_t o = 0; o < bytes.size(); o += 4) {
      // A premultiplied channel can't exceed its alpha. Red stands for the three channels here.
      ASSERT_LE(bytes[o], bytes[o + 3]) << "premultiplied";
      drawn = drawn || bytes[o + 3] > 0;
    }
    // Without this, a style that painted nothing would pass the comparisons of equal bytes.
    EXPECT_TRUE(drawn) << style;
  }
}

TEST(ParticlesGeneratorTest, SizesAreHeldToTheirRangeAndAPaletteAlphaIsNotUsed) {
  const ParticlesParams smallest = ParticlesParams{}.copyWith({.size = 0.002});
  // Sizes of 0 and below must draw as 0.002, and sizes above 0.4 as 0.4. Equal bytes show that the
  // limit is applied before the size affects anything drawn.
  EXPECT_EQ(runParams(ParticlesParams{}.copyWith({.size = 0.0}), 40, 40, 4), runParams(smallest, 40, 40, 4));
  EXPECT_EQ(runParams(ParticlesParams{}.copyWith({.size = -2.0}), 40, 40, 4), runParams(smallest, 40, 40, 4));
  EXPECT_EQ(runParams(ParticlesParams{}.copyWith({.size = 5.0}), 40, 40, 4),
            runParams(ParticlesParams{}.copyWith({.size = 0.4}), 40, 40, 4));
  // Only red, green and blue of a palette colour count: an alpha of 0 changes nothing.
  const ParticlesParams opaque = ParticlesParams{}.copyWith({.colors = std::vector<std::int64_t>{0xFF3366CC}});
  const ParticlesParams clear = ParticlesParams{}.copyWith({.colors = std::vector<std::int64_t>{0x003366CC}});
  EXPECT_EQ(runParams(clear, 40, 40, 4), runParams(opaque, 40, 40, 4));
  // With opacity 0 the particles leave no trace, so the buffer stays fully transparent.
  EXPECT_EQ(runParams(opaque.copyWith({.opacity = 0.0}), 40, 40, 4), std::vector<std::uint8_t>(40 * 40 * 4, 0));
}

TEST(ParticlesGeneratorTest, ConfettiHasHardEdgesAndSoftDiscsFadeFurther) {
  // A confetti piece covers a pixel fully or not at all, at an alpha of at least 0.85.
  const auto confetti = runParams(ParticlesParams{}.copyWith({.style = 2, .opacity = 1.0}), 64, 64, 21);
  int covered = 0;
  // Starting at 3 and stepping by 4 visits just the alpha bytes.
  for (std::size_t o = 3; o < confetti.size(); o += 4) {
    if (confetti[o] == 0) continue;
    ++covered;
    // 0.85 * 255 is 216.75, which rounds to 217. A blended edge pixel would fall between 0 and
    // that.
    ASSERT_GE(confetti[o], 217) << "byte " << o;
  }
  EXPECT_GT(covered, 0);
  // Softness 0 keeps a disc flat to 85 % of its radius; softness 1 fades it from the centre.
  auto coverage = [](double softness) {
    // Style and seed are the same for both calls, so the two sums differ through softness alone.
    const auto bytes = runParams(ParticlesParams{}.copyWith({.style = 3, .softness = softness}), 64, 64, 21);
    double sum = 0;
    for (std::size_t o = 3; o < bytes.size(); o += 4) sum += bytes[o];
    return sum;
  };
  EXPECT_GT(coverage(0.0), 1.5 * coverage(1.0));
}

TEST(ParticlesGeneratorTest, SchemaSignature) {
  EXPECT_EQ(ParticlesParams{}.signature(),
            "particles|style=0|colors=4294967295,4294961576,4289255679|density=0.5|size=0.05|sizeVariance=0.5|"
            "opacity=0.8|softness=0.8");
  // The JSON form leaves out fields that equal their defaults and writes the style by name, while
  // the signature above lists defaults too and writes the style as its index.
  EXPECT_EQ(ParticlesParams{}.copyWith({.style = 3}).toJson().dump(), R"({"style":"snow"})");
}

}  // namespace
}  // namespace kestrune
