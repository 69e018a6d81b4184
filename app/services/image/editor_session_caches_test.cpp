/*
 * Checks when the editing caches tell their listeners and ask for frames, what each per-layer
 * removal leaves behind, and how live strokes are painted. The caches are singletons shared by the
 * tests, so the fixture empties those it uses after each one and counts frame requests through its
 * own requester. A scoped counter listens to one cache at a time, and painting is judged by
 * reading pixels of a small image.
 */
#include "app/services/image/editor_session_caches.h"

#include <gtest/gtest.h>

#include "app/services/image/backdrop_snapshot_cache.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

// One opaque red pixel; the cache tests need an image to store and do not look at its content.
toolkit::Image pixel() { return toolkit::Image::fromPremultiplied(1, 1, {255, 0, 0, 255}); }

// Counts a notifier's notifications while it lives.
struct Told {
  // The listener captures this object, so the destructor has to remove it; otherwise the singleton
  // would later call into a dead counter. The notifier must outlive the counter.
  explicit Told(toolkit::ChangeNotifier& notifier) : notifier(notifier) {
    id = notifier.addListener([this] { ++count; });
  }
  ~Told() { notifier.removeListener(id); }
  toolkit::ChangeNotifier& notifier;
  std::size_t id = 0;
  int count = 0;
};

// GoogleTest builds a new fixture object for each test, so the frame count starts at 0 every time.
struct EditorSessionCachesTest : ::testing::Test {
  void SetUp() override {
    setSessionFrameRequester([this] { ++frames; });
  }
  void TearDown() override {
    // The requester captures the fixture and has to go before the fixture does. Removing it first
    // also keeps the clean-up below from asking for frames.
    setSessionFrameRequester({});
    LiveBrushStrokeCache::instance().clear();
    LiveImageReplaceCache::instance().clearAll();
    LiveLayerEditCache::instance().clear();
    LiveErasePreviewCache::instance().clear();
    LiveDeformPatchCache::instance().clearAll();
    FloatingSelectionCache::instance().clear();
    BackgroundEraseSampleCache::instance().clear();
  }
  int frames = 0;
};

