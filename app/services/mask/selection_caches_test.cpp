/*
 * Tests both caches on local instances instead of instance(), so no entry carries over from one
 * test to the next. A Completer plays the analysis, which lets a test choose when the build ends:
 * it starts ensure through collect, completes or fails the build, delivers the posted events and
 * only then checks the outcome. Pixel sharing is the proof that callers received the same raster
 * and not an equal one.
 */
#include "app/services/mask/selection_caches.h"

#include <QCoreApplication>

#include <stdexcept>

#include <gtest/gtest.h>

#include "toolkit/async/completer.h"

namespace kestrune {
namespace {

using Source = QuickSelectionClassicCache::Source;

// No event loop runs in these tests, so posted events are sent by hand. The repeated passes leave
// room for a delivery that posts another one.
void selectionCachesDeliverPosted() {
  for (int i = 0; i < 12; ++i) QCoreApplication::sendPostedEvents();
}

toolkit::Image pixel(std::uint8_t red) { return toolkit::Image::fromStraight(1, 1, std::vector<std::uint8_t>{red, 0, 0, 255}); }

// Each call allocates a new buffer, so bytes(7) twice gives equal contents at two addresses, which
// the identity test relies on.
Source bytes(std::uint8_t value) { return std::make_shared<const std::vector<std::uint8_t>>(4, value); }

// Turns the task's outcome into plain variables the test can check: the entry goes to out, the
// text of an exception to error, and the other one stays untouched. Both pointers must outlive the
// task, which writes to them when it resumes.
QCoro::Task<void> collect(QCoro::Task<QuickSelectionClassicEntry> task, std::optional<QuickSelectionClassicEntry>* out,
                          std::string* error) {
  try {
    *out = co_await std::move(task);
  } catch (const std::exception& e) {
    *error = e.what();
  }
}

TEST(SelectionGateCache, AnEntryAnswersOnlyForItsKeyAndGoesWithItsLayer) {
  SelectionGateCache cache;
  cache.put("a", "k1", pixel(10));
  // This id begins with the other one, so the removal below also shows that ids are matched whole
  // and not by prefix.
  cache.put("ab", "k1", pixel(20));
  EXPECT_TRUE(cache.lookup("a", "k1"));
  EXPECT_FALSE(cache.lookup("a", "k2"));
  cache.remove("a");
  EXPECT_FALSE(cache.lookup("a", "k1"));
  EXPECT_TRUE(cache.lookup("ab", "k1"));
  // Removing a layer that has no entry must simply do nothing.
  cache.remove("nothing");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(QuickSelectionClassicCache, EntriesAreKeyedByTheSourceBuffersIdentity) {
  QuickSelectionClassicCache cache;
  const Source first = bytes(7);
  const Source equalButOther = bytes(7);
  toolkit::Completer<QuickSelectionClassicEntry> done("analysis");
  int builds = 0;
  // An ordinary function and not a coroutine: it counts the call and hands on the completer's
  // future, so builds tells how often the cache asked for a build.
  const auto builder = [&]() -> QCoro::Task<QuickSelectionClassicEntry> {
    ++builds;
    return done.future();
  };
  std::optional<QuickSelectionClassicEntry> a, b;
  std::string error;
  auto waitingA = collect(cache.ensure(first, builder), &a, &error);
  // The build is still open here, so this call has to find the run in pending_, as entries_ is
  // empty.
  auto waitingB = collect(cache.ensure(first, builder), &b, &error);
  EXPECT_EQ(builds, 1);  // the second caller waits for the running build
  EXPECT_TRUE(cache.isPending(first));
  done.complete(QuickSelectionClassicEntry{pixel(1)});
  selectionCachesDeliverPosted();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->analysis.sharesPixelsWith(b->analysis));
  EXPECT_TRUE(cache.lookup(first));
  EXPECT_FALSE(cache.lookup(equalButOther));  // equal bytes, another buffer
  EXPECT_FALSE(cache.isPending(first));
  cache.remove(first);
  EXPECT_FALSE(cache.lookup(first));
}

TEST(QuickSelectionClassicCache, AHeldEntryAnswersEveryCallerAndStaysHeld) {
  QuickSelectionClassicCache cache;
  const Source source = bytes(5);
  const toolkit::Image analysis = pixel(9);
  toolkit::Completer<QuickSelectionClassicEntry> done("analysis");
  int builds = 0;
  const auto builder = [&]() -> QCoro::Task<QuickSelectionClassicEntry> {
    ++builds;
    return done.future();
  };
  std::optional<QuickSelectionClassicEntry> built;
  std::string error;
  auto building = collect(cache.ensure(source, builder), &built, &error);
  done.complete(QuickSelectionClassicEntry{analysis});
  selectionCachesDeliverPosted();
  ASSERT_TRUE(built);
  // One hit would not be enough: if the first moved the image out of the table, it would still
  // look right, and only the second would get an emptied entry.
  for (int hit = 0; hit < 2; ++hit) {
    std::optional<QuickSelectionClassicEntry> got;
    auto waiting = collect(cache.ensure(source, builder), &got, &error);
    selectionCachesDeliverPosted();
    ASSERT_TRUE(got) << "hit " << hit;
    EXPECT_TRUE(got->analysis.sharesPixelsWith(analysis)) << "hit " << hit;
  }
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(error, "");
  const std::optional<QuickSelectionClassicEntry> held = cache.lookup(source);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->analysis.sharesPixelsWith(analysis));
}

TEST(QuickSelectionClassicCache, ABuildThatLandsAfterAClearOrRemovalKeepsNothing) {
  QuickSelectionClassicCache cache;
  const Source source = bytes(1);
  // Both rounds share the cache and the source. The second can start a build of its own only
  // because the first left nothing behind.
  for (const bool byClear : {true, false}) {
    toolkit::Completer<QuickSelectionClassicEntry> done("analysis");
    std::optional<QuickSelectionClassicEntry> got;
    std::string error;
    auto waiting = collect(cache.ensure(source, [&] { return done.future(); }), &got, &error);
    if (byClear) {
      cache.clear();
    } else {
      cache.remove(source);
    }
    EXPECT_FALSE(cache.isPending(source));
    // Completed only after the run was dropped, so the landing finds no matching token.
    done.complete(QuickSelectionClassicEntry{pixel(2)});
    selectionCachesDeliverPosted();
    EXPECT_TRUE(got);  // the caller still gets its entry
    EXPECT_FALSE(cache.lookup(source)) << byClear;
  }
}

TEST(QuickSelectionClassicCache, AFailedBuildKeepsNothingAndPassesItsErrorOn) {
  QuickSelectionClassicCache cache;
  const Source source = bytes(3);
  toolkit::Completer<QuickSelectionClassicEntry> done("analysis");
  std::optional<QuickSelectionClassicEntry> got;
  std::string error;
  auto waiting = collect(cache.ensure(source, [&] { return done.future(); }), &got, &error);
  // The error travels through buildAndKeep, which first drops the run and then rethrows it into
  // the shared future that collect awaits.
  done.completeError(std::make_exception_ptr(std::runtime_error("no pixels")));
  selectionCachesDeliverPosted();
  EXPECT_FALSE(got);
  EXPECT_EQ(error, "no pixels");
  EXPECT_FALSE(cache.lookup(source));
  // A run left in the table would make the next ensure wait on the old failure instead of building
  // again.
  EXPECT_FALSE(cache.isPending(source));
}

}  // namespace
}  // namespace kestrune
