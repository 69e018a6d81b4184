/*
 * Drives renderSettled with real caches whose field computation and tracer are replaced by small
 * coroutines, all under a virtual clock. A scripted Renders object notes missing fields, outlines
 * or loads during chosen renders and counts the calls. The width of each image is the number of
 * the render that made it, so the returned width and the discarded list show which result was kept
 * and which were dropped. settle() starts the render and alternates posted work with clock steps
 * until a result is there.
 */
#include "app/services/effects/settled_render.h"

#include <QCoreApplication>

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/services/effects/effects_fixtures_test.h"

#include "app/services/effects/bevel_field_cache.h"
#include "toolkit/async/clock.h"
#include "toolkit/async/timers.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using effects_testing::deliverPosted;
using effects_testing::LogLines;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;


toolkit::Image opaque(int side) {
  return toolkit::Image::fromPremultiplied(side, side, Bytes(static_cast<std::size_t>(side) * side * 4, 255));
}

// Fields that land after `delay` (never, when held); outlines that land on the next turn.
struct Caches {
  std::chrono::milliseconds delay{0};
  bool hold = false;
  std::vector<toolkit::Completer<Bytes>> held;
  BevelFieldCache fields{[this](Bytes rgba, int width, int height) -> QCoro::Task<Bytes> {
    if (hold) {
      // The completer is kept but never completed, so a held field stays pending however far the
      // clock moves.
      held.emplace_back("held field");
      return held.back().future();
    }
    // The values go in as parameters because the coroutine frame keeps those; captures would die
    // with this temporary lambda while the coroutine is suspended in the delay.
    return [](Bytes rgba, int width, int height, std::chrono::milliseconds wait) -> QCoro::Task<Bytes> {
      if (wait > 0ms) {
        auto waiting = toolkit::delay(wait);
        co_await std::move(waiting);
      }
      co_return bevelFieldRgba({std::move(rgba), width, height});
    }(std::move(rgba), width, height, delay);
  }};
  StrokeContourCache contours{[](toolkit::Image, PrepareTrace) -> QCoro::Task<TracedContour> {
    auto nextTurn = toolkit::delay(0ms);
    co_await std::move(nextTurn);
    co_return TracedContour{{{{0, 0}, {0, 1}, {1, 1}}}, {}};
  }};
  SettledRenderCaches settled() { return {&fields, &contours}; }
};

// Counts renders; the n-th render notes what `during` says. Each result is an image n pixels wide.
struct Renders {
  int count = 0;
  std::vector<int> discarded;
  std::function<void(int)> during;
  SettledRender render() {
    return [this]() -> QCoro::Task<toolkit::Image> {
      const int n = ++count;
      if (during) during(n);
      co_return toolkit::Image::fromPremultiplied(n, 1, Bytes(static_cast<std::size_t>(n) * 4));
    };
  }
  DiscardRender discard() {
    return [this](toolkit::Image& image) { discarded.push_back(image.width()); };
  }
};

// A bevel field the render needs: noted, and requested when nothing computes it.
void needField(BevelFieldCache& fields, const std::string& signature) {
  // One key serves all signatures, so a test makes every render miss something just by passing a
  // new signature each time.
  const std::string key = BevelFieldCache::keyFor("layer", 1) + "|p32";
  fields.noteNeeded(key, signature);
  if (fields.needsField(key, signature)) fields.request(key, signature, opaque(4));
}

void needOutline(StrokeContourCache& contours, const std::string& signature) {
  const std::string key = StrokeContourCache::keyFor("layer", "body");
  if (contours.needsTrace(key, signature)) {
    contours.request(key, signature, opaque(4),
                     [](const toolkit::Image& i) { return std::pair<toolkit::Image, toolkit::Offset>(i, {}); });
  }
  contours.noteNeeded(key, signature);
}

// Runs a settled render to its end under the virtual clock, `step` at a time.
std::optional<toolkit::Image> settle(Renders& r, Caches& c, toolkit::VirtualClock& clock,
                                     std::chrono::milliseconds step = 100ms) {
  std::optional<toolkit::Image> out;
  auto run = [&]() -> QCoro::Task<void> {
    auto settled = renderSettled(r.render(), r.discard(), c.settled());
    out = co_await std::move(settled);
  };
  auto task = run();
  // Posted work runs before the clock moves, so a render with nothing to wait for ends at 0 ms. At
  // the default step the loop gives up after 1000 x 100 ms = 100 s of virtual time; out then stays
  // empty and the caller's ASSERT_TRUE fails.
  for (int i = 0; i < 1000 && !out; ++i) {
    deliverPosted();
    if (!out) clock.advance(step);
  }
  return out;
}

TEST(RenderSettled, NothingMissingRendersOnce) {
  toolkit::VirtualClock clock;
  Caches c;
  Renders r;
  const auto out = settle(r, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 1);
  EXPECT_EQ(r.count, 1);
  EXPECT_TRUE(r.discarded.empty());
  EXPECT_EQ(clock.now(), 0ms);
}

