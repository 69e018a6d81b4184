/*
 * Checks the spatial group code against literal numbers: how plane depths are clamped and ordered,
 * how perspective and camera pose become matrices, which rectangle a group projects into, where
 * shadows land and when the two caches notify. Small builders make the planes, image children and
 * groups that the cases share. Only the cache case works on process-wide instances, so it empties
 * them first and unhooks its listeners at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/spatial/spatial_pose_preview_cache.h"
#include "app/services/spatial/spatial_projection_resolver.h"
#include "app/services/spatial/spatial_shadow_cache.h"
#include "app/services/spatial/spatial_shadow_renderer.h"

namespace kestrune {
namespace {

// By default a casting content plane of order 0 with an identity transform, so a case spells out
// just what it varies. z is passed on unclamped, which the cases with 3, 3.5 and not-a-number rely
// on.
SpatialPlane plane(const std::string& id, double z, int order = 0, bool casts = true,
                   SpatialPlaneRole role = SpatialPlaneRole::content) {
  return SpatialPlane(id, role, z, order, toolkit::Matrix4::identity(), std::nullopt, casts);
}

std::vector<std::string> idsOf(const std::vector<const SpatialPlane*>& planes) {
  std::vector<std::string> ids;
  for (const SpatialPlane* p : planes) ids.push_back(p->layerId());
  return ids;
}

TEST(SpatialProjection, ClampsDepthsAndUnits) {
  struct Case {
    double x, depth, unit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 3 becomes 1 in both ranges; -2 stops at -1 as a depth but at 0 as a unit; not-a-number becomes
  // depth 0, while clampUnit returns its second argument, 0.5.
  for (const Case& c : {Case{0.4, 0.4, 0.4}, Case{3, 1, 1}, Case{-2, -1, 0}, Case{nan, 0, 0.5}}) {
    EXPECT_EQ(clampedDepth(c.x), c.depth) << c.x;
    EXPECT_EQ(clampUnit(c.x, 0.5), c.unit) << c.x;
  }
  // EXPECT_EQ takes -0 and +0 as equal, so the sign bit is checked; the next case expects -0 to
  // sort before +0.
  EXPECT_TRUE(std::signbit(clampedDepth(-0.0)));
}

TEST(SpatialProjection, OrdersPlanesFarthestFirstWithATotalOrderOfDepths) {
  struct Case {
    std::vector<SpatialPlane> planes;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {{plane("near", 0.5), plane("far", -0.5), plane("mid", 0)}, {"far", "mid", "near"}},
      // Equal depth and order keep their list order; "order" breaks a tie of depths.
      {{plane("a", 0.2, 1), plane("b", 0.2, 1), plane("c", 0.2, 0)}, {"c", "a", "b"}},
      // 3 and 1 both clamp to 1, so they tie and keep their list order.
      {{plane("three", 3), plane("one", 1), plane("half", 0.5)}, {"half", "three", "one"}},
      // -0 before +0 whatever the list order.
      {{plane("plus", 0.0), plane("minus", -0.0)}, {"minus", "plus"}},
      // Not-a-number reads as depth 0.
      {{plane("nan", std::nan("")), plane("neg", -0.1)}, {"neg", "nan"}},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(SpatialProjectionResolver::orderedPlanes(c.planes)), c.order);
}

TEST(SpatialProjection, DepthProjectionScalesAboutTheVanishingPoint) {
  const Rect bounds{0, 0, 200, 100};
  struct Case {
    double perspective, depth, scale;
  };
  // The expected scale is 1 / (1 - 0.75 x perspective x depth): perspective 1 and depth 1 give 1 /
  // 0.25 = 4, depth -1 gives 1 / 1.75 = 4/7, and depth 5 is held to 1, so it gives 4 again.
  for (const Case& c : {Case{1, 1, 4}, Case{1, -1, 4.0 / 7}, Case{0.5, 0.5, 1 / (1 - 0.1875)}, Case{1, 5, 4}}) {
    SpatialCamera camera{{0.25, 0.5}, c.perspective};
    const toolkit::Matrix4 m = SpatialProjectionResolver::depthProjection(camera, bounds, c.depth);
    // The vanishing point (50, 50) stays; a point 10 units right of it moves by the scale.
    const toolkit::Offset v = m.transformPoint({50, 50});
    EXPECT_NEAR(v.dx, 50, 1e-9);
    EXPECT_NEAR(v.dy, 50, 1e-9);
    EXPECT_NEAR(m.transformPoint({60, 50}).dx, 50 + 10 * c.scale, 1e-9) << c.perspective << " " << c.depth;
  }
  // Zero, negative and not-a-number perspective each turn the projection off, even at the front
  // depth 1.
  for (double p : {0.0, std::nan(""), -3.0}) {
    EXPECT_TRUE(SpatialProjectionResolver::depthProjection(SpatialCamera{{0.5, 0.5}, p}, bounds, 1).isIdentity()) << p;
  }
  // A vanishing point outside 0..1 is held to the bounds; not-a-number is the middle.
  const toolkit::Offset v = SpatialProjectionResolver::vanishingPointIn(SpatialCamera{{2, std::nan("")}, 0}, bounds);
  EXPECT_EQ(v.dx, 200);
  EXPECT_EQ(v.dy, 50);
}

TEST(SpatialProjection, TheDefaultPoseIsTheIdentityAndOthersMove) {
  const Rect bounds{0, 0, 1000, 500};
  const SpatialCamera camera{{0.5, 0.5}, 0.35};
  // The last two arguments are the focus depth and the plane depth. They differ here, so the
  // identity comes from the default pose and not from a plane lying on the focus.
  EXPECT_TRUE(SpatialProjectionResolver::cameraPose(camera, SpatialCameraPose{}, bounds, 0.3, -0.7).isIdentity());
  // A pose offset to the right shifts a plane in front of the focus to the left by
  // 0.035 x 500 x (1 - 0) (the plane depth clamped from 2).
  const toolkit::Matrix4 m =
      SpatialProjectionResolver::cameraPose(camera, SpatialCameraPose{{3, 0}, 1}, bounds, 0, 2);
  // The pose offset 3 counts as 1, and the 500 is the height of the bounds, not the width: 0.035 x
  // 500 = 17.5.
  EXPECT_NEAR(m.transformPoint({500, 250}).dx, 500 - 17.5, 1e-9);
  const toolkit::Matrix4 z = SpatialProjectionResolver::cameraPose(camera, SpatialCameraPose{{}, 2}, bounds, 0, 0);
  EXPECT_NEAR(z.transformPoint({600, 250}).dx, 700, 1e-9);  // zoom 2 about the vanishing point
}

std::shared_ptr<const ImageLayer> child(const std::string& id, Rect bounds) {
  return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .bounds = bounds}, nullptr, 1, 1, "c.png");
}

std::shared_ptr<const GroupLayer> groupWith(LayerList children, std::vector<SpatialPlane> planes, int depthW,
                                            int depthH, bool withScene = true) {
  GroupFields fields;
  fields.children = std::move(children);
  if (withScene) {
    // The constructor takes the map's height before its width, the reverse of this helper's
    // parameters. The bytes stay empty, so the cases depend on the map's size alone.
    fields.spatialScene = std::make_shared<const SpatialSceneData>(SpatialCamera{{0.5, 0.5}, 0.35}, depthH,
                                                                   std::vector<std::uint8_t>{}, depthW, std::nullopt,
                                                                   std::move(planes), std::nullopt);
  }
  return std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, std::move(fields));
}

TEST(SpatialProjection, ProjectionBoundsComeFromTheBackgroundThenTheDepthMapThenTheGroup) {
  // The box of "empty" runs from x 5 to x 5: its width is zero although its height is 45.
  const LayerList kids{child("bg", {10, 20, 310, 220}), child("empty", {5, 5, 5, 50}), child("fg", {0, 0, 50, 40})};
  const auto bg = plane("bg", -1, 0, true, SpatialPlaneRole::background);
  const auto empty = plane("empty", -1, 0, true, SpatialPlaneRole::background);
  const auto fg = plane("fg", 0.5);
  // The background is found by its role, not its place: it is second in the list here, and its box
  // wins over the depth map.
  EXPECT_EQ(spatialProjectionBounds(*groupWith(kids, {fg, bg}, 1920, 1080)), (Rect{10, 20, 310, 220}));
  // A background whose layer has an empty box is skipped; then the depth map's size.
  EXPECT_EQ(spatialProjectionBounds(*groupWith(kids, {empty, fg}, 1920, 1080)), (Rect{0, 0, 1920, 1080}));
  // An empty background does not end the search; the next one supplies the box.
  EXPECT_EQ(spatialProjectionBounds(*groupWith(kids, {empty, bg}, 0, 0)), (Rect{10, 20, 310, 220}));
  // The depth map counts only with both sides above zero, so 1920 x 0 falls through to the group's
  // own bounds.
  const auto noDepth = groupWith(kids, {fg}, 1920, 0);
  EXPECT_EQ(spatialProjectionBounds(*noDepth), noDepth->bounds());
  const auto plain = groupWith(kids, {}, 0, 0, false);
  EXPECT_EQ(spatialProjectionBounds(*plain), plain->bounds());
}

TEST(SpatialShadows, TheReceiverIsTheNearestPlaneBehind) {
  const std::vector<SpatialPlane> planes = {plane("back", -1), plane("midA", 0), plane("midB", 0), plane("front", 0.8)};
  EXPECT_EQ(SpatialShadowRenderer::receiverFor(planes[3], planes)->layerId(), "midA");  // the earlier on a tie
  // midB shares depth 0 with midA and so is not behind it; the comparison is strict.
  EXPECT_EQ(SpatialShadowRenderer::receiverFor(planes[1], planes)->layerId(), "back");
  EXPECT_EQ(SpatialShadowRenderer::receiverFor(planes[0], planes), nullptr);  // the farthest never casts
}

TEST(SpatialShadows, PlacementsFollowTheLightTheGapAndTheSettings) {
  const Rect bounds{0, 0, 1600, 1000};
  SpatialStudioSettings studio;
  studio.shadowsEnabled = true;
  studio.shadowSoftness = 0.4;
  studio.shadowStrength = 0.35;
  const std::vector<SpatialPlane> planes = {plane("back", 0), plane("front", 0.5), plane("far", 3.5),
                                            plane("quiet", 1, 0, false)};
  const auto p = SpatialShadowRenderer::placementFor(planes[1], planes, bounds, studio);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->receiverLayerId(), "back");
  EXPECT_EQ(p->casterLayerId(), "front");
  // The gap is 0.5 and the shorter side 1000, so the shift is 0.06 x 0.5 x 1000 = 30 units long,
  // split evenly over both axes: 30 / sqrt(2) = 21.2132.
  EXPECT_NEAR(p->offset().dx, 21.2132, 1e-4);
  EXPECT_NEAR(p->offset().dy, -21.2132, 1e-4);
  // Softness 0.4 x 0.03 x gap 0.5 x 1000 = 6.
  EXPECT_NEAR(p->blurSigma(), 6, 1e-9);
  EXPECT_NEAR(p->opacity(), 0.35, 1e-12);
  // The nearest plane behind "far" is "quiet" (z 1, casting or not): a raw gap of 2.5, held to 2
  // for the offset and to 1 for the blur.
  const auto far = SpatialShadowRenderer::placementFor(planes[2], planes, bounds, studio);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->receiverLayerId(), "quiet");
  // Only the length is checked: 120 with the gap held to 2, where the raw 2.5 would give 150. The
  // blur below is 12 instead of 30.
  EXPECT_NEAR(std::hypot(far->offset().dx, far->offset().dy), 0.06 * 2 * 1000, 1e-9);
  EXPECT_NEAR(far->blurSigma(), 0.4 * 0.03 * 1000, 1e-9);
  EXPECT_FALSE(SpatialShadowRenderer::placementFor(planes[3], planes, bounds, studio));  // does not cast
  EXPECT_FALSE(SpatialShadowRenderer::placementFor(planes[0], planes, bounds, studio));  // nothing behind
  studio.shadowStrength = 4;
  EXPECT_EQ(SpatialShadowRenderer::placementFor(planes[1], planes, bounds, studio)->opacity(), 1);
  studio.shadowsEnabled = false;
  EXPECT_FALSE(SpatialShadowRenderer::placementFor(planes[1], planes, bounds, studio));
}

TEST(SpatialShadows, PlacementsCompareByValueAndHashAlike) {
  const SpatialShadowPlacement a("r", "c", {1, 2}, 3, 0.5);
  const SpatialShadowPlacement b("r", "c", {1, 2}, 3, 0.5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SpatialShadowPlacement>{}(a), std::hash<SpatialShadowPlacement>{}(b));
  EXPECT_NE(a, SpatialShadowPlacement("r", "c", {1, 2.5}, 3, 0.5));
  EXPECT_NE(a, SpatialShadowPlacement("c", "r", {1, 2}, 3, 0.5));
  const SpatialShadowPlacement n("r", "c", {1, 2}, std::nan(""), 0.5);
  // Two objects with a not-a-number blur differ because that value is unequal even to itself; in
  // the next check the address comparison answers before any field is read.
  EXPECT_NE(n, SpatialShadowPlacement("r", "c", {1, 2}, std::nan(""), 0.5));
  EXPECT_EQ(n, n);  // the same object
}

TEST(SpatialCaches, RemoveAndClearTellTheListenersOnlyWhenSomethingWent) {
  SpatialShadowCache& shadows = SpatialShadowCache::instance();
  SpatialPosePreviewCache& poses = SpatialPosePreviewCache::instance();
  // Both caches outlive a single case, so leftover entries would disturb the counts below.
  shadows.clear();
  poses.clear();
  int heard = 0;
  const auto s = shadows.listeners().addListener([&] { ++heard; });
  const auto p = poses.listeners().addListener([&] { ++heard; });
  shadows.put("a", "k", toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 255}));
  shadows.put("b", "k", toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 255}));
  poses.put("a", SpatialCameraPose{{1, 0}, 1.5});
  // Drops whatever the puts announced, so that from here on only removals and clears are counted.
  heard = 0;
  shadows.remove("missing");
  poses.remove("missing");
  EXPECT_EQ(heard, 0);
  shadows.remove("a");
  EXPECT_EQ(shadows.get("a", "k"), nullptr);
  EXPECT_NE(shadows.get("b", "k"), nullptr);
  poses.remove("a");
  EXPECT_FALSE(poses.get("a"));
  EXPECT_EQ(heard, 2);
  shadows.clear();
  shadows.clear();
  poses.clear();
  // The first clear still drops "b" and tells once; the second finds nothing and the poses were
  // already empty, so the count goes from 2 to 3.
  EXPECT_EQ(heard, 3);
  EXPECT_TRUE(shadows.empty());
  // The listeners hold a reference to the local counter; left in place, they would write to a dead
  // variable at the next change.
  shadows.listeners().removeListener(s);
  poses.listeners().removeListener(p);
}

}  // namespace
}  // namespace kestrune
