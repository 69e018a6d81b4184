#include "app/generators/corner_art/arts/tree_art.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/generators/corner_art/arts/corner_art_kinds_test.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

constexpr std::uint32_t kBark = 0xFF6B4A2B, kLeaf = 0xFF3FA34D, kLight = 0xFFB6E37A;

ArtStyle treeStyle(double opacity = 1.0) { return styleOf({kBark, kLeaf, kLight}, opacity); }

TEST(TreeArtTest, SchemaCopiesAndDefaults) {
  const TreeArt tree;
  EXPECT_EQ(tree.anchor, ArtAnchor::center);
  EXPECT_EQ(tree.toJson(), ParamsJson::object());
  const TreeArt changed = tree.copyWith({.shape = TreeShape::weeping, .levels = 3, .lean = -0.4});
  EXPECT_EQ(changed.toJson().dump(), R"({"shape":"weeping","levels":3,"lean":-0.4})");
  const auto read = TreeArt::typeSchema().fromJson(changed.toJson());
  EXPECT_EQ(dynamic_cast<const TreeArt&>(*read), changed);
  EXPECT_NE(changed.signature(), tree.signature());
  EXPECT_EQ(tree.copyWith({}), tree);
}

TEST(TreeArtTest, LevelsAreClampedAndTheLastTwoLevelsCarryTheTwigs) {
  const ArtStyle style = treeStyle();
  const auto bytes = [&](std::int64_t levels) {
    TreeArt tree;
    tree.levels = levels;
    return paintArt(tree, 96, 64, style, 4).premultipliedBytes();
  };
  EXPECT_EQ(bytes(1), bytes(2));
  EXPECT_EQ(bytes(12), bytes(8));
  EXPECT_NE(bytes(3), bytes(2));
  // Levels 2: the trunk and its two or three children all carry twigs; leafAmount 1 puts 11
  // leaves on each, 0.01 puts 2 (one path and one end cap per branch).
  for (const auto& [amount, perTwig] : {std::pair{1.0, 11L}, std::pair{0.01, 2L}, std::pair{0.7, 8L}}) {
    for (const std::int64_t seed : {1, 2, 3, 4, 5}) {
      TreeArt tree;
      tree.levels = 2;
      tree.leafAmount = amount;
      const auto calls = recordedCalls(tree, {96, 64}, style, seed);
      const long branches = countOf(calls, "drawPath");
      EXPECT_TRUE(branches == 3 || branches == 4) << branches;
      EXPECT_EQ(countOf(calls, "drawOval"), perTwig * branches) << amount;
      EXPECT_EQ(countOf(calls, "drawCircle"), branches) << "end caps only, without an accent";
    }
  }
}

TEST(TreeArtTest, BareTreesAndNoLeavesDrawBranchesOnly) {
  ArtStyle style = treeStyle();
  style.accentLine = toolkit::Color(0xFFFFFFFF);
  TreeArt bare;
  bare.shape = TreeShape::bare;
  TreeArt leafless;
  leafless.leafAmount = 0;
  for (const TreeArt& tree : {bare, leafless}) {
    const auto calls = recordedCalls(tree, {96, 64}, style, 7);
    EXPECT_EQ(countOf(calls, "drawOval"), 0);
    EXPECT_EQ(countOf(calls, "drawCircle"), countOf(calls, "drawPath")) << "no accent dots";
    EXPECT_GT(countOf(calls, "drawPath"), 10);
  }
  // With leaves, the accent puts a dot on every twig.
  const auto leafy = recordedCalls(TreeArt{}, {96, 64}, style, 7);
  EXPECT_GT(countOf(leafy, "drawCircle"), countOf(leafy, "drawPath"));
}

