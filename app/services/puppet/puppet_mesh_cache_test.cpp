/*
 * Exercises the mesh cache through its public calls, mostly on a fresh cache per test so that
 * sizes and build counts start at zero. Whether a request was a hit is read from the build counter
 * or from pointer equality with an earlier mesh. Two helpers build specs and layers with defaults,
 * so each test spells out only the input it varies.
 */
#include "app/services/puppet/puppet_mesh_cache.h"

#include <gtest/gtest.h>

#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

// In fractions of the layer bounds, with a margin of 0.05 on each side.
const PuppetContour kDiamond = {{0.5, 0.05}, {0.95, 0.5}, {0.5, 0.95}, {0.05, 0.5}};

PuppetSpec spec(std::vector<PuppetPin> pins = {}, PuppetDensity density = PuppetDensity::normal,
                std::vector<PuppetContour> contours = {kDiamond}) {
  return PuppetSpec(std::move(pins), PuppetMode::normal, density, 0, std::move(contours));
}

PuppetMeshLayer layer(std::string id, const PuppetSpec* puppet = nullptr, const WarpSpec* warp = nullptr,
                      Rect bounds = Rect{0, 0, 200, 120}) {
  return PuppetMeshLayer{std::move(id), bounds, puppet, warp};
}

// Collects log lines for as long as it lives. The sink captures `this`, so the destructor has to
// remove it, or later logging would write into a dead object.
struct LogLines {
  std::vector<std::string> lines;
  LogLines() {
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { toolkit::Logger::setSink({}); }
};

TEST(PuppetMeshCache, NoSilhouetteOrEmptyBoundsLeaveTheCacheAlone) {
  PuppetMeshCache cache;
  const PuppetSpec bare = spec({}, PuppetDensity::normal, {});
  // A contour of two points is no silhouette, so this spec must be turned away like the one
  // without contours.
  const PuppetSpec line = spec({}, PuppetDensity::normal, {{{0, 0}, {1, 1}}});
  const PuppetSpec good = spec();
  EXPECT_FALSE(cache.meshFor(layer("L1")));
  EXPECT_FALSE(cache.meshFor(layer("L1", &bare)));
  EXPECT_FALSE(cache.meshFor(layer("L1", &line)));
  EXPECT_FALSE(cache.meshFor(layer("L1", &good, nullptr, Rect{0, 0, 0, 50})));
  EXPECT_FALSE(cache.meshFor(layer("L1", &good, nullptr, Rect{0, 0, 50, std::nan("")})));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.builds(), 0u);
}

TEST(PuppetMeshCache, BuildsOnceAndSharesTheMesh) {
  PuppetMeshCache cache;
  const PuppetSpec puppet = spec({PuppetPin{{0.5, 0.5}, {0.5, 0.5}, std::nullopt, 0}});
  auto first = cache.meshFor(layer("L1", &puppet));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isEmpty());
  EXPECT_EQ(cache.meshFor(layer("L1", &puppet)), first) << "the same mesh object";
  EXPECT_EQ(cache.builds(), 1u);
  // The pin's rest point (100, 60) is a vertex.
  const int v = first->nearestVertex(Point{100, 60});
  // Exact equality holds because 100 and 60 are representable as floats and the anchor goes into
  // the mesh unmoved.
  EXPECT_EQ(first->positions[2 * v], 100.0f);
  EXPECT_EQ(first->positions[2 * v + 1], 60.0f);
}

TEST(PuppetMeshCache, WhatChangesTheKey) {
  PuppetMeshCache cache;
  const PuppetSpec resting = spec({PuppetPin{{0.5, 0.5}, {0.5, 0.5}, std::nullopt, 0}});
  auto base = cache.meshFor(layer("L1", &resting));
  ASSERT_TRUE(base);

  // Dragging a pin's target keeps the mesh.
  const PuppetSpec dragged = spec({PuppetPin{{0.5, 0.5}, {0.8, 0.2}, std::nullopt, 0}});
  EXPECT_EQ(cache.meshFor(layer("L1", &dragged)), base);
  EXPECT_EQ(cache.builds(), 1u);

  // These build anew.
  const PuppetSpec movedRest = spec({PuppetPin{{0.4, 0.5}, {0.8, 0.2}, std::nullopt, 0}});
  const PuppetSpec turned = spec({PuppetPin{{0.5, 0.5}, {0.5, 0.5}, 0.3, 0}});
  const PuppetSpec denser = spec({PuppetPin{{0.5, 0.5}, {0.5, 0.5}, std::nullopt, 0}}, PuppetDensity::more);
  EXPECT_NE(cache.meshFor(layer("L1", &movedRest)), base);
  EXPECT_NE(cache.meshFor(layer("L1", &turned)), base);
  EXPECT_NE(cache.meshFor(layer("L1", &denser)), base);
  EXPECT_NE(cache.meshFor(layer("L1", &resting, nullptr, Rect{0, 0, 200, 121})), base);
  // The base and the four variants make five builds; the dragged pin added none.
  EXPECT_EQ(cache.builds(), 5u);
  // A turned pin adds its two arms.
  EXPECT_EQ(cache.meshFor(layer("L1", &turned))->vertexCount(), base->vertexCount() + 2);
}

