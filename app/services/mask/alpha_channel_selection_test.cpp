/*
 * Checks the text of the stroke key and runs the upright test over a table of placements, each as
 * a named case of its own.
 */
#include "app/services/mask/alpha_channel_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrune {
namespace {

using toolkit::Matrix4;

TEST(ChannelStrokeKeyTest, PrefixesTheChannelId) {
  EXPECT_EQ(channelStrokeKey("ch_1"), "__channel__ch_1");
  EXPECT_EQ(channelStrokeKey(""), "__channel__");
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores.
struct UprightCase {
  const char* name;
  Matrix4 placement;
  bool upright;
};

// Changes one entry of its own copy, to reach values that the matrix builders do not give exactly.
Matrix4 withEntry(Matrix4 m, int index, double value) {
  m.m[index] = value;
  return m;
}

class UprightPlacementTest : public ::testing::TestWithParam<UprightCase> {};

TEST_P(UprightPlacementTest, Classifies) { EXPECT_EQ(isUprightPlacement(GetParam().placement), GetParam().upright); }

const double nan = std::numeric_limits<double>::quiet_NaN();

// The limits are strict: a skew of 9e-7 passes while exactly 1e-6 fails, for skew and scale alike.
// A rotation by 0.0001 has a sine of about 1e-4, a hundred times the limit. Entry 3 is not read,
// so 0.25 there changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Placements, UprightPlacementTest,
    ::testing::Values(
        UprightCase{"identity", Matrix4::identity(), true},
        UprightCase{"scaledAndMoved",
                    Matrix4::translationValues(40, -12) * Matrix4::diagonal3Values(0.5, 3), true},
        UprightCase{"mirroredHorizontally", Matrix4::diagonal3Values(-1, 1), false},
        UprightCase{"mirroredVertically", Matrix4::diagonal3Values(1, -1), false},
        UprightCase{"tinyRotation", Matrix4::rotationZ(0.0001), false},
        UprightCase{"skewJustBelowTheLimit", withEntry(Matrix4::identity(), 4, 9e-7), true},
        UprightCase{"skewAtTheLimit", withEntry(Matrix4::identity(), 1, 1e-6), false},
        UprightCase{"scaleAtTheLimit", withEntry(Matrix4::identity(), 0, 1e-6), false},
        UprightCase{"zeroScale", Matrix4::diagonal3Values(0, 1), false},
        UprightCase{"nanScale", withEntry(Matrix4::identity(), 5, nan), false},
        UprightCase{"nanSkew", withEntry(Matrix4::identity(), 1, nan), false},
        UprightCase{"perspectiveEntriesIgnored", withEntry(Matrix4::identity(), 3, 0.25), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
