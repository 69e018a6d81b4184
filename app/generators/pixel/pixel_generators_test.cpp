// What every pixel generator shares: the registry's rows, determinism, the use of the seed,
// empty sizes and the same bytes on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "app/generators/generator_registry.h"
#include "app/generators/pixel/generator_test_support.h"
#include "app/generators/pixel/light_rays_generator.h"

namespace kestrune {
namespace {

using gentest::BandThreads;

// Takes the parameters from the kind's registry entry, so a test that builds its context here runs
// the kind with its registered defaults.
GenContext contextOf(GeneratorKind kind, int w, int h, std::int64_t seed) {
  return GenContext{w, h, seed, GeneratorRegistry::meta(kind).defaultParams};
}

TEST(PixelGenerators, TheRegistryListsEveryKindInItsOrder) {
  std::string tokens, titles;
  // Each entry adds its text and one space, which is why both expected strings end in a space. A
  // reordered, added or renamed entry changes them.
  for (const GeneratorMeta& m : GeneratorRegistry::entries()) {
    tokens += m.schema().token() + " ";
    titles += m.menuLabel + " ";
    // The token must lead back to the entry's own kind; if two kinds shared a token, the lookup
    // would fail for one of them.
    EXPECT_EQ(GeneratorRegistry::kindForToken(m.schema().token()), m.kind);
  }
  EXPECT_EQ(tokens,
            "clouds fibers noise gradient meshGradient blobs paletteBlocks particles pattern pixelDissolve dotField "
            "ripples lightRays lensFlare ");
  EXPECT_EQ(titles,
            "Clouds\u2026 Fibers\u2026 Noise\u2026 Gradient\u2026 Mesh Gradient\u2026 Blobs\u2026 Color Blocks\u2026 "
            "Particles\u2026 Pattern\u2026 Pixel Dissolve\u2026 Dot Field\u2026 Ripples\u2026 Light Rays\u2026 "
            "Lens Flare\u2026 ");
}

struct SeedUse {
  GeneratorKind kind;
  bool usesSeed;
};

// The table names the kinds by hand instead of walking the registry, since whether a kind uses the
// seed is the expectation under test.
TEST(PixelGenerators, TheSameContextGivesTheSameBytesAndOnlySeededKindsFollowTheSeed) {
  for (const SeedUse& c : {SeedUse{GeneratorKind::clouds, true}, SeedUse{GeneratorKind::fibers, true},
                           SeedUse{GeneratorKind::noise, true}, SeedUse{GeneratorKind::gradient, false},
                           SeedUse{GeneratorKind::meshGradient, false}, SeedUse{GeneratorKind::blobs, true},
                           SeedUse{GeneratorKind::paletteBlocks, true}, SeedUse{GeneratorKind::particles, true},
                           SeedUse{GeneratorKind::pattern, false}, SeedUse{GeneratorKind::pixelDissolve, true},
                           SeedUse{GeneratorKind::dotField, false}, SeedUse{GeneratorKind::ripples, false},
                           SeedUse{GeneratorKind::lightRays, true}, SeedUse{GeneratorKind::lensFlare, false}}) {
    const std::string name = generatorKindName(c.kind);
    const auto bytes = runGenerator(contextOf(c.kind, 48, 40, 3));
    ASSERT_EQ(bytes.size(), 48u * 40 * 4) << name;
    EXPECT_EQ(runGenerator(contextOf(c.kind, 48, 40, 3)), bytes) << name;
    // Compares the difference with the flag, so it checks both ways: a seeded kind must change
    // between seeds 3 and 5, and an unseeded one must not.
    EXPECT_EQ(runGenerator(contextOf(c.kind, 48, 40, 5)) != bytes, c.usesSeed) << name;
    for (std::size_t o = 0; o < bytes.size(); o += 4) {
      // In premultiplied pixels a colour channel cannot exceed its alpha: with alpha 128, red may
      // reach 128 but not 129.
      for (int channel = 0; channel < 3; ++channel) ASSERT_LE(bytes[o + channel], bytes[o + 3]) << name << " premultiplied";
    }
    EXPECT_EQ(runGenerator(contextOf(c.kind, 1, 1, 0)).size(), 4u) << name;
  }
}

TEST(PixelGenerators, EmptySidesGiveNoBytesWhereTheKindAllowsThem) {
  // Kinds that return an empty buffer for a zero side. A kind absent from this set is expected to
  // throw, so a new registry entry falls under that rule until it is listed here.
  const std::set<GeneratorKind> empties = {GeneratorKind::clouds,       GeneratorKind::fibers, GeneratorKind::lightRays,
                                           GeneratorKind::meshGradient, GeneratorKind::blobs,  GeneratorKind::lensFlare};
  for (const GeneratorMeta& m : GeneratorRegistry::entries()) {
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
      if (empties.contains(m.kind)) {
        EXPECT_TRUE(runGenerator(contextOf(m.kind, w, h, 1)).empty()) << m.title;
      } else {
        EXPECT_THROW(runGenerator(contextOf(m.kind, w, h, 1)), std::invalid_argument) << m.title;
      }
    }
    // A negative width is refused by every registered kind, including those that accept a zero
    // side.
    EXPECT_THROW(runGenerator(contextOf(m.kind, -1, 5, 1)), std::invalid_argument) << m.title;
  }
}

TEST(PixelGenerators, BandedKindsGiveTheSameBytesOnOneAndEightThreads) {
  for (const GeneratorKind kind : {GeneratorKind::clouds, GeneratorKind::fibers, GeneratorKind::lightRays,
                                   GeneratorKind::meshGradient, GeneratorKind::pattern, GeneratorKind::ripples,
                                   GeneratorKind::lensFlare}) {
    std::vector<std::uint8_t> one, eight;
    {
      // Each run has its own block, so the first BandThreads object is destroyed before the second
      // is created.
      BandThreads threads(1);
      one = runGenerator(contextOf(kind, 256, 96, 7));
    }
    {
      BandThreads threads(8);
      eight = runGenerator(contextOf(kind, 256, 96, 7));
    }
    EXPECT_EQ(one, eight) << generatorKindName(kind);
  }
}

TEST(PixelGenerators, AFailureInABandOnAnotherThreadReachesTheCaller) {
  BandThreads threads(8);
  // A source that is not a number fails every band, most of them on pool threads.
  const auto rays = std::make_shared<const LightRaysParams>(LightRaysParams{}.copyWith({.sourceY = std::nan("")}));
  // The exception has to arrive in the calling thread with its type kept; one that escaped a plain
  // std::thread function would end the process instead.
  EXPECT_THROW(runGenerator(GenContext{256, 96, 1, rays}), std::domain_error);
}

}  // namespace
}  // namespace kestrune
