/*
 * Checks how the puppet renderer orders triangles and how it paints. The ordering tests call
 * indexRunsByDepth directly, on a mesh from the cache or one built by hand, and compare the runs
 * with the pins' depths. The paint tests draw into a transparent 100 x 100 image and read it back,
 * with the shared caches cleared around each test. Declined cases must leave that image as it was,
 * and the warp renderer then has to give the same picture as the plain body.
 */
#include "app/services/puppet/puppet_renderer.h"

#include <gtest/gtest.h>

#include "app/services/deform/deform_test_layer_test.h"
#include "app/services/puppet/puppet_mesh_cache.h"
#include "app/services/puppet/puppet_solution_cache.h"
#include "app/services/warp/warp_renderer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

using testing::DeformTestLayer;

// In fractions of the layer's box: in a 100 unit box the silhouette runs from 5 to 95, which
// leaves pixel (1, 1) outside it.
const std::vector<PuppetContour> kSquare{{{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}}};

PuppetSpec squareSpec(std::vector<PuppetPin> pins, std::vector<PuppetContour> contours = kSquare) {
  return PuppetSpec(std::move(pins), PuppetMode::normal, PuppetDensity::fewer, 0, std::move(contours));
}

PuppetPin pin(Point rest, Point target, int depth = 0) { return PuppetPin{rest, target, std::nullopt, depth}; }

// Takes the same path to the mesh as paintBody, so the layer's puppetSpec has to be set before the
// call.
PuppetMeshPtr meshOf(const DeformTestLayer& layer) {
  return PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
}

// Squared distance from the triangle's centroid to a point.
double centroidDistance(const PuppetMesh& mesh, const std::uint16_t* t, Point p) {
  // Left squared, since callers only compare two distances with each other. The pointer t must
  // have three indices to read.
  double cx = 0, cy = 0;
  for (int k = 0; k < 3; ++k) {
    cx += mesh.positions[2 * t[k]] / 3.0;
    cy += mesh.positions[2 * t[k] + 1] / 3.0;
  }
  return (cx - p.x) * (cx - p.x) + (cy - p.y) * (cy - p.y);
}

TEST(IndexRunsByDepth, SplitsTrianglesByTheirNearestPinsDepth) {
  const Rect box{0, 0, 100, 100};
  DeformTestLayer layer("shape", "a", box);
  // In this box the pins rest at (20, 50) with depth 2 and at (80, 50) with depth 0, the two
  // points measured against below.
  layer.puppetSpec = squareSpec({pin({0.2, 0.5}, {0.2, 0.5}, 2), pin({0.8, 0.5}, {0.9, 0.5}, 0)});
  const PuppetMeshPtr mesh = meshOf(layer);
  ASSERT_TRUE(mesh);
  const std::vector<IndexRun> runs = PuppetRenderer::indexRunsByDepth(*layer.puppetSpec, mesh, box);
  ASSERT_EQ(runs.size(), 2u);
  // The sum would differ if a triangle were lost or put into both runs.
  EXPECT_EQ(runs[0]->size() + runs[1]->size(), mesh->indices.size());
  // Depth 0 first: the triangles nearer the right-hand pin.
  for (std::size_t t = 0; t < runs[0]->size(); t += 3) {
    EXPECT_LE(centroidDistance(*mesh, &(*runs[0])[t], {80, 50}), centroidDistance(*mesh, &(*runs[0])[t], {20, 50}));
  }
  for (std::size_t t = 0; t < runs[1]->size(); t += 3) {
    EXPECT_LT(centroidDistance(*mesh, &(*runs[1])[t], {20, 50}), centroidDistance(*mesh, &(*runs[1])[t], {80, 50}));
  }
}

TEST(IndexRunsByDepth, OneLevelIsTheMeshsOwnList) {
  const Rect box{0, 0, 100, 100};
  const PuppetSpec allAtThree = squareSpec({pin({0.2, 0.5}, {0.2, 0.5}, 3), pin({0.8, 0.5}, {0.9, 0.5}, 3)});
  DeformTestLayer layer("shape", "a", box);
  layer.puppetSpec = allAtThree;
  const PuppetMeshPtr mesh = meshOf(layer);
  ASSERT_TRUE(mesh);
  const std::vector<IndexRun> runs = PuppetRenderer::indexRunsByDepth(allAtThree, mesh, box);
  ASSERT_EQ(runs.size(), 1u);
  // Compares addresses, not contents: an equal copy of the list would fail here.
  EXPECT_EQ(runs[0].get(), &mesh->indices);
}

