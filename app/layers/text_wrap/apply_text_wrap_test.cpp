/*
 * Runs the wrap pass on small layer trees and compares the result with the input, both by value
 * and by object identity. The helpers build shapes, groups and texts whose boxes make the expected
 * coordinates easy to work out by hand. Most cases go through the fixture's apply, which needs the
 * font loaded for real heights. The fixed-point search is tested apart from it, with made-up
 * height functions in place of a layout.
 */
#include "app/layers/text_wrap/apply_text_wrap.h"

#include <gtest/gtest.h>

#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

constexpr const char* kFamily = "Josefin Sans";
const TextWrap kApplyBox(TextWrapMode::boundingBox, 0);
const std::string kText = "Text that flows around the obstacles in its way, over several lines of the box";

// A shape is an obstacle by default; passing nullopt for the wrap makes it a plain layer that text
// ignores.
EditorLayerPtr wrapShape(std::string id, Rect box, toolkit::Matrix4 transform = {},
                         std::optional<TextWrap> wrap = kApplyBox) {
  ShapeLayerFields f;
  if (wrap) f.specs.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const ShapeLayer>(LayerCommon{.id = std::move(id), .transform = transform, .bounds = box},
                                            ShapeType::rectangle, solidFill(0xFF000000), std::move(f));
}

// A group becomes an obstacle only when a wrap is given, the reverse of the shape helper's
// default.
EditorLayerPtr wrapGroup(std::string id, LayerList children, std::optional<TextWrap> wrap = std::nullopt,
                         bool visible = true) {
  GroupFields f{.children = std::move(children)};
  if (wrap) f.textWrap = std::make_shared<const TextWrap>(*wrap);
  return std::make_shared<const GroupLayer>(LayerCommon{.id = std::move(id), .isVisible = visible}, f);
}

struct TextSpec {
  Rect box{0, 0, 300, 40};
  bool fixedHeight = false;
  toolkit::Matrix4 transform{};
  WrapObstacleList obstacles{};
  std::string content = kText;
};

std::shared_ptr<const TextLayer> text(std::string id, TextSpec spec = {}) {
  TextLayerFields f;
  f.fontFamily = kFamily;
  // The pass hands obstacles only to texts with a fixed width, so without this the tests would see
  // none.
  f.hasFixedWidth = true;
  f.hasFixedHeight = spec.fixedHeight;
  f.wrapObstacles = spec.obstacles;
  return std::make_shared<const TextLayer>(LayerCommon{.id = std::move(id), .transform = spec.transform, .bounds = spec.box},
                                           spec.content, 20, 400, solidFill(0xFF000000), toolkit::TextAlign::left,
                                           std::move(f));
}

// Casting to a reference throws if the layer is not a text, which fails the test at once. The
// result points into the list, so the list has to outlive it.
const TextLayer& textAt(const LayerList& list, std::size_t i) { return dynamic_cast<const TextLayer&>(*list[i]); }

// The height a plain layout of the layer's text takes.
double plainHeight(const TextLayer& layer) { return layer.copyWith({}, {.wrapObstacles = WrapObstacleList()})->layoutBlock()->height(); }

WrapObstacle boxObstacle(std::string id, Rect r, double offset = 0) {
  return WrapObstacle(std::move(id), {{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}},
                      TextWrap(TextWrapMode::boundingBox, offset));
}

class ApplyTextWrap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(text_test::loadFamily(kFamily));
    // The tests all pass revision 0 and an empty contour source, so nothing in those arguments
    // tells one test's layers from another's. The memo is emptied to start each test afresh.
    resetWrapObstacleMemoForTesting();
  }
  LayerList apply(const LayerList& layers) { return applyTextWrap(layers, 0, {}); }
};

TEST_F(ApplyTextWrap, NothingToWrapGivesTheVeryList) {
  const LayerList plain{text("t"), wrapShape("s", {0, 0, 10, 10}, {}, std::nullopt), wrapGroup("g", LayerList{text("inner")})};
  EXPECT_TRUE(apply(plain).sameAs(plain));

  // An obstacle that reaches no text box: nothing changes either, groups included.
  const LayerList far{text("t"), wrapShape("s", {0, 500, 50, 550}, toolkit::Matrix4::translationValues(400, 0)),
                      wrapGroup("g", LayerList{wrapShape("inner", {0, 0, 5, 5}, {}, std::nullopt)})};
  const LayerList out = apply(far);
  EXPECT_TRUE(out.sameAs(far));
}

