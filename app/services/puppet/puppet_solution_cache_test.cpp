/*
 * Checks the cache of solved puppet meshes by counting how often it builds an entry and how often
 * it runs a solve. Specs in unit coordinates are placed on a layer box, a mesh comes from the mesh
 * cache, and the deformed positions come back as a shared list. Both caches are process-wide
 * singletons, so the fixture empties them around its tests and counts from a baseline. The later
 * tests cover point warping, texture coordinates, key digests and the deformed envelope.
 */
#include "app/services/puppet/puppet_solution_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/layers/warp/warp_geometry.h"
#include "app/services/deform/deform_test_layer_test.h"
#include "app/services/deform/deformation_source.h"
#include "app/services/puppet/puppet_mesh_cache.h"

namespace kestrune {
namespace {

using testing::DeformTestLayer;

// On the default 200 x 100 box this contour spans x 10 to 190 and y 5 to 95.
const std::vector<PuppetContour> kPuppetSolutionCacheSquare{{{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}}};

PuppetPin pinAt(Point rest, Point target, std::optional<double> rotation = {}, int depth = 0) {
  return PuppetPin{rest, target, rotation, depth};
}

PuppetSpec solveSpec(std::vector<PuppetPin> pins, PuppetMode mode = PuppetMode::normal,
                std::vector<PuppetContour> contours = kPuppetSolutionCacheSquare) {
  return PuppetSpec(std::move(pins), mode, PuppetDensity::fewer, 0, std::move(contours));
}

// Two pins: the left one held, the right one dragged down by `drop` (unit coordinates).
PuppetSpec dragged(double drop, PuppetMode mode = PuppetMode::normal) {
  // The drop is a fraction of the box height: 0.25 on a box 100 high takes the right pin from y 50
  // to y 75. The rest points stay fixed, so two drags differ in their targets alone.
  return solveSpec({pinAt({0.2, 0.5}, {0.2, 0.5}), pinAt({0.8, 0.5}, {0.8, 0.5 + drop})}, mode);
}

DeformTestLayer puppetLayer(const std::string& id, const PuppetSpec& puppet, Rect box = {0, 0, 200, 100}) {
  DeformTestLayer layer("shape", id, box);
  layer.puppetSpec = puppet;
  return layer;
}

class SolutionCache : public ::testing::Test {
 protected:
  void SetUp() override {
    PuppetSolutionCache::instance().clear();
    PuppetMeshCache::instance().clear();
    // Read as a baseline because the counters are shared by the whole process and may already hold
    // the work of earlier tests.
    builds0_ = cache_.builds();
    solves0_ = cache_.solves();
  }
  void TearDown() override {
    PuppetSolutionCache::instance().clear();
    PuppetMeshCache::instance().clear();
  }
  // Entries built and solves run by this test.
  std::size_t builds() const { return cache_.builds() - builds0_; }
  std::size_t solves() const { return cache_.solves() - solves0_; }

  PuppetSolutionCache& cache_ = PuppetSolutionCache::instance();
  std::size_t builds0_ = 0, solves0_ = 0;

