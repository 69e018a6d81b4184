#include "app/services/warp/warp_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/warp/warp_geometry.h"
#include "app/layers/warp/warp_lattice.h"
#include "app/services/deform/deform_test_layer_test.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

using testing::DeformTestLayer;

TEST(WarpRenderer, SamplesPerCellFollowTheCellCount) {
  const std::pair<int, int> cases[] = {{0, 23}, {1, 23}, {2, 16}, {6, 16}, {7, 13}, {8, 12}, {9, 10}, {10, 9}};
  for (const auto& [cells, samples] : cases) EXPECT_EQ(WarpRenderer::samplesPerCell(cells), samples) << cells;
}

TEST(WarpRenderer, PresetWarpIsA24By24Grid) {
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.5;
  const Rect rect{10, 20, 110, 70};
  const WarpMesh mesh = WarpRenderer::meshFor(rect, arc);
  EXPECT_EQ(mesh.xs.size(), 24u);
  EXPECT_EQ(mesh.ys.size(), 24u);
  ASSERT_TRUE(mesh.indices);
  EXPECT_EQ(mesh.indices->size() / 3, 1058u);
  EXPECT_EQ(mesh.indices, gridTriangleIndices(24, 24));  // the shared list itself
  EXPECT_EQ(mesh.positions, warpPositionsAt(rect, arc, mesh.xs, mesh.ys));
}

TEST(WarpRenderer, LatticeGridFollowsItsKnots) {
  // 3 u knots (one split at 0.3) and 2 v knots.
  const std::vector<double> uKnots{0, 0.3, 1}, vKnots{0, 1};
  std::vector<Point> points = identityLatticePoints(uKnots, vKnots);
  points[5].y += 0.2;
  const std::optional<WarpLattice> lattice = WarpLattice::tryBuild(points, {0.3}, {});
  ASSERT_TRUE(lattice);
  WarpSpec custom;
  custom.lattice = lattice;
  const WarpMesh mesh = WarpRenderer::meshFor({0, 0, 100, 100}, custom);
  ASSERT_EQ(mesh.xs.size(), 33u);
  EXPECT_EQ(mesh.xs[16], 0.3);  // the inner knot is a grid line
  EXPECT_EQ(mesh.ys.size(), 24u);
  EXPECT_EQ(mesh.indices->size() / 3, 32u * 23u * 2u);
}

// A 40 x 40 layer at (0, 0) whose body is opaque white with a red 4 x 4 dot at (8, 8).
void dotBody(toolkit::Canvas& canvas) {
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 40, 40), toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
  canvas.drawRect(toolkit::Rect::fromLTWH(8, 8, 4, 4), toolkit::Paint(toolkit::Color(0xFFFF0000)));
}

TEST(WarpRenderer, IdentityWarpPaintsTheBodyDirectly) {
  WarpSpec none;
  none.style = WarpStyle::bulge;  // bend, h and v 0: the identity
  for (const std::optional<WarpSpec>& warp : {std::optional<WarpSpec>{}, std::optional<WarpSpec>(none)}) {
    DeformTestLayer layer("shape", "s", {0, 0, 40, 40});
    layer.warpSpec = warp;
    QImage target = testing::transparentImage(40, 40);
    QImage direct = testing::transparentImage(40, 40);
    toolkit::Canvas canvas(target);
    toolkit::Canvas plain(direct);
    toolkit::Canvas* seen = nullptr;
    WarpRenderer::paintBody(canvas, layer, [&](toolkit::Canvas& c) {
      seen = &c;
      dotBody(c);
    });
    dotBody(plain);
    EXPECT_EQ(seen, &canvas);  // no raster in between
    EXPECT_EQ(target, direct);
  }
}

TEST(WarpRenderer, BulgeMovesAProbePixelWhereTheWarpSays) {
  WarpSpec bulge;
  bulge.style = WarpStyle::bulge;
  bulge.bend = 0.8;
  DeformTestLayer layer("shape", "s", {0, 0, 40, 40});
  layer.warpSpec = bulge;
  // Drawn 4 times larger, so a layer unit is 4 device pixels.
  QImage target = testing::transparentImage(200, 200);
  {
    toolkit::Canvas canvas(target);
    canvas.translate(20, 20);
    canvas.scale(4);
    WarpRenderer::paintBody(canvas, layer, dotBody);
  }
  // The dot's centre (10, 10) lands at warpPoint of (0.25, 0.25).
  const Point moved = warpPoint(bulge, 0.25, 0.25);
  const int px = static_cast<int>(20 + moved.x * 40 * 4), py = static_cast<int>(20 + moved.y * 40 * 4);
  ASSERT_GT(std::hypot(px - 60.0, py - 60.0), 8.0);  // the warp really moves it
  EXPECT_EQ(testing::pixelAt(target, px, py), 0xFF0000FFu);
  // Where the dot was before is body, not dot.
  EXPECT_EQ(testing::pixelAt(target, 60, 60), 0xFFFFFFFFu);
}

TEST(WarpRenderer, NothingWhenTheSourceIsTooSmall) {
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.5;
  for (const Rect box : {Rect{0, 0, 0.2, 40}, Rect{5, 5, 5, 10}}) {
    DeformTestLayer layer("text", "t", box);
    layer.warpSpec = arc;
    QImage target = testing::transparentImage(10, 10);
    toolkit::Canvas canvas(target);
    bool called = false;
    WarpRenderer::paintBody(canvas, layer, [&](toolkit::Canvas&) { called = true; });
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace kestrune
