/*
 * Pins the studio's swatch table by group order, group sizes and a few sampled entries. Samples
 * are taken by position within a category, so reordering presets breaks these tests even when no
 * colour changes.
 */
#include "app/services/platform/studio_background_presets.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(StudioBackgroundPresetsTest, GroupsInOrderWithTheirSizes) {
  const auto groups = StudioBackgroundPresets::grouped();
  // The loop below indexes `groups` by position, so a wrong count has to stop the test here.
  ASSERT_EQ(groups.size(), 7u);
  const std::vector<std::pair<std::string, size_t>> want = {{"Vibrant", 19}, {"Pastel", 9}, {"Dark", 9}, {"Duotone", 6},
                                                            {"Radial", 7},   {"Sweep", 4},  {"Flat", 8}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(groups[i].first, want[i].first);
    EXPECT_EQ(groups[i].second.size(), want[i].second) << want[i].first;
  }
  // 19 + 9 + 9 + 6 + 7 + 4 + 8 = 62, so a preset whose category is left out of the groups shows up
  // as a mismatch.
  EXPECT_EQ(StudioBackgroundPresets::presets().size(), 62u);
  EXPECT_TRUE(StudioBackgroundPresets::byCategory("Neon").empty());
}

TEST(StudioBackgroundPresetsTest, FillsAsListed) {
  const auto vibrant = StudioBackgroundPresets::byCategory("Vibrant");
  // The cast gives null when the entry holds another kind of fill, hence the ASSERT before the
  // first dereference.
  const auto* sunset = dynamic_cast<const GradientFill*>(vibrant[2].fill.get());
  ASSERT_TRUE(sunset);
  EXPECT_EQ(vibrant[2].name, "Sunset");
  EXPECT_EQ(sunset->type, GradientType::linear);
  EXPECT_EQ(sunset->angle, 1.5707963267948966);
  ASSERT_EQ(sunset->stops.size(), 3u);
  EXPECT_EQ(sunset->stops[1], (GradientStop{Color::fromArgb(0xFFFFA07A), 0.5}));
  EXPECT_EQ(sunset->center, (FillPoint{0.5, 0.5}));
  EXPECT_EQ(sunset->radius, 0.5);
  const auto* citrus = dynamic_cast<const GradientFill*>(vibrant[13].fill.get());
  ASSERT_TRUE(citrus);
  EXPECT_EQ(citrus->angle, 0.7853981633974483);
  const auto sweep = StudioBackgroundPresets::byCategory("Sweep");
  EXPECT_EQ(dynamic_cast<const GradientFill*>(sweep[0].fill.get())->stops.size(), 7u);
  const auto flat = StudioBackgroundPresets::byCategory("Flat");
  const auto* ink = dynamic_cast<const SolidFill*>(flat.back().fill.get());
  ASSERT_TRUE(ink);
  EXPECT_EQ(flat.back().name, "Ink");
  EXPECT_EQ(ink->color, Color::fromArgb(0xFF0B0B10));
}

}  // namespace
}  // namespace kestrune
