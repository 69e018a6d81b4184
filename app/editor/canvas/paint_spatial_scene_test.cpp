#include "app/editor/canvas/paint_spatial_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/editor/canvas/paint_layer_tree.h"

namespace kestrune {
namespace {

using namespace page_test;

const toolkit::Size kScenePage(100, 100);

struct PlaneSpec {
  std::string id;
  SpatialPlaneRole role;
  double z;
  bool casts = false;
  toolkit::Matrix4 base = toolkit::Matrix4::identity();
};

std::shared_ptr<const SpatialSceneData> sceneOf(const std::vector<PlaneSpec>& specs,
                                                std::optional<SpatialStudioSettings> studio,
                                                std::optional<SpatialMotionSettings> motion = std::nullopt) {
  std::vector<SpatialPlane> planes;
  int order = 0;
  for (const PlaneSpec& s : specs) planes.emplace_back(s.id, s.role, s.z, order++, s.base, std::nullopt, s.casts);
  return std::make_shared<SpatialSceneData>(SpatialCamera{}, 0, std::vector<std::uint8_t>{}, 0, std::move(motion),
                                            std::move(planes), std::move(studio));
}

// Crisp black shadows a sixteenth of the page to the right.
SpatialStudioSettings studioOf(double strength = 1) {
  SpatialStudioSettings studio;
  studio.shadowsEnabled = true;
  studio.lightAngleDegrees = 180;
  studio.shadowStrength = strength;
  studio.shadowSoftness = 0;
  return studio;
}

std::shared_ptr<const GroupLayer> sceneGroup(std::vector<EditorLayerPtr> children,
                                             std::shared_ptr<const SpatialSceneData> scene) {
  return groupOf("scene", std::move(children), {}, [&](GroupFields& f) { f.spatialScene = scene; });
}

// The page with the group painted through the layer tree painter and the scene painter.
QImage paintScene(const GroupLayer& group) {
  PagePaintSteps steps;
  installSpatialScenePainter(steps);
  ScopedPagePaintSteps installed(std::move(steps));
  return paintPage(100, 100, [&](toolkit::Canvas& c) { paintLayerTree(c, group, kScenePage, true, {}); });
}

// A red backdrop at the back, a green card casting onto it, a blue card in front.
std::vector<EditorLayerPtr> stage(bool frontClipped = false) {
  return {rectLayer("back", {0, 0, 100, 100}, 0xFFFF0000), rectLayer("card", {30, 30, 60, 60}, 0xFF00FF00),
          rectLayer("front", {63, 30, 90, 45}, 0xFF0000FF, [&](LayerCommon& c) { c.clipToBelow = frontClipped; })};
}

TEST(SpatialScenePainter, AShadowLiesBetweenItsCasterAndThePlanesBehind) {
  // Planes listed front first: the painter orders them back to front.
  const auto group = sceneGroup(stage(), sceneOf({{"front", SpatialPlaneRole::subject, 1},
                                                  {"card", SpatialPlaneRole::content, 0, true},
                                                  {"back", SpatialPlaneRole::background, -1}},
                                                 studioOf()));
  const QImage page = paintScene(*group);
  EXPECT_PIXEL(page, 20, 20, kRed, 0);
  EXPECT_PIXEL(page, 45, 45, kGreen, 0);  // the card covers its shadow
  EXPECT_PIXEL(page, 63, 50, kBlack, 0);  // the shadow, 6 units right of the card, over the backdrop
  EXPECT_PIXEL(page, 64, 40, kBlue, 0);   // the front card covers the shadow
  EXPECT_PIXEL(page, 68, 50, kRed, 0);

  const auto unlit = sceneGroup(stage(), sceneOf({{"front", SpatialPlaneRole::subject, 1},
                                                  {"card", SpatialPlaneRole::content, 0, true},
                                                  {"back", SpatialPlaneRole::background, -1}},
                                                 std::nullopt));
  EXPECT_PIXEL(paintScene(*unlit), 63, 50, kRed, 0);
}

TEST(SpatialScenePainter, AShadowSplitsTheSiblingRunsEvenWhenItDrawsNothing) {
  // The front card clips to the card below it. The card's own shadow comes before the card, so
  // card and front share a run and the front is clipped away; a shadow of the front's own
  // splits them, and the front then paints unclipped, even when its shadow is transparent.
  const auto frontCasts = [](double strength, bool frontCasting) {
    return sceneGroup(stage(true), sceneOf({{"back", SpatialPlaneRole::background, -1},
                                            {"card", SpatialPlaneRole::content, 0, true},
                                            {"front", SpatialPlaneRole::subject, 1, frontCasting}},
                                           studioOf(strength)));
  };
  EXPECT_PIXEL(paintScene(*frontCasts(1, false)), 75, 40, kRed, 0);
  const QImage split = paintScene(*frontCasts(1, true));
  EXPECT_PIXEL(split, 75, 40, kBlue, 0);
  EXPECT_PIXEL(split, 93, 40, kBlack, 0);  // the front's shadow on the backdrop
  const QImage transparent = paintScene(*frontCasts(0, true));
  EXPECT_PIXEL(transparent, 75, 40, kBlue, 0);
  EXPECT_PIXEL(transparent, 93, 40, kRed, 0);
  EXPECT_PIXEL(transparent, 63, 50, kRed, 0);  // the card's shadow is as transparent

  // Without shadows every child is in one run: the front is clipped to the card.
  const auto unlit = sceneGroup(stage(true), sceneOf({{"back", SpatialPlaneRole::background, -1},
                                                      {"card", SpatialPlaneRole::content, 0, true},
                                                      {"front", SpatialPlaneRole::subject, 1, true}},
                                                     std::nullopt));
  EXPECT_PIXEL(paintScene(*unlit), 75, 40, kRed, 0);
}

TEST(SpatialScenePainter, OnlyPlacedChildrenArePaintedAndCounted) {
  const auto group = sceneGroup(
      {rectLayer("placed", {10, 10, 20, 20}, 0xFFFF0000), rectLayer("loose", {50, 50, 90, 90}, 0xFF00FF00)},
      sceneOf({{"placed", SpatialPlaneRole::content, 0, false, toolkit::Matrix4::translationValues(30, 0)},
               {"ghost", SpatialPlaneRole::content, 0.5}},
              std::nullopt));
  const LayerList projected = projectedSpatialChildren(*group);
  ASSERT_EQ(projected.size(), 1u);
  EXPECT_EQ(projected[0]->id, "placed");
  EXPECT_EQ(projected[0]->transform, toolkit::Matrix4::translationValues(30, 0));
  EXPECT_EQ(projectedSpatialSceneBounds(*group), (Rect{40, 10, 50, 20}));

  const QImage page = paintScene(*group);
  EXPECT_PIXEL(page, 45, 15, kRed, 0);
  EXPECT_PIXEL(page, 15, 15, kClear, 0);
  EXPECT_PIXEL(page, 70, 70, kClear, 0);

  // A group without a scene answers its children as they are.
  const auto plain = groupOf("plain", {rectLayer("a", {0, 0, 5, 5}, 0xFFFF0000)});
  EXPECT_TRUE(projectedSpatialChildren(*plain).sameAs(plain->children()));
}

TEST(SpatialScenePainter, ASceneOfHiddenOrEmptyChildrenHasNoBoundsAndDrawsNothing) {
  const auto group = sceneGroup(
      {rectLayer("hidden", {10, 10, 20, 20}, 0xFFFF0000, [](LayerCommon& c) { c.isVisible = false; }),
       rectLayer("empty", {30, 30, 30, 40}, 0xFF00FF00)},
      sceneOf({{"hidden", SpatialPlaneRole::content, 0}, {"empty", SpatialPlaneRole::content, 0.2}}, studioOf()));
  EXPECT_EQ(projectedSpatialSceneBounds(*group), Rect{});
  const QImage page = paintScene(*group);
  EXPECT_PIXEL(page, 15, 15, kClear, 0);

  const auto bare = sceneGroup({}, sceneOf({}, studioOf()));
  EXPECT_EQ(projectedSpatialSceneBounds(*bare), Rect{});
  EXPECT_TRUE(projectedSpatialChildren(*bare).empty());
}

TEST(SpatialScenePainter, TheFocusDepthIsTheFocusedPlanesOrZero) {
  const std::vector<PlaneSpec> planes{{"a", SpatialPlaneRole::content, 0.4}, {"b", SpatialPlaneRole::content, -0.3}};
  EXPECT_EQ(focusZ(*sceneOf(planes, std::nullopt)), 0);
  SpatialMotionSettings motion;
  EXPECT_EQ(focusZ(*sceneOf(planes, std::nullopt, motion)), 0);
  motion.focusPlaneId = "b";
  EXPECT_EQ(focusZ(*sceneOf(planes, std::nullopt, motion)), -0.3);
  motion.focusPlaneId = "nobody";
  EXPECT_EQ(focusZ(*sceneOf(planes, std::nullopt, motion)), 0);
}

TEST(SpatialScenePainter, PlacementsAreKeyedByCasterAndNeedShadowsOn) {
  const std::vector<PlaneSpec> planes{{"back", SpatialPlaneRole::background, -1},
                                      {"card", SpatialPlaneRole::content, 0, true},
                                      {"front", SpatialPlaneRole::subject, 1, true}};
  const auto group = sceneGroup(stage(), sceneOf(planes, studioOf()));
  const auto placements = shadowPlacements(*group);
  ASSERT_EQ(placements.size(), 2u);
  EXPECT_EQ(placements.at("card").receiverLayerId(), "back");
  EXPECT_EQ(placements.at("front").receiverLayerId(), "card");
  EXPECT_NEAR(placements.at("card").offset().dx, 6, 1e-9);
  SpatialStudioSettings off = studioOf();
  off.shadowsEnabled = false;
  EXPECT_TRUE(shadowPlacements(*sceneGroup(stage(), sceneOf(planes, off))).empty());
}

}  // namespace
}  // namespace kestrune
