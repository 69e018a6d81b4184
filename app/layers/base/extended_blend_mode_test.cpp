/*
 * Walks the full mode list to check that names read back to their mode and that numbers, labels
 * and groups hold together. Fixed examples at both ends of the enum pin the numbering, which a
 * loop alone would not notice shifting.
 */
#include "app/layers/base/extended_blend_mode.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrune {
namespace {

TEST(ExtendedBlendMode, NamesReadBackAndOnlyExactNamesAreFound) {
  for (ExtendedBlendMode mode : extendedBlendModes()) {
    EXPECT_EQ(extendedBlendModeFromName(extendedBlendModeName(mode)), mode);
  }
  EXPECT_EQ(extendedBlendModeFromName("vividLight"), ExtendedBlendMode::vividLight);
  EXPECT_EQ(extendedBlendModeFromName("dissolve"), ExtendedBlendMode::dissolve);
  EXPECT_EQ(toString(ExtendedBlendMode::hardMix), "ExtendedBlendMode.hardMix");
  // A canvas mode is not an extended one; names are case-sensitive.
  for (const char* name : {"multiply", "VividLight", "", "linearburn", "linearBurn "}) {
    // Near misses must fail too: one differs only in case and one only by a trailing space.
    EXPECT_FALSE(extendedBlendModeFromName(name)) << name;
  }
}

TEST(ExtendedBlendMode, EachModeHasItsOwnProgramNumberAndALabel) {
  std::set<int> numbers;
  for (ExtendedBlendMode mode : extendedBlendModes()) {
    const int n = extendedBlendShaderNumber(mode);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 10);
    EXPECT_NE(n, kNoExtendedBlendShaderNumber);
    numbers.insert(n);
    EXPECT_STRNE(extendedBlendModeLabel(mode), "") << extendedBlendModeName(mode);
  }
  // A set drops repeats, so eleven entries within 0 to 10 mean that each number is used exactly
  // once.
  EXPECT_EQ(numbers.size(), 11u);
  EXPECT_EQ(extendedBlendShaderNumber(ExtendedBlendMode::linearBurn), 0);
  EXPECT_EQ(extendedBlendShaderNumber(ExtendedBlendMode::dissolve), 10);
  EXPECT_EQ(extendedBlendGroupOf(ExtendedBlendMode::linearBurn), ExtendedBlendGroup::darken);
  EXPECT_EQ(extendedBlendGroupOf(ExtendedBlendMode::lighterColor), ExtendedBlendGroup::lighten);
}

}  // namespace
}  // namespace kestrune