TEST(IndexRunsByDepth, EquallyNearPinsGiveTheFirstOnesDepth) {
  // Triangle 0's centroid (1, 1) is as near to the pins at (0, 1) and (2, 1); triangle 1 lies by
  // the pin at (9, 9), of depth 3. Which depth the tie takes shows in the order of the runs.
  auto mesh = std::make_shared<PuppetMesh>();
  // Stored as x, y pairs: vertices 0 to 2 are (0, 0), (3, 0), (0, 3) and vertices 3 to 5 are (8,
  // 8), (9, 8), (8, 9).
  mesh->positions = {0, 0, 3, 0, 0, 3, 8, 8, 9, 8, 8, 9};
  mesh->indices = {0, 1, 2, 3, 4, 5};
  // Scales the pins by 10, so rest (0.2, 0.1) becomes (2, 1). Both tied pins are then exactly 1
  // unit from the centroid.
  const Rect box{0, 0, 10, 10};
  const std::vector<std::uint16_t> tie{0, 1, 2}, far{3, 4, 5};
  struct Case {
    const char* name;
    PuppetSpec spec;
    std::vector<std::uint16_t> first, second;
  };
  // The levels are 1, 3 and 5 in both cases, and the far triangle is at 3. A tie that takes 5 is
  // drawn after it, a tie that takes 1 before it.
  const Case cases[] = {
      {"depth 5 listed first", squareSpec({pin({0.0, 0.1}, {0, 0}, 5), pin({0.2, 0.1}, {0, 0}, 1), pin({0.9, 0.9}, {0, 0}, 3)}),
       far, tie},
      {"depth 1 listed first", squareSpec({pin({0.2, 0.1}, {0, 0}, 1), pin({0.0, 0.1}, {0, 0}, 5), pin({0.9, 0.9}, {0, 0}, 3)}),
       tie, far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<IndexRun> runs = PuppetRenderer::indexRunsByDepth(c.spec, mesh, box);
    ASSERT_EQ(runs.size(), 2u);  // the level without triangles gives no run
    EXPECT_EQ(*runs[0], c.first);
    EXPECT_EQ(*runs[1], c.second);
  }
}

// A 100 x 100 body: white, with a red 10 x 10 block at the right pin's rest place (75..85, 45..55).
void body(toolkit::Canvas& canvas) {
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 100, 100), toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
  canvas.drawRect(toolkit::Rect::fromLTWH(75, 45, 10, 10), toolkit::Paint(toolkit::Color(0xFFFF0000)));
}

// Both caches are shared by the whole process, so they are emptied before and after each test to
// keep meshes and solutions from leaking into another one.
class PuppetPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    PuppetMeshCache::instance().clear();
    PuppetSolutionCache::instance().clear();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PuppetPaint, DragsTheBodyWithItsPins) {
  DeformTestLayer layer("shape", "a", {0, 0, 100, 100});
  layer.puppetSpec = squareSpec({pin({0.2, 0.5}, {0.2, 0.5}), pin({0.8, 0.5}, {0.8, 0.8})});
  QImage target = testing::transparentImage(100, 100);
  bool drawn = false;
  {
    // The inner block ends the canvas's lifetime before the image is read.
    toolkit::Canvas canvas(target);
    drawn = PuppetRenderer::paintBody(canvas, layer, body);
  }
  ASSERT_TRUE(drawn);
  // The red block followed its pin 30 units down; the held side stays white.
  EXPECT_EQ(testing::pixelAt(target, 80, 80), 0xFF0000FFu);
  // Red reads back as 0xFF0000FF although body paints it as 0xFFFF0000, because the two calls
  // order the channels differently.
  EXPECT_NE(testing::pixelAt(target, 80, 50), 0xFF0000FFu);
  EXPECT_EQ(testing::pixelAt(target, 20, 50), 0xFFFFFFFFu);
  // Outside the silhouette nothing is drawn.
  EXPECT_EQ(testing::alphaAt(target, 1, 1), 0);
}

TEST_F(PuppetPaint, DeclinesWithoutTouchingTheCanvasSoTheWarpRendererDraws) {
  struct Case {
    const char* name;
    std::optional<PuppetSpec> puppet;
    Rect box;
  };
  // The first two rows stop at paintBody's first check, the others further on.
  const Case cases[] = {
      {"no puppet", {}, {0, 0, 100, 100}},
      {"every pin at rest", squareSpec({pin({0.2, 0.5}, {0.2, 0.5}), pin({0.8, 0.5}, {0.8, 0.5})}), {0, 0, 100, 100}},
      {"no silhouette", squareSpec({pin({0.2, 0.5}, {0.3, 0.5})}, {}), {0, 0, 100, 100}},
      {"raster 0 pixels wide", squareSpec({pin({0.2, 0.5}, {0.3, 0.5})}), {0, 0, 0.2, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeformTestLayer layer("shape", "a", c.box);
    layer.puppetSpec = c.puppet;
    QImage target = testing::transparentImage(100, 100);
    QImage plain = testing::transparentImage(100, 100);
    toolkit::Canvas canvas(target);
    bool called = false;
    // Inside the lambda c is the canvas and hides the loop's test case.
    EXPECT_FALSE(PuppetRenderer::paintBody(canvas, layer, [&](toolkit::Canvas& c) {
      called = true;
      body(c);
    }));
    // The painter would only run to fill a raster, and none of these cases gets that far.
    EXPECT_FALSE(called);
    // Both images are still blank at this point, so equality means that nothing was drawn.
    EXPECT_EQ(target, plain);
    // What the deformed-body painter does next: the warp renderer paints the body as it is.
    WarpRenderer::paintBody(canvas, layer, body);
    toolkit::Canvas reference(plain);
    body(reference);
    EXPECT_EQ(target, plain);
  }
}

}  // namespace
}  // namespace kestrune
