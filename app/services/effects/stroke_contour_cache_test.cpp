#include "app/services/effects/stroke_contour_cache.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/services/effects/effects_fixtures_test.h"

#include "toolkit/async/clock.h"
#include "toolkit/async/completer.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using effects_testing::deliverPosted;
using effects_testing::LogLines;

using namespace std::chrono_literals;
using Loops = std::vector<ContourLoop>;


toolkit::Image contourPixel() { return toolkit::Image::fromPremultiplied(1, 1, {255, 255, 255, 255}); }

PrepareTrace asIs() {
  return [](const toolkit::Image& image) { return std::pair<toolkit::Image, toolkit::Offset>(image, {}); };
}

// A square of side s at (x, y), the body on the side of (dy, -dx): counter-clockwise on screen.
ContourLoop square(double x, double y, double s) { return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}}; }

// Traces held until the test answers them.
struct FakeTracer {
  struct Job {
    toolkit::Image image;
    toolkit::Completer<TracedContour> done;
  };
  std::vector<Job> jobs;

  StrokeContourCache::Tracer tracer() {
    return [this](toolkit::Image image, PrepareTrace prepare) {
      jobs.push_back({prepare(image).first, toolkit::Completer<TracedContour>("fake trace")});
      return jobs.back().done.future();
    };
  }
  void land(std::size_t i, Loops loops) {
    TracedContour contour{std::move(loops), {}};
    for (const auto& loop : contour.loops) {
      std::vector<toolkit::Offset> points;
      for (const Point& p : loop) points.push_back({p.x, p.y});
      contour.path.addPolygon(points, true);
    }
    jobs.at(i).done.complete(std::move(contour));
    deliverPosted();
  }
  void fail(std::size_t i) {
    jobs.at(i).done.completeError(std::make_exception_ptr(std::runtime_error("no edge")));
    deliverPosted();
  }
};

class StrokeContourCacheTest : public ::testing::Test {
 protected:
  FakeTracer tracing;
  StrokeContourCache cache{tracing.tracer()};
  int notified = 0;
  std::size_t listening = cache.addListener([this] { ++notified; });
  const std::string key = StrokeContourCache::keyFor("layer", "body");
};

TEST(StrokeContourKey, LayerIdTagAndZero) {
  EXPECT_EQ(StrokeContourCache::keyFor("a", "body"), "a|body|0");
  EXPECT_EQ(StrokeContourCache::keyFor("a|b", "body@2"), "a|b|body@2|0");
}

TEST_F(StrokeContourCacheTest, ATraceRunsOncePerSignatureAndOnlyTheNewestRequestWaits) {
  EXPECT_TRUE(cache.needsTrace(key, "s1"));
  EXPECT_FALSE(cache.lookup(key));
  cache.request(key, "s1", contourPixel(), asIs());
  EXPECT_TRUE(cache.hasPending());
  EXPECT_FALSE(cache.needsTrace(key, "s1"));
  EXPECT_TRUE(cache.needsTrace(key, "s2"));
  cache.request(key, "s2", contourPixel(), asIs());
  cache.request(key, "s3", contourPixel(), asIs());  // replaces s2 in the queue
  EXPECT_TRUE(cache.needsTrace(key, "s2"));
  EXPECT_FALSE(cache.needsTrace(key, "s3"));
  ASSERT_EQ(tracing.jobs.size(), 1u);

  tracing.land(0, {square(0, 0, 4)});
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(cache.isFresh(key, "s1"));
  ASSERT_TRUE(cache.lookup(key));
  EXPECT_EQ(cache.lookup(key)->getBounds(), toolkit::Rect::fromLTRB(0, 0, 4, 4));
  ASSERT_EQ(tracing.jobs.size(), 2u);  // the queued s3 starts when s1 lands
  EXPECT_TRUE(cache.hasPending());
  // While s3 is traced the older outline is what the stroke draws.
  EXPECT_FALSE(cache.isFresh(key, "s3"));
  EXPECT_EQ(cache.lookupLoops(key)->size(), 1u);

  const auto held = cache.lookupLoops(key);
  tracing.land(1, {square(1, 1, 2), square(5, 5, 1)});
  EXPECT_TRUE(cache.isFresh(key, "s3"));
  EXPECT_FALSE(cache.isFresh(key, "s1"));
  EXPECT_EQ(cache.lookupLoops(key)->size(), 2u);
  EXPECT_EQ(held->size(), 1u);  // loops lent earlier stay whole
  EXPECT_FALSE(cache.hasPending());
}

