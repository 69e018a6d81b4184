/*
 * Exercises the export notifier directly and through a container, and the two stored choices
 * against in-memory preferences. The notifier tests call begin, progress, finishing, cancel and
 * end in normal and unusual orders and compare the whole state, so an unintended change to any
 * field shows up. The preference tests depend on the event loop: a notifier shows its default
 * until drainEvents runs the queued load, and a set reaches the store in the same way.
 */
#include "app/state/showcase/showcase_export_state.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Phase = ShowcaseExportPhase;
using Kind = ShowcaseExportKind;

// Delivers the work queued by the notifiers. Several passes leave room for callbacks that queue
// more work of their own.
void drainEvents() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST(ShowcaseExportState, IdleConstantAndCopyKeepsTheKind) {
  EXPECT_EQ(ShowcaseExportState::idle, (ShowcaseExportState{Phase::idle, Kind::video, 0, 0, false}));
  const ShowcaseExportState s{Phase::rendering, Kind::frame, 0, 1, false};
  // Total is left out of the changes and stays 1, and the kind stays frame because Changes has no
  // field for it.
  const ShowcaseExportState c = s.copyWith({.phase = Phase::finishing, .done = 1, .cancelling = true});
  EXPECT_EQ(c, (ShowcaseExportState{Phase::finishing, Kind::frame, 1, 1, true}));
  EXPECT_EQ(s.copyWith({}), s);
}

TEST(ShowcaseExportNotifier, AVideoRunsThroughItsPhases) {
  ShowcaseExportNotifier n;
  EXPECT_EQ(n.token(), nullptr);
  VideoExportCancelTokenPtr token = n.begin(Kind::video, 90);
  ASSERT_NE(token, nullptr);
  EXPECT_FALSE(token->cancelled());
  EXPECT_EQ(n.token(), token);
  EXPECT_EQ(n.state(), (ShowcaseExportState{Phase::rendering, Kind::video, 0, 90, false}));
  n.progress(30, 90);
  EXPECT_EQ(n.state(), (ShowcaseExportState{Phase::rendering, Kind::video, 30, 90, false}));
  n.finishing();
  // Finishing keeps the last reported 30 of 90; it does not round the count up to the total.
  EXPECT_EQ(n.state(), (ShowcaseExportState{Phase::finishing, Kind::video, 30, 90, false}));
  n.end();
  EXPECT_EQ(n.state(), ShowcaseExportState::idle);
  EXPECT_EQ(n.token(), nullptr);
}

// Each case starts from a video export of 10 frames that has just begun, applies its steps, then
// checks the full state and whether the first token was cancelled.
TEST(ShowcaseExportNotifier, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(ShowcaseExportNotifier&, VideoExportCancelTokenPtr&)> steps;
    ShowcaseExportState expected;
    bool tokenCancelled;
  };
  const Case cases[] = {
      {"begin while rendering returns none and touches nothing",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr& t) {
         // Moves the count off zero first, so a refused begin that wrongly reset the state would
         // show as 0 instead of 3.
         n.progress(3, 10);
         EXPECT_EQ(n.begin(Kind::frame, 1), nullptr);
         EXPECT_EQ(n.token(), t);
       },
       {Phase::rendering, Kind::video, 3, 10, false}, false},
      {"begin while finishing returns none",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr&) {
         n.finishing();
         EXPECT_EQ(n.begin(Kind::video, 5), nullptr);
       },
       {Phase::finishing, Kind::video, 0, 10, false}, false},
      {"progress after end stays idle",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr&) {
         // Once end has run, the three late calls have to leave idle untouched. The cancel also
         // has to miss the old token, which is why this case expects it uncancelled.
         n.end();
         n.progress(4, 10);
         n.finishing();
         n.cancel();
       },
       ShowcaseExportState::idle, false},
      {"cancel keeps the phase and sets cancelling",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr&) { n.cancel(); },
       {Phase::rendering, Kind::video, 0, 10, true}, true},
      {"cancel during finishing keeps finishing",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr&) {
         // Cancelling is still accepted in the finishing phase: the token is cancelled and only
         // the flag changes in the state.
         n.finishing();
         n.cancel();
       },
       {Phase::finishing, Kind::video, 0, 10, true}, true},
      {"progress still counts while cancelling",
       [](ShowcaseExportNotifier& n, VideoExportCancelTokenPtr&) {
         n.cancel();
         // The worker may report frames until it notices the token, so the count goes to 2 while
         // cancelling stays true.
         n.progress(2, 10);
       },
       {Phase::rendering, Kind::video, 2, 10, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowcaseExportNotifier n;
    // This copy keeps the token reachable for the last check even in the case where end() drops
    // the notifier's own.
    VideoExportCancelTokenPtr token = n.begin(Kind::video, 10);
    c.steps(n, token);
    EXPECT_EQ(n.state(), c.expected);
    EXPECT_EQ(token->cancelled(), c.tokenCancelled);
  }
}