TEST(PuppetMeshCache, AWarpRaisesOnlyTheFewerDensity) {
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.4;
  WarpSpec flat = arc;
  // The style stays an arc, but with no bend the warp is the identity and must not raise the
  // subdivisions.
  flat.bend = 0;
  const PuppetSpec fewer = spec({}, PuppetDensity::fewer);
  const PuppetSpec normal = spec();
  EXPECT_EQ(subdivisionsFor(layer("L1"), fewer), 16);
  EXPECT_EQ(subdivisionsFor(layer("L1", nullptr, &flat), fewer), 16) << "an identity warp";
  EXPECT_EQ(subdivisionsFor(layer("L1", nullptr, &arc), fewer), 24);
  EXPECT_EQ(subdivisionsFor(layer("L1", nullptr, &arc), normal), 32);
  EXPECT_EQ(subdivisionsFor(layer("L1", nullptr, &arc), spec({}, PuppetDensity::more)), 64);

  PuppetMeshCache cache;
  auto plain = cache.meshFor(layer("L1", &fewer));
  auto warped = cache.meshFor(layer("L1", &fewer, &arc));
  EXPECT_NE(plain, warped);
  EXPECT_GT(warped->vertexCount(), plain->vertexCount());
  // Both layers come to 32 subdivisions, so their keys are equal and they share one mesh even
  // though only one has a warp.
  EXPECT_EQ(cache.meshFor(layer("L1", &normal, &arc)), cache.meshFor(layer("L1", &normal)));
}

TEST(PuppetMeshCache, KeyText) {
  const PuppetSpec puppet = spec({PuppetPin{{0.5, 0.5}, {0.9, 0.9}, std::nullopt, 0}});
  // The sizes come from the edges: 110.25 - 10 = 100.25 and 60.5 - 10 = 50.5. The pin's target of
  // 0.9 leaves no trace in the key.
  EXPECT_EQ(PuppetMeshCache::keyFor(layer("L1", &puppet, nullptr, Rect{10, 10, 110.25, 60.5}), puppet),
            "L1|" + puppet.meshSignature() + "|1|-7c769a460f107c89|100.250x50.500|32");
}

TEST(PuppetMeshCache, LeastRecentlyUsedGoesFirst) {
  PuppetMeshCache cache;
  const PuppetSpec puppet = spec();
  auto request = [&](int i) { return cache.meshFor(layer("L" + std::to_string(i), &puppet)); };
  // 65 layers for 64 places: adding L64 pushes out L0.
  for (int i = 0; i < 65; ++i) request(i);
  EXPECT_EQ(cache.size(), PuppetMeshCache::kCapacity);
  EXPECT_EQ(cache.builds(), 65u);
  // Building L0 again pushes out L1 in turn, which leaves L2 as the oldest.
  request(0);
  EXPECT_EQ(cache.builds(), 66u) << "the first, untouched since, was dropped and is built again";

  // Touching an entry keeps it: L2 is now the oldest but was asked for again, so L3 goes.
  request(2);
  EXPECT_EQ(cache.builds(), 66u);
  // L100 needs a place, and after the touch above the oldest entry is L3.
  request(100);
  request(2);
  EXPECT_EQ(cache.builds(), 67u);
  request(3);
  EXPECT_EQ(cache.builds(), 68u);
}

TEST(PuppetMeshCache, InvalidatingALayerKeepsLayersWithLongerIds) {
  PuppetMeshCache cache;
  const PuppetSpec a = spec();
  // Another density gives the same layer a second key, so L7 has two entries to drop.
  const PuppetSpec b = spec({}, PuppetDensity::fewer);
  cache.meshFor(layer("L7", &a));
  cache.meshFor(layer("L7", &b));
  auto kept = cache.meshFor(layer("L70", &a));
  cache.invalidateLayer("L7");
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.meshFor(layer("L70", &a)), kept);
  cache.meshFor(layer("L7", &a));
  // Three builds before the invalidation and one for L7 afterwards; the L70 request in between was
  // a hit.
  EXPECT_EQ(cache.builds(), 4u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  // `kept` still owns the old mesh, so the rebuilt one cannot land at the same address and the
  // comparison is meaningful.
  EXPECT_NE(cache.meshFor(layer("L70", &a)), kept);
}

TEST(PuppetMeshCache, AFailedBuildIsKeptAsNothingAndLoggedOnce) {
  LogLines log;
  PuppetMeshCache cache;
  // A silhouette whose points all lie on one line encloses nothing.
  const PuppetSpec flat = spec({}, PuppetDensity::normal, {{{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}}});
  const PuppetMeshLayer l = layer("L9", &flat);
  EXPECT_FALSE(cache.meshFor(l));
  // The second request finds the stored null, so it neither builds nor logs again.
  EXPECT_FALSE(cache.meshFor(l));
  EXPECT_EQ(cache.builds(), 1u);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains(PuppetMeshCache::keyFor(l, flat)));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "[puppet] fine: mesh for " + PuppetMeshCache::keyFor(l, flat) +
                              " not built - the silhouette encloses no area");
}

TEST(PuppetMeshCache, OneCachePerProcess) {
  PuppetMeshCache& cache = PuppetMeshCache::instance();
  EXPECT_EQ(&cache, &PuppetMeshCache::instance());
  const PuppetSpec puppet = spec();
  auto mesh = cache.meshFor(layer("process-wide", &puppet));
  EXPECT_EQ(PuppetMeshCache::instance().meshFor(layer("process-wide", &puppet)), mesh);
  // The shared cache outlives this test, so the entry is removed to leave nothing behind for
  // others in the process.
  cache.invalidateLayer("process-wide");
}

}  // namespace
}  // namespace kestrune
