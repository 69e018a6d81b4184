/*
 * Checks the curve reader and the evaluation of the curves it returns. Tags built in memory go
 * through readIccCurve, and the result is compared at chosen points and by byte length. Damaged
 * tags must give none, and the last test samples tables directly, without the reader.
 */
#include "app/services/color/icc/icc_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/services/color/icc/icc_test_profiles_test.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::curvTag;
using testing::IccWriter;
using testing::paraTag;

TEST(IccCurve, EvaluatesEveryCurveKind) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t length;
    std::vector<std::pair<double, double>> points;  // x, f(x)
  };
  // Expected values follow from the tag. Entries 13107 and 52428 are 0.2 and 0.8 of 65535, so the
  // middle is 0.5. For "para 4", x = 0.25 lies below the break at 0.5 and gives 0.5 * 0.25 + 0.25
  // = 0.375, while x = 1 gives 1 + 0.125.
  const Case cases[] = {
      {"curv of no entries: the identity, unclamped", curvTag({}), 12, {{-0.5, -0.5}, {0.3, 0.3}, {1.7, 1.7}}},
      {"gamma 1.0", curvTag({256}), 14, {{0, 0}, {0.25, 0.25}, {1, 1}, {1.5, 1}}},
      {"gamma 0: 1 everywhere", curvTag({0}), 14, {{0, 1}, {0.5, 1}, {-3, 1}}},
      {"gamma 2.0 clamps first", curvTag({512}), 14, {{-0.2, 0}, {0.5, 0.25}, {2, 1}}},
      {"two entries: a straight line", curvTag({13107, 52428}), 16, {{0, 0.2}, {0.5, 0.5}, {1, 0.8}, {-1, 0.2}}},
      {"three entries", curvTag({0, 65535, 0}), 18, {{0.25, 0.5}, {0.5, 1}, {0.75, 0.5}, {1, 0}}},
      {"para 0: a power, 0 for non-positive bases", paraTag(0, {2}), 16, {{0.5, 0.25}, {-0.5, 0}, {0, 0}, {1.5, 2.25}}},
      // Break at -b/a = 0.5, inclusive: pw(0) = 0.
      {"para 1", paraTag(1, {2, 2, -1}), 24, {{0.5, 0}, {0.75, 0.25}, {0.25, 0}, {1, 1}}},
      {"para 2", paraTag(2, {1, 2, -1, 0.25}), 28, {{0.25, 0.25}, {0.5, 0.25}, {0.75, 0.75}}},
      {"para 3", paraTag(3, {1, 1, 0, 0.5, 0.5}), 32, {{0.25, 0.125}, {0.5, 0.5}, {0.8, 0.8}}},
      {"para 4", paraTag(4, {1, 1, 0, 0.5, 0.5, 0.125, 0.25}), 40, {{0.25, 0.375}, {0.5, 0.625}, {1, 1.125}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readIccCurve(c.bytes, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->byteLength, c.length);
    for (const auto& [x, y] : c.points) EXPECT_NEAR(read->curve(x), y, 1e-12) << "x " << x;
  }
}

TEST(IccCurve, ReadsAtAnOffsetAndTheLargestTable) {
  IccWriter w;
  // Eight bytes come before the curve, so positions inside it must be counted from the offset.
  w.sig("junk").u32(0).append(curvTag({0, 65535}));
  const auto read = readIccCurve(w.bytes, 8);
  ASSERT_TRUE(read);
  EXPECT_DOUBLE_EQ(read->curve(0.25), 0.25);

  std::vector<std::uint32_t> ramp(kIccMaxCurveEntries);
  // The ramp falls so that it differs from the identity: a count of 65536 cut to 16 bits would
  // read as 0 entries and give 0 at x = 0.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint32_t>(65535 - i);
  const auto largest = readIccCurve(curvTag(ramp), 0);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->byteLength, 12u + 2 * kIccMaxCurveEntries);
  EXPECT_DOUBLE_EQ(largest->curve(0), 1.0);
  EXPECT_DOUBLE_EQ(largest->curve(1), 0.0);
}

TEST(IccCurve, RefusesDamagedCurves) {
  Bytes tooMany = curvTag({});
  tooMany[8] = 0, tooMany[9] = 1, tooMany[10] = 0, tooMany[11] = 1;  // 65 537 entries
  // The table is really there in full, so only the count limit can refuse this tag.
  tooMany.resize(12 + 2 * 65537, 0);
  Bytes shortTable = curvTag({1, 2, 3});
  shortTable.pop_back();
  Bytes shortParams = paraTag(4, {1, 1, 0, 0.5, 0.5, 0.125, 0.25});
  // Type 4 needs 12 + 7 * 4 = 40 bytes, so the last parameter lacks one byte.
  shortParams.resize(39);
  IccWriter other;
  // Twelve bytes are enough for the header check, which leaves the signature as the reason to
  // refuse.
  other.sig("sf32").u32(0).u32(0);
  const struct {
    const char* what;
    Bytes bytes;
    std::int64_t offset;
  } cases[] = {
      {"negative offset", curvTag({}), -1},
      {"header past the end", curvTag({}), 1},
      {"more than 65 536 entries", tooMany, 0},
      {"table past the end", shortTable, 0},
      {"para type 5", paraTag(5, {1, 1, 1, 1, 1, 1, 1}), 0},
      {"parameters past the end", shortParams, 0},
      {"another type", other.bytes, 0},
      {"offset past the end", curvTag({}), 1000},
  };
  for (const auto& c : cases) EXPECT_FALSE(readIccCurve(c.bytes, c.offset)) << c.what;
}

TEST(SampledCurve, InterpolatesAndHitsTheEnds) {
  const IccCurve one = sampledCurve({0.4});
  EXPECT_EQ(one(0), 0.4);
  EXPECT_EQ(one(0.9), 0.4);
  const std::vector<double> t = {0.1, 0.7, 0.2, 0.9, 0.3};
  const IccCurve curve = sampledCurve(t);
  // Position 4 is the last entry, which has no right neighbour, so the index is held at 3 and the
  // weight becomes 1.
  EXPECT_EQ(curve(1.0), 0.3);  // exactly the last entry
  EXPECT_EQ(curve(0.0), 0.1);
  // 0.375 * 4 = 1.5, halfway between entries 1 and 2.
  EXPECT_NEAR(curve(0.375), (0.7 + 0.2) / 2, 1e-15);
  EXPECT_EQ(curve(-4), 0.1);
  EXPECT_EQ(curve(4), 0.3);
  // NaN is clamped to 0 and so reads the first entry.
  EXPECT_EQ(curve(std::numeric_limits<double>::quiet_NaN()), 0.1);
}

}  // namespace
}  // namespace kestrune