// Listeners hear one change for two cancels.
TEST(ShowcaseExportNotifier, CancelTwiceCancelsOnce) {
  toolkit::ProviderContainer container;
  int changes = 0;
  auto sub = container.listen(showcaseExportProvider, [&changes](const ShowcaseExportState&) { ++changes; });
  auto& n = container.notifier(showcaseExportProvider);
  VideoExportCancelTokenPtr token = n.begin(Kind::video, 10);
  // Taken after begin so that its publish, and any call made on subscribing, stays out of the
  // count. The first cancel then adds one and the second returns before publishing.
  const int afterBegin = changes;
  n.cancel();
  n.cancel();
  EXPECT_TRUE(token->cancelled());
  EXPECT_EQ(changes, afterBegin + 1);
  EXPECT_TRUE(n.state().cancelling);
}

// A cancelled token stays cancelled, so reusing it would stop the next export at its start. The
// first pointer is kept alive here, which also means the second token cannot reuse its address and
// compare equal.
TEST(ShowcaseExportNotifier, EveryExportGetsAFreshToken) {
  ShowcaseExportNotifier n;
  VideoExportCancelTokenPtr first = n.begin(Kind::video, 10);
  n.cancel();
  n.end();
  VideoExportCancelTokenPtr second = n.begin(Kind::frame, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->cancelled());
  EXPECT_EQ(n.state(), (ShowcaseExportState{Phase::rendering, Kind::frame, 0, 1, false}));
}

// The match on wire names is exact: a capital K, a trailing space or the pixel count "2160p" falls
// back to 1080p, so a damaged preference still gives a usable resolution.
TEST(ShowcaseExportResolution, WireNamesAndFallback) {
  EXPECT_EQ(ShowcaseExportResolution(ShowcaseExportResolution::p1080).wireName(), "1080p");
  EXPECT_EQ(ShowcaseExportResolution(ShowcaseExportResolution::p4k).wireName(), "4k");
  EXPECT_EQ(ShowcaseExportResolution(ShowcaseExportResolution::p1080).shortSide(), 1080);
  EXPECT_EQ(ShowcaseExportResolution(ShowcaseExportResolution::p4k).shortSide(), 2160);
  const std::pair<const char*, ShowcaseExportResolution::Value> wires[] = {
      {"4k", ShowcaseExportResolution::p4k}, {"1080p", ShowcaseExportResolution::p1080},
      {"", ShowcaseExportResolution::p1080}, {"4K", ShowcaseExportResolution::p1080},
      {"2160p", ShowcaseExportResolution::p1080}, {"4k ", ShowcaseExportResolution::p1080}};
  for (auto [wire, value] : wires) EXPECT_EQ(ShowcaseExportResolution::fromWire(wire), value) << '"' << wire << '"';
}

TEST(ShowcaseExportQuality, AntialiasingChoosesTheQuality) {
  EXPECT_EQ(showcaseExportQuality(true), ShowcaseQuality::exportQuality);
  EXPECT_EQ(showcaseExportQuality(false), ShowcaseQuality::exportFast);
}

