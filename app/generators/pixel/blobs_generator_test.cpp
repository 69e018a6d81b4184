/*
 * Checks blobs by running whole small pictures and comparing their bytes. Most cases set an
 * out-of-range parameter against the bound it should draw as. One case replays the random sequence
 * to find where a blob must lie.
 */
#include "app/generators/pixel/blobs_generator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/random/seeded_random.h"
#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

using gentest::allPixelsAre;
using gentest::Pixel;
using gentest::pixelAt;
using gentest::runParams;

// The background is given with alpha 0, yet the pixels must come out with alpha 255.
TEST(BlobsGeneratorTest, NoColoursGiveThePlainOpaqueBackground) {
  const BlobsParams p = BlobsParams{}.copyWith({.colors = std::vector<std::int64_t>{}, .bgColor = 0x00112233});
  EXPECT_TRUE(allPixelsAre(runParams(p, 12, 9, 4), Pixel{0x11, 0x22, 0x33, 255}));
}

// The pair 2 and 3 must differ, which shows that the equal pairs come from the clamp and not from
// a count that is ignored.
TEST(BlobsGeneratorTest, CountsAreHeldToTwoToTwelveAndSeedZeroIsSeedOne) {
  const BlobsParams p{};
  EXPECT_EQ(runParams(p.copyWith({.count = 1}), 40, 30, 3), runParams(p.copyWith({.count = 2}), 40, 30, 3));
  EXPECT_EQ(runParams(p.copyWith({.count = 20}), 40, 30, 3), runParams(p.copyWith({.count = 12}), 40, 30, 3));
  EXPECT_NE(runParams(p.copyWith({.count = 3}), 40, 30, 3), runParams(p.copyWith({.count = 2}), 40, 30, 3));
  EXPECT_EQ(runParams(p, 40, 30, 0), runParams(p, 40, 30, 1));
  EXPECT_NE(runParams(p, 40, 30, 2), runParams(p, 40, 30, 1));
  for (std::size_t o = 3; o < 40 * 30 * 4; o += 4) ASSERT_EQ(runParams(p, 40, 30, 5)[o], 255);
}

TEST(BlobsGeneratorTest, TheFirstBlobIsCentredOnItsFirstTwoDraws) {
  // Two red blobs with no soft edge: the first one's centre is pure red whatever the second does.
  const BlobsParams p =
      BlobsParams{}.copyWith({.colors = std::vector<std::int64_t>{0xFFFF0000}, .count = 2, .softness = 0.0});
  // The picture is run with seed 0, which draws as seed 1.
  SeededRandom random(1);
  const double u1 = random.nextDouble(), u2 = random.nextDouble();
  const auto bytes = runParams(p, 64, 48, 0);
  // S is 0.45 * 64 = 28.8, so the core is at least 20.16 pixels wide from its centre and the
  // rounded pixel lies well inside it. The remainder keeps an index that rounds up to the side
  // within the picture.
  EXPECT_EQ(pixelAt(bytes, 64, static_cast<int>(std::round(u1 * 64)) % 64, static_cast<int>(std::round(u2 * 48)) % 48),
            (Pixel{255, 0, 0, 255}));
}

TEST(BlobsGeneratorTest, SizesAndSoftnessThatAreNotNumbersDrawAtTheirUpperBound) {
  const BlobsParams p{};
  EXPECT_EQ(runParams(p.copyWith({.size = std::nan("")}), 32, 32, 6), runParams(p.copyWith({.size = 1.0}), 32, 32, 6));
  EXPECT_EQ(runParams(p.copyWith({.softness = std::nan("")}), 32, 32, 6),
            runParams(p.copyWith({.softness = 1.0}), 32, 32, 6));
  EXPECT_EQ(runParams(p.copyWith({.size = 0.0}), 32, 32, 6), runParams(p.copyWith({.size = 0.05}), 32, 32, 6));
  // Colours appear as decimal ARGB: 0xFFFF6CAB is 4294929579.
  EXPECT_EQ(BlobsParams{}.signature(),
            "blobs|colors=4294929579,4285753087,4289265528,4278241791|bgColor=4279308826|count=5|size=0.45|"
            "softness=0.85");
}

}  // namespace
}  // namespace kestrune