TEST_F(ApplyTextWrap, AnAutoHeightBoxGrowsAroundAnObstacleAndOnlyItsGroupIsNew) {
  const auto t = text("t");
  const EditorLayerPtr textGroup = wrapGroup("tg", LayerList{t});
  const EditorLayerPtr otherGroup = wrapGroup("og", LayerList{wrapShape("x", {0, 0, 5, 5}, {}, std::nullopt)});
  const LayerList layers{wrapShape("o", {100, 0, 200, 60}), textGroup, otherGroup};
  const LayerList out = apply(layers);
  ASSERT_FALSE(out.sameAs(layers));
  // Comparing the layer pointers checks identity, not equal content.
  EXPECT_EQ(out[0], layers[0]);
  EXPECT_NE(out[1], textGroup);
  EXPECT_EQ(out[2], otherGroup);  // untouched groups stay the same objects

  const auto& wrapped = dynamic_cast<const TextLayer&>(*out[1]->groupChildren()->at(0));
  ASSERT_EQ(wrapped.wrapObstacles.size(), 1u);
  // Neither the text nor its group has a transform and the box starts at the origin, so box and
  // document coordinates agree here.
  EXPECT_EQ(wrapped.wrapObstacles[0].bounds(), (Rect{100, 0, 200, 60}));
  const Rect b = wrapped.LayerCommon::bounds;
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 300);
  EXPECT_NEAR(b.height(), wrapped.layoutBlock()->height(), 1e-9);
  EXPECT_GT(b.height(), plainHeight(wrapped) + 1);  // the text flows round the obstacle and grows

  // The pass settles: run again, the same list comes back.
  EXPECT_TRUE(apply(out).sameAs(out));
}

TEST_F(ApplyTextWrap, LosingTheLastObstacleRefitsOnlyBeyondHalfAUnit) {
  const auto probe = text("t");
  const double plain = plainHeight(*probe);
  // No layer in the tree is this obstacle, so the pass has to notice the leftover on the text
  // itself and clear it.
  const WrapObstacleList stale{boxObstacle("gone", {100, 0, 200, 60})};
  for (const double extra : {0.0, 0.4, 0.6, 30.0}) {
    SCOPED_TRACE(extra);
    TextSpec spec;
    // The box starts at (5, 7) to show that a refit leaves the top and both sides alone.
    spec.box = {5, 7, 305, 7 + plain + extra};
    spec.obstacles = stale;
    const LayerList out = apply(LayerList{text("t", spec)});
    const TextLayer& t = textAt(out, 0);
    EXPECT_TRUE(t.wrapObstacles.empty());
    const Rect b = t.LayerCommon::bounds;
    EXPECT_EQ(b.left, 5);
    EXPECT_EQ(b.top, 7);
    EXPECT_EQ(b.right, 305);
    // An extra of 0.4 is within the threshold of 0.5 and the box stays; 0.6 and 30 are beyond it,
    // so the height drops to the plain one.
    EXPECT_NEAR(b.height(), extra <= 0.5 ? plain + extra : plain, 1e-9);
  }
}

TEST_F(ApplyTextWrap, ObstaclesComeInTheBoxsOwnCoordinates) {
  TextSpec spec;
  spec.box = {10, 20, 310, 60};
  spec.transform = toolkit::Matrix4::translationValues(100, 50);
  const LayerList out = apply(LayerList{wrapShape("o", {150, 60, 250, 120}), text("t", spec)});
  const TextLayer& t = textAt(out, 1);
  ASSERT_EQ(t.wrapObstacles.size(), 1u);
  // Document (150, 60) less the transform's (100, 50) less the box's (10, 20).
  EXPECT_EQ(t.wrapObstacles[0].bounds(), (Rect{40, -10, 140, 50}));

  // A transform without an inverse gets no obstacles.
  spec.transform = toolkit::Matrix4::diagonal3Values(0, 1);
  EXPECT_TRUE(textAt(apply(LayerList{wrapShape("o", {150, 60, 250, 120}), text("t", spec)}), 1).wrapObstacles.empty());
}

TEST_F(ApplyTextWrap, ObstaclesBesideOrAboveTheBoxAreNotAssignedAndOnesBelowOnceReached) {
  // Each shape misses the box by a clear margin: the left one ends at -10, the right one starts at
  // 320 and the one above ends at -20.
  const LayerList sides{wrapShape("left", {-80, 0, -10, 40}), wrapShape("right", {320, 0, 400, 40}),
                        wrapShape("above", {0, -90, 300, -20}), text("t", {.box = {0, 0, 300, 40}})};
  EXPECT_TRUE(textAt(apply(sides), 3).wrapObstacles.empty());

  // Far below: not reached by this text; a longer text reaches it.
  const LayerList below{wrapShape("below", {0, 150, 100, 170}), text("t", {.box = {0, 0, 300, 40}, .content = "Short"})};
  EXPECT_TRUE(textAt(apply(below), 1).wrapObstacles.empty());
  std::string longer;
  for (int i = 0; i < 8; ++i) longer += kText + " ";
  const LayerList reached{wrapShape("below", {0, 150, 100, 170}), text("t", {.box = {0, 0, 300, 40}, .content = longer})};
  const LayerList out = apply(reached);
  const TextLayer& t = textAt(out, 1);
  ASSERT_EQ(t.wrapObstacles.size(), 1u);
  EXPECT_EQ(t.wrapObstacles[0].layerId, "below");
}