// Both halves count two renders, but by different routes: the outline is repeated by the contour
// cache within one attempt, the field by a second attempt of renderSettled.
TEST(RenderSettled, AMissingOutlineRendersTwiceAndAMissingFieldAgain) {
  toolkit::VirtualClock clock;
  Caches c;
  Renders outline;
  outline.during = [&](int) { needOutline(c.contours, "s"); };
  auto out = settle(outline, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(outline.count, 2);
  EXPECT_EQ(out->width(), 2);
  EXPECT_EQ(outline.discarded, std::vector<int>{1});

  Renders field;
  field.during = [&](int) { needField(c.fields, "s"); };
  out = settle(field, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(field.count, 2);  // the field landed: the second attempt found it fresh
  EXPECT_EQ(out->width(), 2);
  EXPECT_EQ(field.discarded, std::vector<int>{1});
}

TEST(RenderSettled, AtMostSixAttemptsOfTwoRenders) {
  toolkit::VirtualClock clock;
  Caches c;
  Renders r;
  // Every attempt finds a new field (and a new outline) missing, which then lands.
  r.during = [&](int n) { needField(c.fields, "f" + std::to_string(n)); };
  auto out = settle(r, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(r.count, 6);
  EXPECT_EQ(out->width(), 6);
  EXPECT_EQ(r.discarded, (std::vector<int>{1, 2, 3, 4, 5}));

  Renders both;
  // The outline doubles each attempt, giving 6 x 2 = 12 renders; only the twelfth is kept, which
  // leaves 11 discards.
  both.during = [&](int n) {
    needField(c.fields, "g" + std::to_string(n));
    needOutline(c.contours, "o" + std::to_string(n));
  };
  out = settle(both, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(both.count, 12);
  EXPECT_EQ(out->width(), 12);
  EXPECT_EQ(both.discarded.size(), 11u);
}

TEST(RenderSettled, WaitsTenSecondsInAllNotPerAttempt) {
  toolkit::VirtualClock clock;
  LogLines log;
  Caches c;
  c.delay = 4s;  // each field takes 4 s: two land, the third does not within the 10 s
  Renders r;
  // f1 lands at 4 s and f2 at 8 s; f3 would need until 12 s, so the third wait is cut off at 10 s
  // and makes no progress. The upper bound of 200 ms leaves room for the 100 ms clock steps.
  r.during = [&](int n) { needField(c.fields, "f" + std::to_string(n)); };
  const auto out = settle(r, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(out->width(), 3);
  EXPECT_GE(clock.now(), 10s);
  EXPECT_LT(clock.now(), 10s + 200ms);
  EXPECT_TRUE(log.has("settled render: drawn after 3 attempt(s) without bevel field layer|bevel@1.00|p32"));
}

TEST(RenderSettled, AFieldThatNeverLandsEndsTheWaitAtTheTotalLimit) {
  toolkit::VirtualClock clock;
  Caches c;
  c.hold = true;
  Renders r;
  // The outline is settled inside the first attempt. The field then uses up the remaining time,
  // and without progress there is no second attempt.
  r.during = [&](int) {
    needField(c.fields, "s");
    needOutline(c.contours, "o");
  };
  const auto out = settle(r, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(r.count, 2);  // the outline's second render; the field never came
  EXPECT_GE(clock.now(), 10s);
  EXPECT_LT(clock.now(), 10s + 200ms);
}

TEST(RenderSettled, AFailedLoadIsNoReasonToTryAgainButALoadedOneIs) {
  toolkit::VirtualClock clock;
  Caches c;
  Renders failed;
  failed.during = [&](int) {
    c.fields.noteWait([]() -> QCoro::Task<void> {
      // The unreachable co_return below makes the lambda a coroutine, so the error ends up in the
      // returned task instead of leaving the call itself.
      throw std::runtime_error("program missing");
      co_return;
    });
  };
  auto out = settle(failed, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(failed.count, 1);
  EXPECT_TRUE(failed.discarded.empty());

  Renders loaded;
  loaded.during = [&](int n) {
    // Only the first render notes the load, so the second finds nothing missing and ends the loop.
    if (n == 1) c.fields.noteWait([]() -> QCoro::Task<void> { co_return; });
  };
  out = settle(loaded, c, clock);
  ASSERT_TRUE(out);
  EXPECT_EQ(loaded.count, 2);
  EXPECT_EQ(out->width(), 2);
}

TEST(RenderSettled, AFailingRenderFailsAndClosesItsWatch) {
  Caches c;
  auto failing = []() -> QCoro::Task<toolkit::Image> {
    throw std::runtime_error("broken page");
    co_return toolkit::Image();
  };
  std::string error;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      auto settled = renderSettled(failing, {}, c.settled());
      co_await std::move(settled);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  auto task = run();
  deliverPosted();
  EXPECT_EQ(error, "broken page");
  int started = 0;
  // The load given here serves as a probe: it is to be started only if the failed render left its
  // watch open.
  c.fields.noteWait([&started]() -> QCoro::Task<void> {
    ++started;
    co_return;
  });
  EXPECT_EQ(started, 0);  // no watch is left open
}

}  // namespace
}  // namespace kestrune