TEST_F(StrokeContourCacheTest, RemoveMatchesWholeLayerIdsAndLateTracesLandNowhere) {
  const std::string other = StrokeContourCache::keyFor("layer2", "body");
  const std::string barred = StrokeContourCache::keyFor("layer|x", "body@2");
  cache.request(key, "s", contourPixel(), asIs());
  cache.request(other, "s", contourPixel(), asIs());
  cache.request(barred, "s", contourPixel(), asIs());
  tracing.land(1, {square(0, 0, 1)});
  tracing.land(2, {square(0, 0, 1)});
  cache.remove("layer");
  EXPECT_TRUE(cache.isFresh(other, "s"));
  EXPECT_TRUE(cache.isFresh(barred, "s"));
  EXPECT_TRUE(cache.needsTrace(key, "s"));
  tracing.land(0, {square(0, 0, 3)});  // removed while running: dropped
  EXPECT_FALSE(cache.lookup(key));

  cache.request(key, "t", contourPixel(), asIs());
  cache.clear();
  tracing.land(3, {square(0, 0, 3)});
  EXPECT_FALSE(cache.lookup(key));
  EXPECT_FALSE(cache.lookup(other));
  EXPECT_FALSE(cache.hasPending());
}

TEST_F(StrokeContourCacheTest, AFailingTraceIsRetriedOnceUntilTheBodyChanges) {
  LogLines log;
  cache.request(key, "s", contourPixel(), asIs());
  tracing.fail(0);
  EXPECT_TRUE(log.has("StrokeContourCache: trace failed for layer|body|0: no edge"));
  EXPECT_TRUE(cache.needsTrace(key, "s"));  // one more try
  cache.request(key, "s", contourPixel(), asIs());
  tracing.fail(1);
  EXPECT_FALSE(cache.needsTrace(key, "s"));  // given up for this body
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(cache.hasPending());
  // Nothing will trace it again, so a settled render does not wait or render twice for it.
  int renders = 0;
  auto render = [&]() -> QCoro::Task<toolkit::Image> {
    ++renders;
    cache.noteNeeded(key, "s");
    co_return toolkit::Image();
  };
  toolkit::testing::await(cache.renderSettled(render, {}));
  EXPECT_EQ(renders, 1);

  EXPECT_TRUE(cache.needsTrace(key, "s2"));  // the layer changed
  cache.request(key, "s2", contourPixel(), asIs());
  tracing.land(2, {square(0, 0, 2)});
  EXPECT_TRUE(cache.isFresh(key, "s2"));
  cache.remove("layer");
  EXPECT_TRUE(cache.needsTrace(key, "s"));  // removal forgets the failures too
}

TEST(StrokeContourCacheWithoutTracer, RequestsTraceNothingAndWaitForNothing) {
  LogLines log;
  StrokeContourCache cache;
  const std::string key = StrokeContourCache::keyFor("l", "body");
  cache.request(key, "s", contourPixel(), asIs());
  cache.request(key, "s", contourPixel(), asIs());
  EXPECT_FALSE(cache.hasPending());
  EXPECT_FALSE(cache.lookup(key));
  EXPECT_EQ(log.count("no tracer is installed"), 1);
}

// ---- the stroke contours' settled render ---------------------------------------------------

struct StrokeContourCacheRenders {
  int count = 0;
  std::vector<int> discarded;
  std::function<void(int)> during;  // what the n-th render notes
  SettledRender render() {
    return [this]() -> QCoro::Task<toolkit::Image> {
      const int n = ++count;
      if (during) during(n);
      co_return toolkit::Image::fromPremultiplied(n, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(n) * 4));
    };
  }
  DiscardRender discard() {
    return [this](toolkit::Image& image) { discarded.push_back(image.width()); };
  }
};

TEST_F(StrokeContourCacheTest, ARenderThatNotesNothingRunsOnce) {
  using toolkit::testing::await;
  StrokeContourCacheRenders r;
  r.during = [&](int) { cache.noteNeeded(key, "s"); };
  cache.request(key, "s", contourPixel(), asIs());
  tracing.land(0, {square(0, 0, 2)});  // fresh: noting it records nothing
  const toolkit::Image out = await(cache.renderSettled(r.render(), r.discard()));
  EXPECT_EQ(out.width(), 1);
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(r.discarded.empty());
}