// The store is filled before the notifiers are built, yet the first checks still see the defaults,
// because the constructor queues the read and does not perform it.
TEST(ShowcaseExportPreferences, StoredValuesArriveAfterCreation) {
  struct Case {
    const char* name;
    std::function<void(toolkit::InMemoryPreferences&)> store;
    ShowcaseExportResolution::Value resolution;
    bool antialiasing;
  };
  const Case cases[] = {
      {"nothing stored", [](auto&) {}, ShowcaseExportResolution::p1080, false},
      {"4k and on stored",
       [](auto& p) {
         p.setString(ShowcaseExportResolutionNotifier::kPreferenceKey, "4k");
         p.setBool(ShowcaseExportAntialiasingNotifier::kPreferenceKey, true);
       },
       ShowcaseExportResolution::p4k, true},
      {"an empty resolution reads as 1080p",
       [](auto& p) { p.setString(ShowcaseExportResolutionNotifier::kPreferenceKey, ""); },
       ShowcaseExportResolution::p1080, false},
      {"values of another type are ignored",
       [](auto& p) {
         // Both keys hold a value of the wrong type. Whether the typed getter throws or returns
         // nothing, load ends on the default.
         p.setInt(ShowcaseExportResolutionNotifier::kPreferenceKey, 4);
         p.setString(ShowcaseExportAntialiasingNotifier::kPreferenceKey, "true");
       },
       ShowcaseExportResolution::p1080, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit::InMemoryPreferences prefs;
    c.store(prefs);
    ShowcaseExportResolutionNotifier resolution(prefs);
    ShowcaseExportAntialiasingNotifier antialiasing(prefs);
    // The defaults until the read arrives on the event loop.
    EXPECT_EQ(resolution.state(), ShowcaseExportResolution::p1080);
    EXPECT_FALSE(antialiasing.state());
    drainEvents();
    EXPECT_EQ(resolution.state(), c.resolution);
    // The stored true reaches the state only through the queued load, as the notifier was built
    // with false.
    EXPECT_EQ(antialiasing.state(), c.antialiasing);
  }
}

// The stored values are the opposite of the ones set, so a load that ignored setCalled_ would
// visibly flip both states back.
TEST(ShowcaseExportPreferences, ASetBeforeTheReadWins) {
  toolkit::InMemoryPreferences prefs;
  prefs.setString(ShowcaseExportResolutionNotifier::kPreferenceKey, "1080p");
  prefs.setBool(ShowcaseExportAntialiasingNotifier::kPreferenceKey, true);
  ShowcaseExportResolutionNotifier resolution(prefs);
  ShowcaseExportAntialiasingNotifier antialiasing(prefs);
  resolution.set(ShowcaseExportResolution::p4k);
  antialiasing.set(false);
  EXPECT_EQ(resolution.state(), ShowcaseExportResolution::p4k);  // published at once
  // Runs the loads queued by the constructors and then the writes queued by the two sets. The
  // loads read the old values and drop them.
  drainEvents();
  EXPECT_EQ(resolution.state(), ShowcaseExportResolution::p4k);
  EXPECT_FALSE(antialiasing.state());
  EXPECT_EQ(prefs.getString(ShowcaseExportResolutionNotifier::kPreferenceKey), "4k");
  EXPECT_EQ(prefs.getBool(ShowcaseExportAntialiasingNotifier::kPreferenceKey), false);
}

// With the first read already done, set has no load to compete with; this covers the plain round
// trip through the store.
TEST(ShowcaseExportPreferences, ASetAfterTheReadIsStored) {
  toolkit::InMemoryPreferences prefs;
  prefs.setString(ShowcaseExportResolutionNotifier::kPreferenceKey, "4k");
  ShowcaseExportResolutionNotifier resolution(prefs);
  drainEvents();
  EXPECT_EQ(resolution.state(), ShowcaseExportResolution::p4k);
  resolution.set(ShowcaseExportResolution::p1080);
  // The state changed inside set, but the store still holds "4k" until this drain runs the queued
  // write.
  drainEvents();
  EXPECT_EQ(prefs.getString(ShowcaseExportResolutionNotifier::kPreferenceKey), "1080p");
  // A new notifier reads what was stored.
  ShowcaseExportResolutionNotifier again(prefs);
  drainEvents();
  EXPECT_EQ(again.state(), ShowcaseExportResolution::p1080);
}

// A store that refuses every write: the choice still holds for the session.
class RefusingPreferences : public toolkit::MapPreferences {
 protected:
  // Reporting failure here makes the setter fail, and the notifier discards the setter's result.
  bool persist(const Values&) override { return false; }
};

// State and store part ways on purpose: the notifier keeps true for as long as it lives, while the
// key reads as unset, so a later notifier would start from false.
TEST(ShowcaseExportPreferences, AFailedWriteIsIgnored) {
  RefusingPreferences prefs;
  ShowcaseExportAntialiasingNotifier antialiasing(prefs);
  antialiasing.set(true);
  drainEvents();
  EXPECT_TRUE(antialiasing.state());
  EXPECT_EQ(prefs.getBool(ShowcaseExportAntialiasingNotifier::kPreferenceKey), std::nullopt);
}

// Each lookup through the provider reaches the same notifier, so the limit of one export at a time
// holds for callers that know nothing of each other: the second begin gets null.
TEST(ShowcaseExportProviders, ContainerGivesOneExportState) {
  toolkit::ProviderContainer container;
  auto& n = container.notifier(showcaseExportProvider);
  EXPECT_EQ(container.read(showcaseExportProvider), ShowcaseExportState::idle);
  ASSERT_NE(n.begin(Kind::frame, 1), nullptr);
  EXPECT_EQ(container.read(showcaseExportProvider).phase, Phase::rendering);
  EXPECT_EQ(container.notifier(showcaseExportProvider).begin(Kind::video, 2), nullptr);
}

}  // namespace
}  // namespace kestrune
