/*
 * Checks the boxes a group derives from its children, when they are computed, and what a copy
 * keeps. The helpers build groups from counting leaf layers whose default box is 100 x 50, and the
 * expected rectangles follow from that size. One table runs through the rules for frames and plain
 * groups, reading both boxes of each group. Later tests use the read counters to show the caching,
 * a replaced log sink to show that a bad transform is reported once, and field comparisons to show
 * what copyWith carries over.
 */
#include "app/layers/group/group_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/layers/effects/kinds/shadow_effects.h"
#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

using toolkit::Matrix4;

// A leaf with a stored box that counts how often the group asks it for its boxes, and whose
// pixels may reach `rasterGrow` outside its paint bounds.
class Box final : public EditorLayer {
 public:
  // With a rasterGrow of 0 the raster bounds equal the paint bounds, which is the case
  // computeRasterBounds skips; any other value sends the leaf through the reach and mapping steps.
  Box(LayerCommon common, double rasterGrow = 0) : EditorLayer(std::move(common)), rasterGrow_(rasterGrow) {}
  std::string_view kindName() const override { return "testBox"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  Rect renderBounds() const override {
    ++renderBoundsReads;
    return EditorLayer::renderBounds();
  }
  Rect rasterBounds() const override {
    ++rasterBoundsReads;
    const Rect p = paintBounds();
    return Rect{p.left - rasterGrow_, p.top - rasterGrow_, p.right + rasterGrow_, p.bottom + rasterGrow_};
  }
  // Mutable because the overrides that count are const, as the group holds its children through
  // const handles.
  mutable int renderBoundsReads = 0;
  mutable int rasterBoundsReads = 0;

 private:
  double rasterGrow_;
};

// A drop shadow reaching 3 x 8 + 0 + 4 + 4 = 32 outside the body.
LayerEffectPtr shadow() {
  return std::make_shared<DropShadowEffect>(EffectCommon{.id = "shadow", .isEnabled = true}, DropShadowFields{});
}

// The defaults describe a visible 100 x 50 box at the origin without effects, so a test names only
// what differs from that.
struct BoxSpec {
  Rect box{0, 0, 100, 50};
  Matrix4 transform{};
  bool visible = true;
  EffectList effects{};
  double rasterGrow = 0;
};

// Returns a pointer to a non-const Box so that a test can keep it and read its counters after the
// group has used it.
std::shared_ptr<Box> box(BoxSpec s, std::string id = "b") {
  return std::make_shared<Box>(LayerCommon{.id = std::move(id), .name = "Box", .isVisible = s.visible,
                                           .transform = s.transform, .bounds = s.box, .effects = s.effects},
                               s.rasterGrow);
}

// An id given in `common` is kept, while the name is always overwritten.
std::shared_ptr<const GroupLayer> group(GroupFields fields, LayerCommon common = {}) {
  if (common.id.empty()) common.id = "g";
  common.name = "Group";
  return std::make_shared<const GroupLayer>(std::move(common), std::move(fields));
}

// Sets the dimensions only; the tests tell masks apart by pointer and never read their pixels.
LayerMask maskOfSize(int side) {
  LayerMask mask;
  mask.width = side;
  mask.height = side;
  return mask;
}

// The tolerance is for the rotated case, whose corners come from sines and cosines; `what` names
// the failing case, since many share these lines.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.left, expected.left, 1e-9) << what;
  EXPECT_NEAR(actual.top, expected.top, 1e-9) << what;
  EXPECT_NEAR(actual.right, expected.right, 1e-9) << what;
  EXPECT_NEAR(actual.bottom, expected.bottom, 1e-9) << what;
}