TEST_F(StrokeContourCacheTest, ARenderThatNotesATraceWaitsForItAndRendersAgain) {
  StrokeContourCacheRenders r;
  r.during = [&](int) {
    if (cache.needsTrace(key, "s")) cache.request(key, "s", contourPixel(), asIs());
    cache.noteNeeded(key, "s");
  };
  std::optional<toolkit::Image> out;
  auto run = [&]() -> QCoro::Task<void> {
    auto settled = cache.renderSettled(r.render(), r.discard());
    out = co_await std::move(settled);
  };
  auto task = run();
  deliverPosted();
  EXPECT_FALSE(out);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.discarded, std::vector<int>{1});
  tracing.land(0, {square(0, 0, 2)});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 2);
  EXPECT_EQ(r.count, 2);
}

TEST_F(StrokeContourCacheTest, TheWaitForATraceThatNeverLandsEndsAfterItsLimit) {
  toolkit::VirtualClock clock;
  LogLines log;
  StrokeContourCacheRenders r;
  r.during = [&](int) {
    if (cache.needsTrace(key, "s")) cache.request(key, "s", contourPixel(), asIs());
    cache.noteNeeded(key, "s");
  };
  std::optional<toolkit::Image> out;
  auto run = [&]() -> QCoro::Task<void> {
    auto settled = cache.renderSettled(r.render(), r.discard(), 3s);
    out = co_await std::move(settled);
  };
  auto task = run();
  clock.advance(2999ms);
  deliverPosted();
  EXPECT_FALSE(out);
  clock.advance(1ms);
  deliverPosted();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 2);
  EXPECT_TRUE(log.has("rendering without the outlines still being traced: layer|body|0"));
}

TEST_F(StrokeContourCacheTest, AFailingRenderFailsAndLeavesNoNotedMapBehind) {
  auto failing = []() -> QCoro::Task<toolkit::Image> {
    throw std::runtime_error("render broke");
    co_return toolkit::Image();
  };
  std::string error;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      auto settled = cache.renderSettled(failing, {});
      co_await std::move(settled);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  auto task = run();
  deliverPosted();
  EXPECT_EQ(error, "render broke");
  // Nothing is open: a note now records nowhere, so a later render that notes nothing runs once.
  cache.noteNeeded(key, "s");
  StrokeContourCacheRenders r;
  const toolkit::Image out = toolkit::testing::await(cache.renderSettled(r.render(), r.discard()));
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(out.width(), 1);
}

// ---- contour offsetting --------------------------------------------------------------------

double segmentDistance(Point p, Point a, Point b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len2 = vx * vx + vy * vy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0;
  return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

bool insidePolygon(Point p, const ContourLoop& poly) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
        p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}

double edgeDistance(Point p, const ContourLoop& poly) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < poly.size(); ++i) best = std::min(best, segmentDistance(p, poly[i], poly[(i + 1) % poly.size()]));
  return best;
}

// Compares the offset path with the outline computed from distances: grown by d > 0 it holds
// every point within d of the shape (round outside corners, mitred inside ones); shrunk by
// d < 0 every point of the shape at least |d| from its edge. Points within 0.05 of the
// expected outline are not judged.
void expectOffsetOutline(const ContourLoop& shape, double d, const toolkit::Rect& area) {
  const toolkit::Path path = offsetContourPath({shape}, d);
  int judged = 0, wrong = 0;
  for (double y = area.top; y <= area.bottom; y += 0.25) {
    for (double x = area.left; x <= area.right; x += 0.25) {
      const Point p{x, y};
      const bool in = insidePolygon(p, shape);
      const double e = edgeDistance(p, shape);
      const double signedEdge = in ? -e : e;  // negative inside the shape
      if (std::abs(signedEdge - d) < 0.05) continue;
      const bool expected = signedEdge < d;
      ++judged;
      if (path.contains({x, y}) != expected) {
        if (++wrong <= 5) ADD_FAILURE() << "d " << d << " at (" << x << ", " << y << "): expected " << expected;
      }
    }
  }
  EXPECT_GT(judged, 100);
  EXPECT_EQ(wrong, 0);
}

TEST(OffsetContourPath, SquaresTrianglesAndAConcaveShapeAgainstTheirComputedOutlines) {
  const ContourLoop triangle{{0, 0}, {0, 12}, {12, 12}};   // body on the side of (dy, -dx)
  const ContourLoop ell{{0, 0}, {0, 12}, {12, 12}, {12, 8}, {4, 8}, {4, 0}};  // an L with a reflex corner
  for (double d : {2.0, -2.0}) {
    SCOPED_TRACE(d);
    expectOffsetOutline(square(0, 0, 10), d, toolkit::Rect::fromLTRB(-4, -4, 14, 14));
    expectOffsetOutline(triangle, d, toolkit::Rect::fromLTRB(-4, -4, 16, 16));
    expectOffsetOutline(ell, d > 0 ? d : -1.5, toolkit::Rect::fromLTRB(-4, -4, 16, 16));
  }
}