TEST(TreeArtTest, TheTreeStandsOnTheBaseAndFitsItsBox) {
  // A bare tree on 200 x 200: the base at y = 196, half a height of 0.5 above it at most, and
  // within 0.48 x 200 of the middle on each side (the branch widths may reach a little further).
  TreeArt tree;
  tree.shape = TreeShape::bare;
  tree.height = 0.5;
  tree.spread = 1.0;
  const toolkit::Image image = paintArt(tree, 200, 200, styleOf({0xFFFFFFFF}), 9);
  EXPECT_GT(pixelAt(image, 100, 193)[3], 200) << "the trunk at the middle of the base";
  int top = 200, bottom = -1, left = 200, right = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (pixelAt(image, x, y)[3] > 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_EQ(bottom, 195) << "nothing below the base";
  EXPECT_GE(top, 196 - 100 - 4);
  EXPECT_GE(left, 100 - 96 - 4);
  EXPECT_LE(right, 100 + 96 + 4);
  // The fit is tight in one of the two directions.
  EXPECT_TRUE(top <= 196 - 100 + 6 || left <= 100 - 96 + 6 || right >= 100 + 96 - 6);
}

TEST(TreeArtTest, ShapesGrowTheirOwnSkeletons) {
  const ArtStyle style = treeStyle();
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const auto& choice : treeShapeChoices()) {
    TreeArt tree;
    tree.shape = choice.value;
    pictures.push_back(paintArt(tree, 96, 64, style, 3).premultipliedBytes());
    EXPECT_FALSE(isBlank(paintArt(tree, 96, 64, style, 3))) << choice.name;
  }
  for (std::size_t i = 0; i < pictures.size(); ++i)
    for (std::size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  // A conifer: one trunk and two branches on each of 2L + 2 tiers.
  TreeArt conifer;
  conifer.shape = TreeShape::conical;
  conifer.levels = 3;
  EXPECT_EQ(countOf(recordedCalls(conifer, {96, 64}, style, 3), "drawPath"), 1 + 2 * 8);
}

TEST(TreeArtTest, OneColourPaintsEverythingAlike) {
  // Branches and leaves in the one colour at the same opacity: every pixel drawn has that colour.
  const toolkit::Image image = paintArt(TreeArt{}, 96, 64, styleOf({0xFF336699}, 0.6), 2);
  int opaque = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const auto p = pixelAt(image, x, y);
      if (p[3] == 0) continue;
      // Premultiplied: the colour channels stay in the colour's proportions.
      EXPECT_NEAR(p[0], 0x33 * p[3] / 255.0, 4);
      EXPECT_NEAR(p[1], 0x66 * p[3] / 255.0, 4);
      EXPECT_NEAR(p[2], 0x99 * p[3] / 255.0, 4);
      opaque += p[3] >= 150;
    }
  EXPECT_GT(opaque, 0);
  EXPECT_LE(pixelAt(image, 48, 62)[3], 154) << "faded to 0.6, overlaps included";
}

TEST(TreeArtTest, SeedsAnchorsEmptyAreasAndEmptyRamps) {
  const ArtStyle style = treeStyle();
  const TreeArt tree;
  const auto bytes = paintArt(tree, 96, 64, style, 0).premultipliedBytes();
  EXPECT_EQ(paintArt(tree, 96, 64, style, 32485).premultipliedBytes(), bytes);
  EXPECT_NE(paintArt(tree, 96, 64, style, 32486).premultipliedBytes(), bytes);
  for (const auto& choice : artAnchorChoices())
    EXPECT_EQ(paintArt(tree.copyWith({.anchor = choice.value}), 96, 64, style, 0).premultipliedBytes(), bytes);
  EXPECT_TRUE(recordedCalls(tree, {0, 64}, style, 1).empty());
  EXPECT_TRUE(recordedCalls(tree, {96, -1}, style, 1).empty());
  EXPECT_TRUE(recordedCalls(tree, {96, 64}, styleOf({}), 1).empty());
}

TEST(TreeArtTest, MatchesItsGoldenImage) {
  toolkit::testing::expectMatchesGolden(toQImage(paintArt(TreeArt{}, 96, 64, treeStyle(), 0)),
                                        QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/tree_default.png");
}

}  // namespace
}  // namespace kestrune