TEST(GroupLayerBounds, FollowTheFrameAndPlainGroupRules) {
  const FrameBorder border{FrameBorderStyle::solid, 8, toolkit::Color(0xFF000000)};
  // The sine and cosine of 45 degrees. Rotating the 100 x 50 box sends its corners to (0, 0),
  // (100r, 100r), (-50r, 50r) and (50r, 150r), so x runs from -50r to 100r and y from 0 to 150r.
  const double r = std::sqrt(0.5);
  struct Case {
    std::string name;
    std::function<std::shared_ptr<const GroupLayer>()> make;
    Rect bounds;
    Rect raster;
  };
  const std::vector<Case> cases = {
      {"empty plain group", [] { return group({}); }, Rect{}, Rect{}},
      {"only hidden children",
       [] { return group({.children = {box({.visible = false}), box({.box = {5, 5, 9, 9}, .visible = false})}}); },
       Rect{}, Rect{}},
      {"two children, each through its transform",
       [] {
         // The first box lands on 10, 20, 110, 70 and the second on -30, 100, -20, 110; the union
         // takes its left and bottom from the second and its top and right from the first.
         return group({.children = {box({.transform = Matrix4::translationValues(10, 20)}),
                                    box({.box = {0, 0, 10, 10}, .transform = Matrix4::translationValues(-30, 100)})}});
       },
       Rect{-30, 20, 110, 110}, Rect{-30, 20, 110, 110}},
      {"a hidden child adds nothing",
       [] {
         return group({.children = {box({}), box({.box = {0, 0, 500, 500}, .visible = false})}});
       },
       Rect{0, 0, 100, 50}, Rect{0, 0, 100, 50}},
      {"a child with an empty box adds nothing",
       [] { return group({.children = {box({.box = {-50, -50, -50, 10}}), box({})}}); }, Rect{0, 0, 100, 50},
       Rect{0, 0, 100, 50}},
      {"a child rotated by 45 degrees gives the box of its rotated corners",
       [] { return group({.children = {box({.transform = Matrix4::rotationZ(M_PI / 4)})}}); },
       Rect{-50 * r, 0, 100 * r, 150 * r}, Rect{-50 * r, 0, 100 * r, 150 * r}},
      {"a child's drop shadow grows its box by the shadow's reach",
       [] {
         // The effects' reach is added before the transform: 32 on each side gives -32, -32, 132,
         // 82, which the move by (10, 20) turns into -22, -12, 142, 102.
         return group({.children = {box({.transform = Matrix4::translationValues(10, 20), .effects = {shadow()}})}});
       },
       Rect{-22, -12, 142, 102}, Rect{-22, -12, 142, 102}},
      {"a nested group brings its own effects' reach",
       [] {
         // The shadow sits on the inner group, not on its child, so the inner bounds stay 0, 0,
         // 100, 50 and the outer group sees them grown by 32.
         auto inner = group({.children = {box({})}}, LayerCommon{.id = "inner", .effects = {shadow()}});
         return group({.children = {inner}});
       },
       Rect{-32, -32, 132, 82}, Rect{-32, -32, 132, 82}},
      {"pixels outside a child's paint bounds widen the raster bounds by them and the effects' reach",
       [] {
         // The bounds ignore the 5 extra units. The raster box starts at -5, -5, 105, 55, grows by
         // 32 to -37, -37, 137, 87, and moves by 10 in x to -27, -37, 147, 87.
         return group({.children = {box({.transform = Matrix4::translationValues(10, 0), .effects = {shadow()},
                                         .rasterGrow = 5})}});
       },
       Rect{-22, -32, 142, 82}, Rect{-27, -37, 147, 87}},
      {"frame: the mask layer's box, never the overflowing content",
       [] {
         // The second child is the framed content; its box is far larger than the mask layer's and
         // must not show in either result.
         return group({.children = {box({}), box({.box = {-40, -40, 400, 400}})}, .isFrame = true});
       },
       Rect{0, 0, 100, 50}, Rect{0, 0, 100, 50}},
      {"frame with a border of 8: raster bounds grow by half the width",
       [&] { return group({.children = {box({}), box({})}, .isFrame = true, .frameBorder = border}); },
       Rect{0, 0, 100, 50}, Rect{-4, -4, 104, 54}},
      {"frame whose mask layer is hidden: nothing, even with a visible content and a border",
       [&] {
         // Half the border width would make -4, -4, 4, 4 out of a zero rectangle, so this case
         // also covers the emptiness check in front of the border's growth.
         return group({.children = {box({.visible = false}), box({})}, .isFrame = true, .frameBorder = border});
       },
       Rect{}, Rect{}},
      {"frame without children", [&] { return group({.isFrame = true, .frameBorder = border}); }, Rect{}, Rect{}},
      {"frame with a single child", [] { return group({.children = {box({.box = {1, 2, 3, 4}})}, .isFrame = true}); },
       Rect{1, 2, 3, 4}, Rect{1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const auto g = c.make();
    expectRect(g->bounds(), c.bounds, c.name + ": bounds");
    expectRect(g->rasterBounds(), c.raster, c.name + ": raster bounds");
  }
}

TEST(GroupLayerBounds, AreComputedOncePerGroupValue) {
  auto a = box({});
  // Its raster bounds differ from its paint bounds, so it takes the full path through
  // computeRasterBounds, while `a` takes the early exit.
  auto b = box({.transform = Matrix4::translationValues(200, 0), .effects = {shadow()}, .rasterGrow = 3});
  const auto g = group({.children = {a, b}});
  for (int i = 0; i < 3; ++i) {
    g->bounds();
    g->rasterBounds();
  }
  // One read each, although both boxes need the render bounds: rasterBounds goes through the
  // cached bounds instead of asking the children again.
  EXPECT_EQ(a->renderBoundsReads, 1);
  EXPECT_EQ(b->renderBoundsReads, 1);
  EXPECT_EQ(a->rasterBoundsReads, 1);
  EXPECT_EQ(b->rasterBoundsReads, 1);

  // A copy starts without the boxes, and an edit that changes the children gives new ones.
  const auto moved = g->copyWith(GroupChanges{.children = LayerList{a}});
  expectRect(moved->bounds(), Rect{0, 0, 100, 50}, "copy with one child");
  // The child is shared by both groups and the new group has to ask it again, so its counter goes
  // from 1 to 2.
  EXPECT_EQ(a->renderBoundsReads, 2);
  const auto same = std::make_shared<const GroupLayer>(*g);
  same->bounds();
  // `moved` does not hold this child, so the second read can only come from the plain copy.
  EXPECT_EQ(b->renderBoundsReads, 2);
}

// The first test of this file to meet a transform that is not finite: the child is left out,
// the box stays finite, and the first such child of the process is logged.
TEST(GroupLayerBounds, LeaveOutChildrenWhoseTransformIsNotFinite) {
  std::vector<std::string> lines;
  // The sink holds a reference to `lines`, so it has to be replaced before this function returns.
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  Matrix4 nan = Matrix4::translationValues(NAN, 0);
  // The box's left edge is 0, and 0 times infinity is NaN, so this transform gives a NaN
  // coordinate as well as an infinite one.
  Matrix4 huge = Matrix4::diagonal3Values(INFINITY, 1);
  const auto plain = group({.children = {box({.transform = nan}, "nan"), box({.box = {0, 0, 10, 10}}),
                                         box({.transform = huge}, "inf")}});
  expectRect(plain->bounds(), Rect{0, 0, 10, 10}, "plain bounds");
  expectRect(plain->rasterBounds(), Rect{0, 0, 10, 10}, "plain raster bounds");
  // A frame has no other child to fall back on: with its mask layer left out, the box is the zero
  // rectangle, although the content is finite.
  const auto frame = group({.children = {box({.transform = nan}), box({})}, .isFrame = true});
  expectRect(frame->bounds(), Rect{}, "frame bounds");
  toolkit::Logger::setSink({});
  // Three children were left out, two in the plain group and one in the frame, but the flag in
  // finiteChildBox lets one line through.
  ASSERT_EQ(lines.size(), 1u);
  // Children are visited from the front of the list, so the one named is "nan", not "inf".
  EXPECT_NE(lines[0].find("layer nan"), std::string::npos) << lines[0];
}

TEST(GroupLayerTransformRect, MapsCornersThroughTheAffinePart) {
  // The perspective row is ignored: no division by w.
  Matrix4 m = Matrix4::translationValues(5, 7);
  // With these two values the corner (10, 20) would have w = 0.5 x 10 + 3 = 8; a division by it
  // would pull the right edge from 15 to below 2.
  m.m[3] = 0.5;
  m.m[15] = 3;
  expectRect(GroupLayer::transformRect(m, Rect{0, 0, 10, 20}), Rect{5, 7, 15, 27}, "translated");
  // The mirroring sends x = 1 to -2 and x = 3 to -6, so the left and right edges trade places and
  // have to be sorted again.
  expectRect(GroupLayer::transformRect(Matrix4::diagonal3Values(-2, 1), Rect{1, 1, 3, 2}), Rect{-6, 1, -2, 2},
             "mirrored");
  // No width here, and top below bottom in the next line: both count as empty and give the zero
  // rectangle, not a point or a box at the translated place.
  EXPECT_EQ(GroupLayer::transformRect(m, Rect{10, 0, 10, 20}), Rect{});
  EXPECT_EQ(GroupLayer::transformRect(m, Rect{0, 5, 10, 4}), Rect{});
  // The NaN is in the x translation alone, so it reaches left and right but leaves top and bottom
  // as numbers.
  const Rect n = GroupLayer::transformRect(Matrix4::translationValues(NAN, 0), Rect{0, 0, 1, 1});
  EXPECT_TRUE(std::isnan(n.left) && std::isnan(n.right));
  EXPECT_EQ(n.top, 0);
}

TEST(GroupLayerCopy, AppliesItsArgumentsAndCarriesTheRest) {
  auto mask = std::make_shared<const LayerMask>(maskOfSize(2));
  auto otherMask = std::make_shared<const LayerMask>(maskOfSize(4));
  auto scene = std::make_shared<const SpatialSceneData>(SpatialCamera{}, 1, std::vector<std::uint8_t>{1}, 1,
                                                        std::nullopt, std::vector<SpatialPlane>{}, std::nullopt);
  const auto child = box({});
  // Every field set here differs from its default, so one that copyWith dropped would show up in
  // the comparisons below.
  const auto original = group(
      {.children = {child},
       .isExpanded = false,
       .isFrame = true,
       .fitMode = FrameFitMode::contain,
       .workflowId = "wf",
       .workflowParams = nlohmann::ordered_json{{"k", 1}},
       .skyReplacement = SkyReplacementSpec{.skyLayerId = "s", .foregroundLayerId = "f"},
       .spatialScene = scene,
       .mask = mask,
       .elementRef = ElementRef{"e1", 2},
       .mockup = MockupInfo{"t", 3}},
      LayerCommon{.id = "g", .pivotNormalized = {0.1, 0.9}, .isPreview = true});

  GroupChanges changes;
  changes.common.name = "Renamed";
  // A box that could not come from the child, so that using it by mistake would be noticed.
  changes.common.bounds = Rect{0, 0, 999, 999};
  changes.mask = otherMask;
  changes.clearMask = true;
  changes.isExpanded = true;
  changes.laurel = LaurelSpec{};
  const auto copy = original->copyWith(changes);

  EXPECT_EQ(copy->name, "Renamed");
  EXPECT_EQ(copy->mask(), nullptr);  // the clear flag wins over the mask given beside it
  EXPECT_TRUE(copy->fields().isExpanded);
  EXPECT_TRUE(copy->fields().laurel.has_value());
  expectRect(copy->bounds(), Rect{0, 0, 100, 50}, "given bounds are ignored");
  // The qualified name reads the stored field, which the constructor zeroes, and not the derived
  // box.
  EXPECT_EQ(copy->LayerCommon::bounds, Rect{});
  // Always carried over.
  EXPECT_TRUE(copy->isFrame());
  EXPECT_EQ(copy->fields().fitMode, FrameFitMode::contain);
  // Compares pointers: the copy shares the scene object and does not duplicate it.
  EXPECT_EQ(copy->fields().spatialScene, scene);
  EXPECT_EQ(copy->fields().workflowId, "wf");
  EXPECT_EQ(copy->fields().workflowParams, (nlohmann::ordered_json{{"k", 1}}));
  EXPECT_EQ(copy->fields().skyReplacement, original->fields().skyReplacement);
  EXPECT_EQ(copy->fields().elementRef, (ElementRef{"e1", 2}));
  EXPECT_EQ(copy->fields().mockup, (MockupInfo{"t", 3}));
  EXPECT_EQ(copy->pivotNormalized, (Point{0.1, 0.9}));
  EXPECT_TRUE(copy->isPreview);

  // A mask given without the clear flag replaces the mask; absent, it is kept.
  EXPECT_EQ(original->copyWith(GroupChanges{.mask = otherMask})->mask(), otherMask.get());
  EXPECT_EQ(original->copyWith(GroupChanges{})->mask(), mask.get());

  // The common copy and withGroupChildren keep every group field.
  const auto common = std::static_pointer_cast<const GroupLayer>(original->withVisibility(false));
  EXPECT_FALSE(common->isVisible);
  EXPECT_TRUE(common->isFrame());
  EXPECT_EQ(common->mask(), mask.get());
  const auto other = box({.box = {0, 0, 7, 7}});
  const auto regrouped = std::static_pointer_cast<const GroupLayer>(original->withGroupChildren(LayerList{other}));
  EXPECT_EQ(regrouped->children()[0], other);
  EXPECT_EQ(regrouped->fields().spatialScene, scene);
  EXPECT_EQ(regrouped->fields().mockup, (MockupInfo{"t", 3}));
  // The original is a frame, so the new box is that of its new first child.
  expectRect(regrouped->bounds(), Rect{0, 0, 7, 7}, "new children, new bounds");
}

TEST(GroupLayer, AnswersAsAGroupThroughTheLayerHandle) {
  const auto first = box({.box = {0, 0, 10, 10}});
  const auto g = group({.children = {first, box({.box = {0, 0, 40, 30}})}});
  const EditorLayer& handle = *g;
  ASSERT_NE(handle.groupChildren(), nullptr);
  EXPECT_EQ(handle.groupChildren()->size(), 2u);
  EXPECT_EQ(handle.kindName(), "group");
  // maskLayer returns the first child without looking at the frame flag; this group is a plain
  // one.
  EXPECT_EQ(maskLayer(*g), first);
  // The mask lies on the group's bounds.
  LayerMask anchored = maskOfSize(1);
  anchored.anchorRect = Rect{1, 2, 3, 4};
  // The mask's own anchor rectangle is ignored in favour of the union of the two boxes.
  EXPECT_EQ(handle.maskSourceRect(anchored), (Rect{0, 0, 40, 30}));
  EXPECT_EQ(frameFitModeFromName("contain"), FrameFitMode::contain);
  // The comparison is case-sensitive, so a capital letter already falls through to cover.
  EXPECT_EQ(frameFitModeFromName("Contain"), FrameFitMode::cover);
}

}  // namespace
}  // namespace kestrune