TEST(OffsetContourPath, OutwardSquareHasQuarterCirclesAndInwardOneMitres) {
  const toolkit::Path grown = offsetContourPath({square(0, 0, 10)}, 2);
  EXPECT_NEAR(grown.getBounds().left, -2, 1e-6);
  EXPECT_NEAR(grown.getBounds().right, 12, 1e-6);
  // Round: the point at 45 degrees beyond a corner lies 2 from it, not at the mitre.
  const double r = 2 / std::sqrt(2.0);
  EXPECT_TRUE(grown.contains({10 + r - 0.05, 10 + r - 0.05}));
  EXPECT_FALSE(grown.contains({10 + r + 0.05, 10 + r + 0.05}));
  double length = 0;
  for (const auto& metric : grown.computeMetrics()) length += metric.length();
  EXPECT_NEAR(length, 40 + 2 * M_PI * 2, 0.05);  // four edges of 10 and four quarter circles

  const toolkit::Path shrunk = offsetContourPath({square(0, 0, 10)}, -2);
  EXPECT_EQ(shrunk.getBounds(), toolkit::Rect::fromLTRB(2, 2, 8, 8));
  EXPECT_TRUE(shrunk.contains({7.95, 7.95}));  // a sharp (mitred) corner
}

TEST(OffsetContourPath, ZeroCopiesTheLoopAndDegenerateLoopsAddNothing) {
  const toolkit::Path same = offsetContourPath({square(1, 2, 3)}, 0);
  EXPECT_EQ(same.getBounds(), toolkit::Rect::fromLTRB(1, 2, 4, 5));
  // Repeated points and a closing copy of the first are dropped; two points are no loop.
  EXPECT_TRUE(offsetContourPath({{{0, 0}, {0, 0}, {5, 5}, {0, 0}}}, 1).isEmpty());
  EXPECT_TRUE(offsetContourPath({{}}, 1).isEmpty());
  const toolkit::Path kept = offsetContourPath({{{0, 0}, {0, 0}, {0, 4}, {4, 4}, {0, 0}}, square(10, 10, 1)}, 0);
  EXPECT_EQ(kept.getBounds(), toolkit::Rect::fromLTRB(0, 0, 11, 11));
}

TEST(OffsetContourPath, EdgesTheOffsetInvertsCollapse) {
  // A square with its corner cut by a short chamfer: shrunk by 2 the chamfer's corners recede
  // past each other, so it collapses to the corner its neighbours meet in: a square of side 6.
  const ContourLoop chamfered{{0, 0}, {0, 10}, {10, 10}, {10, 0.3}, {9.7, 0}};
  ContourLoop points = chamfered;
  collapseInverted(points, -2);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NEAR(points[3].x, 10, 1e-9);
  EXPECT_NEAR(points[3].y, 0, 1e-9);
  const toolkit::Path shrunk = offsetContourPath({chamfered}, -2);
  EXPECT_NEAR(shrunk.getBounds().right, 8, 1e-9);
  EXPECT_NEAR(shrunk.getBounds().top, 2, 1e-9);
  EXPECT_TRUE(shrunk.contains({7.95, 2.05}));

  // Grown, nothing inverts: the chamfer stays (two round joins).
  ContourLoop outward = chamfered;
  collapseInverted(outward, 2);
  EXPECT_EQ(outward.size(), 5u);
  // Three points are never collapsed.
  ContourLoop thin{{0, 0}, {0, 1}, {0.5, 0.5}};
  collapseInverted(thin, -5);
  EXPECT_EQ(thin.size(), 3u);
}

TEST(OffsetContourPath, ANearReversalIsBevelledNotMitred) {
  // The corner at (40, 5) turns back sharply; shrunk by 1 a mitre would lie about 8 inside it.
  const ContourLoop spike{{0, 0}, {0, 10}, {40, 5}};
  const toolkit::Path shrunk = offsetContourPath({spike}, -1);
  EXPECT_GT(shrunk.getBounds().right, 39);
  EXPECT_LT(shrunk.getBounds().right, 40);
}

}  // namespace
}  // namespace kestrune
