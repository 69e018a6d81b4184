/*
 * Checks the alpha tracer from the inside out: first the pure tracing on images of a few pixels,
 * where exact points can be written down, then the simplification and path helpers, and last the
 * coroutine, awaited directly and run by a StrokeContourCache. Images come from alphaImage and
 * opaque, and signedArea2 turns the direction of a loop into a sign. The cache test is one
 * sequence: its failure step relies on the outline v1 having landed first.
 */
#include "app/services/effects/stroke_contour/alpha_contour_tracer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// RGBA bytes of a w x h image whose alpha is given row by row (colour channels 0).
std::vector<std::uint8_t> alphaImage(int w, int h, const std::vector<int>& alphas) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
  // Alpha is byte 3 of a pixel. alphas must hold at least w * h values, because it is indexed
  // without a check.
  for (int i = 0; i < w * h; ++i) rgba[static_cast<std::size_t>(i) * 4 + 3] = static_cast<std::uint8_t>(alphas[i]);
  return rgba;
}

std::vector<std::uint8_t> opaque(int w, int h) { return alphaImage(w, h, std::vector<int>(w * h, 255)); }

// Twice the signed area in y-down coordinates: negative runs counter-clockwise on screen.
double signedArea2(const ContourLoop& loop) {
  // Shoelace sum; the modulo adds the closing edge from the last point to the first. The 4 x 4
  // square below gives -31: twice its area of 16 less four cut corners of 0.125.
  double sum = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Point a = loop[i];
    const Point b = loop[(i + 1) % loop.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

TEST(AlphaContourTracerTest, AnOpaqueSquareTracesItsBorderCounterClockwise) {
  const auto loops = traceAlphaContours(opaque(4, 4), 4, 4);
  ASSERT_EQ(loops.size(), 1u);
  // Between alpha 0 at centre -0.5 and 255 at 0.5 the threshold 127.5 is crossed halfway, at 0, so
  // the sides fall on the pixel border and the corners are cut by half a pixel.
  const ContourLoop expected = {{0, 3.5}, {0.5, 4}, {3.5, 4}, {4, 3.5}, {4, 0.5}, {3.5, 0}, {0.5, 0}, {0, 0.5}};
  EXPECT_EQ(loops[0], expected);
  EXPECT_LT(signedArea2(loops[0]), 0);
}

TEST(AlphaContourTracerTest, AHoleRunsClockwise) {
  std::vector<int> alphas(25, 255);
  // Index 12 is row 2, column 2 of the 5 x 5 image, its centre pixel.
  alphas[12] = 0;
  const auto loops = traceAlphaContours(alphaImage(5, 5, alphas), 5, 5);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_LT(signedArea2(loops[0]), 0);
  const ContourLoop hole = {{2, 2.5}, {2.5, 2}, {3, 2.5}, {2.5, 3}};
  EXPECT_EQ(loops[1], hole);
  EXPECT_GT(signedArea2(loops[1]), 0);
}

TEST(AlphaContourTracerTest, SmallShapesDiagonalsAndThresholds) {
  const auto pixel = traceAlphaContours(opaque(1, 1), 1, 1);
  ASSERT_EQ(pixel.size(), 1u);
  EXPECT_EQ(pixel[0], (ContourLoop{{0.5, 1}, {1, 0.5}, {0.5, 0}, {0, 0.5}}));
  // Four sides of sqrt(0.5) make about 2.83, just above the 2 px below which a loop is left out,
  // so a single pixel survives.
  EXPECT_NEAR(loopPerimeter(pixel[0]), 2.83, 0.01);

  EXPECT_TRUE(traceAlphaContours(alphaImage(2, 2, {100, 100, 100, 100}), 2, 2).empty());
  EXPECT_TRUE(traceAlphaContours({}, 0, 3).empty());

  // Diagonal pixels: a centre mean of exactly 127.5 is outside (two diamonds); 132.5 joins them.
  EXPECT_EQ(traceAlphaContours(alphaImage(2, 2, {255, 0, 0, 255}), 2, 2).size(), 2u);
  const auto joined = traceAlphaContours(alphaImage(2, 2, {255, 10, 10, 255}), 2, 2);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_LT(signedArea2(joined[0]), 0);

  // Sub-pixel crossings: from the transparent corner at -0.5 to alpha 191 at 0.5, t = 127.5 / 191.
  const auto soft = traceAlphaContours(alphaImage(3, 1, {191, 255, 191}), 3, 1);
  ASSERT_EQ(soft.size(), 1u);
  double minX = 10;
  for (const Point& p : soft[0]) minX = std::min(minX, p.x);
  EXPECT_NEAR(minX, -0.5 + 127.5 / 191.0, 1e-9);
}

TEST(AlphaContourTracerTest, SimplificationKeepsOnlyWhatLeavesTheTolerance) {
  // The inner points lie 0.2 and 0.3 from the chord, inside the 0.35 tolerance; the 0.5 of the
  // bent line lies outside it.
  const ContourLoop straight = {{0, 0}, {1, 0.2}, {2, 0}, {3, 0.3}, {4, 0}};
  EXPECT_EQ(simplifyOpen(straight), (ContourLoop{{0, 0}, {4, 0}}));
  const ContourLoop bent = {{0, 0}, {1, 0.5}, {2, 0}};
  EXPECT_EQ(simplifyOpen(bent), bent);
  // A segment of zero length has no direction, so the distance is the one to its point: 3, 4, 5.
  EXPECT_DOUBLE_EQ(segmentDistance({3, 4}, {0, 0}, {0, 0}), 5);
  // The nearest point is the end (2, 0), not the foot of the perpendicular on the extended line,
  // which would give 1.
  EXPECT_DOUBLE_EQ(segmentDistance({5, 1}, {0, 0}, {2, 0}), std::hypot(3, 1));
  // Loops of fewer than three points make no sub-path.
  EXPECT_TRUE(contoursToPath({{{0, 0}, {1, 0}}}).isEmpty());
  // The two-point loop in front must not disturb the triangle, which covers the side where x is
  // greater than y.
  const auto triangle = contoursToPath({{{0, 0}, {1, 0}}, {{0, 0}, {4, 0}, {4, 4}}});
  EXPECT_TRUE(triangle.contains({3, 1}));
  EXPECT_FALSE(triangle.contains({1, 3}));
}

TEST(AlphaContourTracerTest, TracesOnAWorkerAndShiftsByTheOffset) {
  const auto body = toolkit::Image::fromPremultiplied(4, 4, opaque(4, 4));
  const TracedContour traced = toolkit::blockingWait(traceStrokeContour(body, [](const toolkit::Image& image) {
    return std::pair<toolkit::Image, toolkit::Offset>{image, {10, 20}};
  }));
  ASSERT_EQ(traced.loops.size(), 1u);
  // The first point of the unshifted square, (0, 3.5), plus the offset (10, 20).
  EXPECT_EQ(traced.loops[0][0], (Point{10, 23.5}));
  EXPECT_TRUE(traced.path.contains({12, 22}));
}

TEST(AlphaContourTracerTest, TheCacheTracesThroughItOnAWorker) {
  StrokeContourCache cache;
  installAlphaContourTracer(cache);
  int landed = 0;
  cache.addListener([&] { ++landed; });
  const auto body = toolkit::Image::fromPremultiplied(4, 4, opaque(4, 4));
  cache.request("layer|body|0", "v1", body, [](const toolkit::Image& image) {
    return std::pair<toolkit::Image, toolkit::Offset>{image, {10, 20}};
  });
  // The outline lands through the event loop, so the test has to pump it until the listener has
  // run.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return landed == 1; }));
  const auto loops = cache.lookupLoops("layer|body|0");
  ASSERT_TRUE(loops);
  ASSERT_EQ(loops->size(), 1u);
  EXPECT_EQ((*loops)[0][0], (Point{10, 23.5}));
  EXPECT_TRUE(cache.isFresh("layer|body|0", "v1"));
  const auto path = cache.lookup("layer|body|0");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->contains({12, 22}));

  // A failing prepare keeps the old outline.
  cache.request("layer|body|0", "v2", body, [](const toolkit::Image&) -> std::pair<toolkit::Image, toolkit::Offset> {
    throw std::runtime_error("no pixels");
  });
  // A failed trace notifies no listener, so the end of the pending work is the signal to wait for.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !cache.hasPending(); }));
  EXPECT_TRUE(cache.isFresh("layer|body|0", "v1"));

  // A trace that lands after clear is stored nowhere.
  cache.request("layer|body|0", "v3", body, {});
  cache.clear();
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !cache.hasPending(); }));
  // clear empties the pending maps at once, so hasPending is already false while the trace may
  // still run. Pumping until settled gives it the chance to land before the lookup.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(cache.lookup("layer|body|0"));
}

}  // namespace
}  // namespace kestrune