TEST_F(EditorSessionCachesTest, ClearingTellsOnlyWhenSomethingWasHeld) {
  struct Case {
    const char* name;
    toolkit::ChangeNotifier& notifier;
    std::function<void()> fill;
    std::function<void()> clear;
  };
  // The strokes row fills only the committed map, which proves that clear() looks at both maps and
  // not just the live one.
  const Case cases[] = {
      {"strokes", LiveBrushStrokeCache::instance(),
       [] { LiveBrushStrokeCache::instance().putCommitted("a", {LiveStroke{}}); },
       [] { LiveBrushStrokeCache::instance().clear(); }},
      {"layer edits", LiveLayerEditCache::instance(), [] { LiveLayerEditCache::instance().put("a", {MaskEditEntry{}}); },
       [] { LiveLayerEditCache::instance().clear(); }},
      {"erase previews", LiveErasePreviewCache::instance(),
       [] { LiveErasePreviewCache::instance().put("a", {LiveEraseStroke{}}); },
       [] { LiveErasePreviewCache::instance().clear(); }},
      {"deform patches", LiveDeformPatchCache::instance(),
       [] { LiveDeformPatchCache::instance().put("a", DeformPatchEntry{pixel(), {}}); },
       [] { LiveDeformPatchCache::instance().clearAll(); }},
      {"floating selections", FloatingSelectionCache::instance(),
       [] { FloatingSelectionCache::instance().put("a", FloatingSelectionEntry{pixel(), {}}); },
       [] { FloatingSelectionCache::instance().clear(); }},
      {"image replace", LiveImageReplaceCache::instance(), [] { LiveImageReplaceCache::instance().put("a", pixel()); },
       [] { LiveImageReplaceCache::instance().clearAll(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Told told(c.notifier);
    // The first clear meets an empty cache and must stay silent. The count of 1 after filling and
    // clearing also shows that put itself tells nobody.
    c.clear();
    EXPECT_EQ(told.count, 0);
    c.fill();
    c.clear();
    EXPECT_EQ(told.count, 1);
  }
}

TEST_F(EditorSessionCachesTest, ReplacePreviewsHideForSuppressedLayersAndAskForAFrameWhenRemoved) {
  LiveImageReplaceCache& cache = LiveImageReplaceCache::instance();
  Told told(cache);
  cache.put("a", pixel());
  cache.put("b", pixel());
  cache.suppress("a");
  EXPECT_EQ(cache.renderImage("a"), std::nullopt);
  EXPECT_TRUE(cache.renderImage("b"));

  // Removing an unknown layer neither tells nor asks for a frame.
  cache.clear("missing");
  EXPECT_EQ(told.count, 0);
  EXPECT_EQ(frames, 0);
  cache.clear("b");
  EXPECT_EQ(told.count, 1);
  EXPECT_EQ(frames, 1);

  // The image of "a" was hidden but still stored, so its removal counts like that of "b" and takes
  // both counters from 1 to 2.
  cache.clear("a");
  EXPECT_EQ(told.count, 2);
  EXPECT_EQ(frames, 2);

  // Nothing is stored now and "a" is still suppressed: clearAll lifts that without telling.
  cache.clearAll();
  EXPECT_EQ(told.count, 2);
  EXPECT_EQ(frames, 2);
  cache.put("a", pixel());
  EXPECT_TRUE(cache.renderImage("a"));
}

TEST_F(EditorSessionCachesTest, PerLayerRemovalsFollowEachCachesRule) {
  LiveBrushStrokeCache& strokes = LiveBrushStrokeCache::instance();
  strokes.put("a", {LiveStroke{{{0, 0}}, 2, toolkit::Color(0xFF00FF00)}});
  EXPECT_TRUE(strokes.hasStroke("a"));
  // An empty list is stored under the key, yet does not count as a stroke.
  strokes.put("b", {});
  EXPECT_FALSE(strokes.hasStroke("b"));
  strokes.end("a");
  EXPECT_EQ(strokes.lookup("a"), nullptr);

  LiveLayerEditCache& edits = LiveLayerEditCache::instance();
  Told editsTold(edits);
  // clearLayer goes by the list's content: erasing an empty list stays silent, while the one
  // holding an entry raises the count to 1.
  edits.put("empty", {});
  edits.clearLayer("empty");
  EXPECT_EQ(editsTold.count, 0);
  edits.put("a", {MaskEditEntry{}});
  edits.clearLayer("a");
  EXPECT_EQ(editsTold.count, 1);

  FloatingSelectionCache& floating = FloatingSelectionCache::instance();
  Told floatingTold(floating);
  floating.put("a", FloatingSelectionEntry{pixel(), {3, 4}});
  // Floating selections drop a single layer silently, so the counter stays at 0.
  floating.clearLayer("a");
  EXPECT_EQ(floating.get("a"), nullptr);
  EXPECT_EQ(floatingTold.count, 0);

  LiveDeformPatchCache& patches = LiveDeformPatchCache::instance();
  patches.put("a", DeformPatchEntry{pixel(), {}});
  patches.clear("a");
  EXPECT_FALSE(patches.contains("a"));
  // Exactly one frame: only the patch removal asked for it, none of the removals above.
  EXPECT_EQ(frames, 1);

  BackgroundEraseSampleCache& samples = BackgroundEraseSampleCache::instance();
  samples.put("a", BackgroundEraseSampleEntry{{toolkit::Color(0xFFFFFFFF)}});
  // This future is already complete and holds no result, yet the layer counts as sampling until
  // clear() drops it, because remove() touches only the entries.
  samples.putPending("a", toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>>::ready(std::nullopt));
  samples.remove("a");
  EXPECT_EQ(samples.get("a"), nullptr);
  EXPECT_TRUE(samples.isSampling("a"));
  samples.clear();
  EXPECT_FALSE(samples.isSampling("a"));

  RelightSessionCache& relight = RelightSessionCache::instance();
  relight.put("a", RelightSessionEntry{pixel()});
  relight.put("b", RelightSessionEntry{pixel()});
  relight.remove("a");
  EXPECT_EQ(relight.get("a"), nullptr);
  relight.clear();
  EXPECT_EQ(relight.size(), 0u);
}

TEST_F(EditorSessionCachesTest, LivePreviewChangesEmptyTheBackdropSnapshots) {
  BackdropSnapshotCache& snapshots = BackdropSnapshotCache::instance();
  snapshots.put("k", pixel());
  // Putting the image notifies nobody; the clear on the next line is what reaches listeners.
  LiveImageReplaceCache::instance().put("a", pixel());
  LiveImageReplaceCache::instance().clear("a");
  EXPECT_EQ(snapshots.entryCount(), 0u);
  // The snapshot has to be put back, since the first half left the cache empty and the second
  // check would otherwise pass without proving anything.
  snapshots.put("k", pixel());
  LiveDeformPatchCache::instance().put("a", DeformPatchEntry{pixel(), {}});
  LiveDeformPatchCache::instance().clearAll();
  EXPECT_EQ(snapshots.entryCount(), 0u);
}

TEST_F(EditorSessionCachesTest, LiveStrokesPaintInOrderAndAnEmptyListPaintsNothing) {
  const auto draw = [](const std::vector<LiveStroke>& strokes) {
    return toolkit::drawToImageSync(10, 10, [&](toolkit::Canvas& c) { paintLiveBrushStrokes(c, strokes); });
  };
  const toolkit::Image none = draw({});
  // ASSERT stops at the first non-zero byte instead of reporting up to 400 failures, 10 x 10
  // pixels of 4 bytes.
  for (std::uint8_t byte : none.premultipliedBytes()) ASSERT_EQ(byte, 0);
  // With width 4, the red stroke covers rows 3 to 7 and the blue one columns 3 to 7, so they cross
  // around (5, 5).
  const toolkit::Image two = draw({LiveStroke{{{0, 5}, {10, 5}}, 4, toolkit::Color(0xFFFF0000)},
                                   LiveStroke{{{5, 0}, {5, 10}}, 4, toolkit::Color(0xFF0000FF)}});
  const std::uint8_t* px = two.premultipliedData();
  // Four bytes per pixel, row by row: (5, 5) starts at (5 * 10 + 5) * 4 = 220. Index 0 is red, 2
  // is blue and 3 is alpha.
  const auto at = [&](int x, int y) { return px + (y * 10 + x) * 4; };
  EXPECT_EQ(at(1, 5)[0], 255);  // the first stroke
  EXPECT_EQ(at(5, 5)[2], 255);  // the second one over it
  // No red is left at the crossing, so the later, opaque stroke covers the earlier one. The point
  // (1, 1) below lies outside both strokes and stays transparent.
  EXPECT_EQ(at(5, 5)[0], 0);
  EXPECT_EQ(at(1, 1)[3], 0);
}

}  // namespace
}  // namespace kestrune