  PuppetPositions positions(const DeformTestLayer& layer) {
    const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
    EXPECT_TRUE(mesh);
    return deformedMeshPositions(layer, mesh, deformationSourceRect(layer));
  }
};

TEST_F(SolutionCache, SamePinsAreALookupAndEveryDragStepOneSolve) {
  const DeformTestLayer layer = puppetLayer("a", dragged(0.2));
  const PuppetPositions first = positions(layer);
  EXPECT_EQ(solves(), 1u);
  EXPECT_EQ(positions(layer), first);  // the same list, not a copy
  EXPECT_EQ(solves(), 1u);

  // A move below the 1e-5 rounding keeps the drag key.
  EXPECT_EQ(positions(puppetLayer("a", dragged(0.2 + 2e-6))), first);
  // The target y of 0.700002 scales to 70000.2 and rounds to 70000, the same as for a drop of 0.2.
  EXPECT_EQ(solves(), 1u);

  // A real drag step re-solves the same entry, and the moved pin follows.
  const PuppetPositions next = positions(puppetLayer("a", dragged(0.3)));
  EXPECT_EQ(solves(), 2u);
  EXPECT_EQ(builds(), 1u);
  EXPECT_NE(next, first);

  // A mode switch with the same pins re-solves without a new entry.
  positions(puppetLayer("a", dragged(0.3, PuppetMode::rigid)));
  EXPECT_EQ(solves(), 3u);
  EXPECT_EQ(builds(), 1u);
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(SolutionCache, PinnedVerticesReachTheirTargets) {
  const DeformTestLayer layer = puppetLayer("a", dragged(0.25));
  const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
  ASSERT_TRUE(mesh);
  const PuppetPositions solved = positions(layer);
  // The vertex is looked up at the pin's rest point, (0.8, 0.5) of the box. Positions are a flat
  // x, y list, so vertex v is read at 2 v and 2 v + 1.
  const int moved = mesh->nearestVertex({160, 50});
  EXPECT_NEAR((*solved)[2 * moved], 160, 1e-3);
  EXPECT_NEAR((*solved)[2 * moved + 1], 75, 1e-3);
  const int held = mesh->nearestVertex({40, 50});
  EXPECT_NEAR((*solved)[2 * held + 1], 50, 1e-3);
}

TEST_F(SolutionCache, RotatedPinTurnsTheMaterialAroundIt) {
  // One pin held in place and turned a quarter: its arms, 6 units either side at rest, end up
  // above and below it.
  const DeformTestLayer layer = puppetLayer("a", solveSpec({pinAt({0.5, 0.5}, {0.5, 0.5}, M_PI / 2), pinAt({0.1, 0.5}, {0.1, 0.5})}));
  const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
  ASSERT_TRUE(mesh);
  const PuppetPositions solved = positions(layer);
  // 0.045 x 100 is 4.5, so the lower limit of 6 applies. With y pointing down, a positive quarter
  // turn carries the arm from (106, 50) to (100, 56).
  const double arm = std::max(0.045 * 100, 6.0);
  const int right = mesh->nearestVertex({100 + arm, 50});
  EXPECT_NEAR((*solved)[2 * right], 100, 1e-3);
  EXPECT_NEAR((*solved)[2 * right + 1], 50 + arm, 1e-3);
}

TEST_F(SolutionCache, ThirteenthCombinationEvictsTheOldest) {
  for (int i = 0; i < 13; ++i) positions(puppetLayer("layer" + std::to_string(i), dragged(0.1)));
  EXPECT_EQ(cache_.size(), PuppetSolutionCache::kCapacity);
  EXPECT_EQ(builds(), 13u);
  // layer0 went; layer1 is still there and is a lookup.
  const std::size_t before = solves();
  positions(puppetLayer("layer1", dragged(0.1)));
  EXPECT_EQ(solves(), before);
  // An evicted combination is built and solved afresh, so both counters rise.
  positions(puppetLayer("layer0", dragged(0.1)));
  EXPECT_EQ(solves(), before + 1);
  EXPECT_EQ(builds(), 14u);
}

TEST_F(SolutionCache, InvalidatingALayerSparesLayersWhoseIdItPrefixes) {
  positions(puppetLayer("a", dragged(0.1)));
  positions(puppetLayer("ab", dragged(0.1)));
  ASSERT_EQ(cache_.size(), 2u);
  // The id has to match whole: "a" also begins "ab", and a plain prefix test would drop both
  // entries.
  cache_.invalidateLayer("a");
  EXPECT_EQ(cache_.size(), 1u);
  const std::size_t before = solves();
  positions(puppetLayer("ab", dragged(0.1)));
  EXPECT_EQ(solves(), before);
  cache_.clear();
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(SolutionCache, PinLayoutAndWarpMakeNewEntries) {
  positions(puppetLayer("a", dragged(0.1)));
  // Another rest point, a rotation flag, a warp: each is another combination.
  positions(puppetLayer("a", solveSpec({pinAt({0.2, 0.5}, {0.2, 0.5}), pinAt({0.7, 0.5}, {0.7, 0.6})})));
  // Rest points and targets equal those of the 0.1 drag above; only the rotation is new. Even 0.0
  // differs from no rotation, since its presence is part of what tells entries apart.
  positions(puppetLayer("a", solveSpec({pinAt({0.2, 0.5}, {0.2, 0.5}), pinAt({0.8, 0.5}, {0.8, 0.6}, 0.0)})));
  DeformTestLayer warped = puppetLayer("a", dragged(0.1));
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.4;
  warped.warpSpec = arc;
  positions(warped);
  EXPECT_EQ(builds(), 4u);
}

TEST_F(SolutionCache, IdentityPuppetGivesTheRestShapeUnderTheWarp) {
  DeformTestLayer layer = puppetLayer("a", solveSpec({pinAt({0.5, 0.5}, {0.5, 0.5})}));
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.4;
  layer.warpSpec = arc;
  const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
  ASSERT_TRUE(mesh);
  const PuppetPositions rest = positions(layer);
  EXPECT_EQ(*rest, warpLocal(mesh->positions, arc, deformationSourceRect(layer)));
  // The pin's target equals its rest point, so there is nothing to solve and the warp alone shapes
  // the result.
  EXPECT_EQ(solves(), 0u);
}

TEST_F(SolutionCache, MeshWithoutTrianglesIsItsOwnPositions) {
  auto mesh = std::make_shared<PuppetMesh>();
  mesh->positions = {1, 2, 3, 4};
  const PuppetPositions out = cache_.positionsFor([](const std::vector<float>& p) { return p; }, {0, 0, 10, 10}, "a",
                                                  mesh, dragged(0.2), nullptr);
  // Comparing addresses proves that the result points into the mesh itself and is no copy.
  EXPECT_EQ(out.get(), &mesh->positions);
  EXPECT_EQ(cache_.size(), 0u);
}

TEST(WarpLocal, WarpsInsideAndKeepsTheDistanceBeyondTheBorder) {
  WarpSpec bulge;
  bulge.style = WarpStyle::bulge;
  bulge.bend = 0.5;
  const Rect rect{10, 20, 110, 70};  // 100 x 50
  // In unit coordinates of the rectangle these are (0.5, 0.5), (0, 0), (1.2, 0.5) and (-0.2, 1.5):
  // one inside, one on a corner, two beyond the border.
  const std::vector<float> in{60, 45, 10, 20, 130, 45, -10, 95};
  const std::vector<float> out = warpLocal(in, bulge, rect);
  const Point centre = warpPoint(bulge, 0.5, 0.5);
  EXPECT_FLOAT_EQ(out[0], static_cast<float>(centre.x * 100 + 10));
  EXPECT_FLOAT_EQ(out[1], static_cast<float>(centre.y * 50 + 20));
  const Point corner = warpPoint(bulge, 0, 0);
  EXPECT_FLOAT_EQ(out[2], static_cast<float>(corner.x * 100 + 10));
  // (130, 45) is 0.2 of the width beyond the right edge at v = 0.5.
  const Point right = warpPoint(bulge, 1, 0.5);
  EXPECT_FLOAT_EQ(out[4], static_cast<float>((right.x + 0.2) * 100 + 10));
  // The last point is clamped to (0, 1) and warped there; the parts cut off, -0.2 and +0.5, are
  // then added back before scaling.
  const Point bottomLeft = warpPoint(bulge, 0, 1);
  EXPECT_FLOAT_EQ(out[6], static_cast<float>((bottomLeft.x - 0.2) * 100 + 10));
  EXPECT_FLOAT_EQ(out[7], static_cast<float>((bottomLeft.y + 0.5) * 50 + 20));
  // A rectangle of zero width has no unit coordinates to divide by, so the points come back
  // unchanged.
  EXPECT_EQ(warpLocal(in, bulge, Rect{0, 0, 0, 10}), in);
}

TEST(PuppetTexCoords, MapTheMeshIntoTheRastersInnerRect) {
  PuppetMesh mesh;
  mesh.positions = {10, 20, 110, 70, 60, 45};
  // The 100 x 50 rectangle fills 200 x 100 pixels inside a 2 pixel border, so (60, 45) becomes (50
  // x 2 + 2, 25 x 2 + 2) = (102, 52).
  const toolkit::Image raster = toolkit::Image::fromPremultiplied(204, 104, std::vector<std::uint8_t>(204 * 104 * 4));
  EXPECT_EQ(puppetTexCoords(mesh, Rect{10, 20, 110, 70}, raster), (std::vector<float>{2, 2, 202, 102, 102, 52}));
}

TEST(PuppetKeys, DigestsOfDragAndWarp) {
  const PuppetSpec s = solveSpec({pinAt({0.2, 0.5}, {0.123456, -0.5}), pinAt({0.8, 0.5}, {0.8, 0.5}, 0.000015)}, PuppetMode::rigid);
  // Targets and rotations are scaled by 1e5 and rounded: 0.123456 gives 12346 and 0.000015 gives
  // 2. A pin without a rotation writes "a" in that place, and rest points do not appear.
  EXPECT_EQ(dragKeyOf(s), "rigid|12346,-50000,a;80000,50000,2;");
  EXPECT_EQ(warpDigest(nullptr), "-");
  WarpSpec identity;
  identity.style = WarpStyle::arc;  // bend 0
  // A style with no bend digests like no warp at all.
  EXPECT_EQ(warpDigest(&identity), "-");
  WarpSpec arc = identity;
  arc.bend = 0.5;
  EXPECT_EQ(warpDigest(&arc).rfind("\"arc\",0.5,", 0), 0u);
}

class Envelope : public SolutionCache {};

TEST_F(Envelope, CoversTheDeformedMeshAndReachesPaintBounds) {
  DeformTestLayer layer = puppetLayer("a", dragged(0.6));
  const std::optional<Rect> envelope = solvedPuppetEnvelope(layer);
  ASSERT_TRUE(envelope);
  // The dragged pin sits at (160, 110), below the layer's box.
  EXPECT_GE(envelope->bottom, 111.0 - 1e-3);
  EXPECT_NEAR(envelope->left, 10 - 1, 15);  // the contour's left edge stays about in place
  EXPECT_NEAR(envelope->top, 5 - 1, 15);

  installPuppetDeformedEnvelopeHook();
  EXPECT_GE(layer.paintBounds().bottom, envelope->bottom);
  // The hook is global, so an empty one is set to keep it out of the paint bounds of later tests.
  setPuppetDeformedEnvelopeHook({});
}

TEST_F(Envelope, NoneWithoutAMesh) {
  struct Case {
    const char* name;
    PuppetSpec puppet;
  };
  // The second contour is 0.0000001 of the height thick, 1e-5 units on this box: it has an outline
  // but no mesh comes of it.
  const Case cases[] = {
      {"no silhouette", solveSpec({pinAt({0.5, 0.5}, {0.6, 0.5})}, PuppetMode::normal, {})},
      {"a contour too thin to hold triangles", solveSpec({pinAt({0.5, 0.5}, {0.6, 0.5})}, PuppetMode::normal,
                                                    {{{0.1, 0.5}, {0.9, 0.5}, {0.5, 0.5000001}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(solvedPuppetEnvelope(puppetLayer("a", c.puppet)));
  }
  DeformTestLayer noPuppet("shape", "b", {0, 0, 10, 10});
  EXPECT_FALSE(solvedPuppetEnvelope(noPuppet));
}

}  // namespace
}  // namespace kestrune
