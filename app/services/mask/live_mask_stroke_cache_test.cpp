/*
 * Checks the bookkeeping of live mask strokes by key: revisions, presence and listener calls, and
 * how strokes make a layer count as live for the effect renderer. The fixture tests each work on a
 * cache of their own with a counting listener. The last test goes through the shared instance
 * instead, because the installed bypass is asked by layer id alone.
 */
#include "app/services/mask/live_mask_stroke_cache.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/mask/alpha_channel_selection.h"

namespace kestrune {
namespace {

std::vector<LiveMaskStrokeGroup> oneStroke() { return {LiveMaskStrokeGroup{{{1, 2}, {3, 4}}, 8, 0.5, false}}; }

class LiveMaskStrokeCacheTest : public ::testing::Test {
 protected:
  LiveMaskStrokeCache cache;
  int notified = 0;
  void SetUp() override { cache.addListener([this] { ++notified; }); }
};

TEST_F(LiveMaskStrokeCacheTest, StrokesUnderAKeyRaiseItsRevision) {
  cache.setStrokes("layer", oneStroke());
  // Setting equal strokes again still counts as a change: the revision goes to 2 and the listener
  // runs twice.
  cache.setStrokes("layer", oneStroke());
  EXPECT_EQ(cache.revisionOf("layer"), 2);
  EXPECT_EQ(cache.strokesFor("layer"), oneStroke());
  EXPECT_TRUE(cache.contains("layer"));
  EXPECT_FALSE(cache.contains(kQuickMaskStrokeKey));
  EXPECT_EQ(notified, 2);
  cache.setStrokes(kQuickMaskStrokeKey, {});
  EXPECT_FALSE(cache.contains(kQuickMaskStrokeKey));  // an empty list is no live stroke
}

TEST_F(LiveMaskStrokeCacheTest, ClearingAKeyTellsOnlyWhenStrokesWent) {
  const std::string channel = channelStrokeKey("ch1");
  cache.setStrokes(channel, oneStroke());
  cache.setStrokes(kQuickMaskStrokeKey, {});
  // The setup calls may have notified too, so the count restarts here and covers only the clears.
  notified = 0;
  cache.clearLayer(kQuickMaskStrokeKey);  // an empty list: nobody is told
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(cache.revisionOf(kQuickMaskStrokeKey), 0);
  cache.clearLayer("never held");
  EXPECT_EQ(notified, 0);
  cache.clearLayer(channel);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(cache.contains(channel));
  EXPECT_EQ(cache.revisionOf(channel), 0);
}

TEST_F(LiveMaskStrokeCacheTest, ClearTellsOnlyWhenStrokesWereHeld) {
  cache.setStrokes("a", {});
  notified = 0;
  cache.clear();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(cache.revisionOf("a"), 0);
  cache.setStrokes("a", oneStroke());
  cache.setStrokes("b", oneStroke());
  notified = 0;
  cache.clear();
  // Two keys held strokes, yet one clear makes one call, not one per key.
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_FALSE(cache.contains("b"));
}

TEST(LiveMaskStrokeBypass, ALayerWithLiveStrokesIsALiveRender) {
  ScopedEffectPassParts scoped(LayerEffectRenderer::parts());
  installLiveMaskStrokeBypass();
  const auto& tests = LayerEffectRenderer::parts().liveLayerTests;
  // True when at least one registered test claims the id, so the false expectations need every
  // test to decline it.
  const auto live = [&](const std::string& id) {
    return std::any_of(tests.begin(), tests.end(), [&](const auto& test) { return test(id); });
  };
  LiveMaskStrokeCache& shared = LiveMaskStrokeCache::instance();
  // The instance outlives a single test, so strokes left in it would upset the first expectation.
  shared.clear();
  EXPECT_FALSE(live("painted"));
  shared.setStrokes("painted", oneStroke());
  EXPECT_TRUE(live("painted"));
  EXPECT_FALSE(live("other"));
  shared.clearLayer("painted");
  EXPECT_FALSE(live("painted"));
}

}  // namespace
}  // namespace kestrune
