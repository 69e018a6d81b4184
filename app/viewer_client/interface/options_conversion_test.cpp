/*
 * Converts option structs to the engine's records and compares the resulting fields, without an
 * engine running. The shadow tests cover split slots, default values and refused cascade counts.
 * The view tests cover ambient occlusion at two quality settings and the soft-shadow pair.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/viewer_client/interface/shadow_options.h"
#include "app/viewer_client/interface/view_options.h"

using namespace kestrune::viewer;

TEST(ShadowOptionsConversion, SplitPositionsFollowTheCascadeCount) {
  struct Case {
    int cascades;
    std::array<float, 3> splits;
  };
  // One cascade has no split, so the slots stay zero although the option defaults are 0.125, 0.25
  // and 0.5. Two cascades copy the first default, and four copy all three.
  const Case cases[] = {
      {1, {0, 0, 0}},
      {2, {0.125f, 0, 0}},
      {4, {0.125f, 0.25f, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cascades);
    ShadowOptions options;
    options.shadowCascades = c.cascades;
    const TShadowOptions n = options.toNative();
    EXPECT_EQ(n.shadowCascades, c.cascades);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(n.cascadeSplitPositions[i], c.splits[std::size_t(i)]) << i;
  }
}

TEST(ShadowOptionsConversion, EveryFieldIsWrittenInItsNativeForm) {
  const TShadowOptions n = ShadowOptions{}.toNative();
  EXPECT_EQ(n.mapSize, 2048u);
  EXPECT_FLOAT_EQ(n.constantBias, 0.001f);
  EXPECT_FLOAT_EQ(n.normalBias, 1.0f);
  EXPECT_FLOAT_EQ(n.shadowFarHint, 100.0f);
  EXPECT_EQ(n.stable, 0);
  EXPECT_EQ(n.lispsm, 1);
  EXPECT_FLOAT_EQ(n.polygonOffsetSlope, 2.0f);
  EXPECT_EQ(n.screenSpaceContactShadows, 1);
  EXPECT_EQ(n.stepCount, 16);
  EXPECT_FLOAT_EQ(n.maxShadowDistance, 0.05f);
  EXPECT_FLOAT_EQ(n.shadowBulbRadius, 0.02f);
  // The default quaternion is the identity, so w, the last element, is 1 and x is 0.
  EXPECT_EQ(n.transform[3], 1.0f);
  EXPECT_EQ(n.transform[0], 0.0f);
}

TEST(ShadowOptionsConversion, MoreCascadesThanSplitSlotsOrNoneAreRefused) {
  // 0 falls below the minimum of one cascade. 5 would need four splits where the record has three
  // slots, and 255 is refused although it fits the record's 8-bit count.
  for (int cascades : {0, 5, 255}) {
    ShadowOptions options;
    options.shadowCascades = cascades;
    EXPECT_THROW(options.toNative(), std::invalid_argument) << cascades;
  }
}

TEST(AmbientOcclusionConversion, LiveAndExportOptionsKeepTheirQualityAndResolution) {
  AmbientOcclusionOptions live;
  AmbientOcclusionOptions exported;
  exported.resolution = 1.0;
  exported.quality = QualityLevel::HIGH;
  const TAmbientOcclusionOptions a = toNative(live);
  const TAmbientOcclusionOptions b = toNative(exported);
  EXPECT_FLOAT_EQ(a.resolution, 0.5f);
  EXPECT_EQ(a.quality, 0);
  EXPECT_FLOAT_EQ(b.resolution, 1.0f);
  EXPECT_EQ(b.quality, 2);
  // Only resolution and quality differ between the two inputs, so the remaining defaults must come
  // out the same in both records.
  for (const auto& n : {a, b}) {
    EXPECT_EQ(n.lowPassFilter, 1);
    EXPECT_EQ(n.upsampling, 0);
    EXPECT_TRUE(n.enabled);
    EXPECT_FALSE(n.bentNormals);
    EXPECT_FLOAT_EQ(n.bias, 0.0005f);
    EXPECT_FLOAT_EQ(n.ssctLightDirection[1], -1.0f);
    EXPECT_EQ(n.ssctSampleCount, 4);
    EXPECT_EQ(n.ssctRayCount, 1);
    EXPECT_FALSE(n.ssctEnabled);
  }
}

TEST(SoftShadowConversion, NarrowsBothScales) {
  // 1.5 and 0.25 are exact in binary floating point, so narrowing loses nothing and plain equality
  // holds.
  const TSoftShadowOptions n = toNative(SoftShadowOptions{1.5, 0.25});
  EXPECT_EQ(n.penumbraScale, 1.5f);
  EXPECT_EQ(n.penumbraRatioScale, 0.25f);
}