TEST_F(ApplyTextWrap, AnEnclosingGroupDoesNotPushItsTextAndHiddenGroupsStillWrap) {
  const LayerList layers{
      wrapGroup("frame", LayerList{wrapShape("inside", {0, 0, 10, 10}, {}, std::nullopt), text("t")}, kApplyBox),
      wrapShape("beside", {150, 0, 250, 30}),
      wrapGroup("hidden", LayerList{text("h")}, std::nullopt, false),
  };
  const LayerList out = apply(layers);
  const auto& inFrame = dynamic_cast<const TextLayer&>(*out[0]->groupChildren()->at(1));
  ASSERT_EQ(inFrame.wrapObstacles.size(), 1u);
  EXPECT_EQ(inFrame.wrapObstacles[0].layerId, "beside");
  const auto& inHidden = dynamic_cast<const TextLayer&>(*out[2]->groupChildren()->at(0));
  // This text is outside the frame, so both "frame" and "beside" apply to it.
  ASSERT_EQ(inHidden.wrapObstacles.size(), 2u);  // only obstacles need to be visible
}

TEST_F(ApplyTextWrap, AFixedHeightKeepsItsBoxAndTakesTheObstaclesInsideIt) {
  TextSpec spec;
  spec.box = {0, 0, 300, 50};
  spec.fixedHeight = true;
  // The tops are 10, 49 and 50 against a height of 50. The last is not above the bottom edge and
  // is left out.
  const LayerList layers{wrapShape("in", {100, 10, 150, 30}), wrapShape("edge", {0, 49, 40, 80}), wrapShape("out", {0, 50, 40, 80}),
                         text("t", spec)};
  const LayerList out = apply(layers);
  const TextLayer& t = textAt(out, 3);
  EXPECT_EQ(t.LayerCommon::bounds, spec.box);
  std::vector<std::string> ids;
  for (const WrapObstacle& o : t.wrapObstacles) ids.push_back(o.layerId);
  EXPECT_EQ(ids, (std::vector<std::string>{"in", "edge"}));
}

TEST(ReachedFixedPoint, StopsWhenTwoRoundsTakeAsManyAndIsCappedWhenTheyOscillate) {
  const WrapObstacleList candidates{boxObstacle("a", {0, 10, 50, 20}), boxObstacle("b", {0, 50, 50, 60})};
  int measured = 0;
  // Settles: a then b are reached as the text grows.
  const auto growing = [&](const WrapObstacleList& with) {
    ++measured;
    return with.size() == 1 ? 55.0 : 80.0;
  };
  EXPECT_EQ(reachedFixedPoint(candidates, 20, growing).size(), 2u);
  // From 20 only a is taken and measures 55; then b, at 50, joins and measures 80. The third round
  // takes two again and returns without measuring.
  EXPECT_EQ(measured, 2);
  // Both tops lie below a height of 5, so the first round takes none and ends the search.
  EXPECT_TRUE(reachedFixedPoint(candidates, 5, growing).empty());  // nothing above the text

  // A crafted pair: with a alone the text reaches b; with both it falls short of b again.
  measured = 0;
  const auto oscillating = [&](const WrapObstacleList& with) {
    ++measured;
    return with.size() == 1 ? 60.0 : 30.0;
  };
  // The capture must be in place before the first capped search. The logged flag is static, so the
  // warning appears once per process and not once per call.
  toolkit::testing::CapturedLog log;
  const WrapObstacleList last = reachedFixedPoint(candidates, 20, oscillating);
  EXPECT_EQ(measured, 16);
  // The rounds take one and two candidates in turn, starting with one, so the sixteenth takes two.
  EXPECT_EQ(last.size(), 2u);  // the candidates of the last round stand
  EXPECT_EQ(log.count("did not settle"), 1);
  reachedFixedPoint(candidates, 20, oscillating);
  EXPECT_EQ(log.count("did not settle"), 1);  // logged once
}

}  // namespace
}  // namespace kestrune
