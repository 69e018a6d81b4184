/*
 * Checks the face slider keys, the sixteen-value slider struct and the per-face collection that
 * holds such structs. The slider tests start from the shared zero value and derive others through
 * setBy and copyWith, which return new values, so one zero serves every case. The last test stores
 * two such values under face ids and checks that insertion order shows in faces() but not in
 * equality or the hash.
 */
#include "app/layers/image/face_sliders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kestrune {
namespace {

TEST(FaceSliderKey, NamesInOrderAndTextForm) {
  const char* expected[] = {"jawWidth", "eyeSize",  "eyeDistance", "noseWidth", "noseHeight", "forehead",
                            "mouthWidth", "mouthCurl", "chinHeight", "faceWidth", "upperLip", "lowerLip",
                            "eyeHeight", "eyeWidth", "eyeTilt", "mouthHeight"};
  ASSERT_EQ(allFaceSliderKeys().size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const FaceSliderKey key = allFaceSliderKeys()[i];
    EXPECT_STREQ(faceSliderKeyName(key), expected[i]);
    EXPECT_EQ(faceSliderKeyFromName(expected[i]), key);
  }
  EXPECT_EQ(toString(FaceSliderKey::eyeTilt), "FaceSliderKey.eyeTilt");
  // The lookup is case-sensitive: a capital E alone is enough to get no key.
  EXPECT_FALSE(faceSliderKeyFromName("EyeTilt"));
}

TEST(FaceSliders, SetByClampsAndCopyWithDoesNot) {
  const FaceSliders& zero = FaceSliders::zero();
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.setBy(FaceSliderKey::eyeTilt, 1.7).eyeTilt, 1);
  EXPECT_EQ(zero.setBy(FaceSliderKey::eyeTilt, -3).eyeTilt, -1);
  EXPECT_EQ(zero.setBy(FaceSliderKey::mouthHeight, 0.25).mouthHeight, 0.25);
  // The same 1.7 that setBy cut to 1 above is kept here, so a slider can hold a value outside -1
  // .. 1.
  EXPECT_EQ(zero.copyWith({.eyeTilt = 1.7}).eyeTilt, 1.7);
  // Each key reaches its own field and only that one.
  for (FaceSliderKey key : allFaceSliderKeys()) {
    const FaceSliders set = zero.setBy(key, 0.5);
    for (FaceSliderKey other : allFaceSliderKeys()) {
      EXPECT_EQ(set.valueOf(other), other == key ? 0.5 : 0.0) << faceSliderKeyName(key) << " / " << faceSliderKeyName(other);
    }
  }
  const FaceSliders some = zero.copyWith({.jawWidth = 0.1, .lowerLip = -0.2});
  // Built on the previous copy, so jawWidth and lowerLip, left as none here, must carry over from
  // it.
  const FaceSliders more = some.copyWith({.noseWidth = 0.3});
  EXPECT_EQ(more.jawWidth, 0.1);
  EXPECT_EQ(more.lowerLip, -0.2);
  EXPECT_EQ(more.noseWidth, 0.3);
}

TEST(FaceSliders, EqualityAndHash) {
  const FaceSliders a = FaceSliders::zero().copyWith({.eyeSize = 0.4, .forehead = -0.1});
  // The same two values through the other method and in the opposite order. Both lie inside -1 ..
  // 1, so the clamp leaves them alone and a and b must match.
  const FaceSliders b = FaceSliders::zero().setBy(FaceSliderKey::forehead, -0.1).setBy(FaceSliderKey::eyeSize, 0.4);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<FaceSliders>{}(a), std::hash<FaceSliders>{}(b));
  EXPECT_NE(a, a.copyWith({.forehead = 0.1}));
  // -0.0 equals 0.0 as a double although its bits differ, so the hashes must agree; hashing the
  // raw bytes would break this.
  EXPECT_EQ(std::hash<FaceSliders>{}(FaceSliders::zero().copyWith({.eyeSize = -0.0})),
            std::hash<FaceSliders>{}(FaceSliders::zero()));
  const FaceSliders nan = FaceSliders::zero().copyWith({.eyeSize = std::numeric_limits<double>::quiet_NaN()});
  // Compared with itself on purpose: a shortcut for the same object would wrongly answer true.
  EXPECT_FALSE(nan == nan);
}

TEST(ImageLayerFaceLiquify, EmptinessEqualityAndOrderFreeHash) {
  EXPECT_TRUE(ImageLayerFaceLiquify().isEmpty());
  // A selected id is enough to make the value non-empty, even with no faces.
  EXPECT_FALSE(ImageLayerFaceLiquify({}, 3).isEmpty());
  const FaceSliders one = FaceSliders::zero().setBy(FaceSliderKey::eyeSize, 0.5);
  const FaceSliders two = FaceSliders::zero().setBy(FaceSliderKey::jawWidth, -0.5);
  const ImageLayerFaceLiquify ab({{1, one}, {2, two}}, 1);
  const ImageLayerFaceLiquify ba({{2, two}, {1, one}}, 1);
  EXPECT_FALSE(ab.isEmpty());
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(std::hash<ImageLayerFaceLiquify>{}(ab), std::hash<ImageLayerFaceLiquify>{}(ba));
  EXPECT_EQ(ab.faces().front().first, 1);  // insertion order kept
  EXPECT_EQ(ba.faces().front().first, 2);
  EXPECT_NE(ab, ImageLayerFaceLiquify({{1, one}, {2, two}}, 2));
  EXPECT_NE(ab, ImageLayerFaceLiquify({{1, one}, {3, two}}, 1));
  EXPECT_NE(ab, ImageLayerFaceLiquify({{1, one}}, 1));
  // Same ids and same two slider values, but swapped: sliders must be compared under their own id.
  EXPECT_NE(ab, ImageLayerFaceLiquify({{1, two}, {2, one}}, 1));
  // A face id given twice keeps its place and the later sliders.
  const ImageLayerFaceLiquify twice({{1, one}, {2, two}, {1, two}}, 0);
  ASSERT_EQ(twice.faces().size(), 2u);
  EXPECT_EQ(twice.faces().front().first, 1);
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(twice.slidersFor(1), nullptr);
  EXPECT_EQ(*twice.slidersFor(1), two);
  EXPECT_EQ(twice.slidersFor(7), nullptr);
}

}  // namespace
}  // namespace kestrune
