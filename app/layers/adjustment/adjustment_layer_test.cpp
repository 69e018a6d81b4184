/*
 * Checks what an adjustment layer fixes at construction and what its copies keep, change or reset.
 * sample deliberately fills the common fields with values the layer must discard, so each default
 * seen later was put there by the constructor.
 */
#include "app/layers/adjustment/adjustment_layer.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/layers/image/adjustment_helpers_test.h"

namespace kestrune {
namespace adjustment_layer_test {

using adjustment_test::make;

// Four bytes of 255 for a 2 by 2 mask. Each call makes a new object, so two masks with equal
// content still differ as pointers.
std::shared_ptr<const LayerMask> someMask() {
  auto mask = std::make_shared<LayerMask>();
  mask->pixels = std::make_shared<const std::vector<std::uint8_t>>(4, 255);
  mask->width = 2;
  mask->height = 2;
  mask->anchorRect = Rect{10, 10, 20, 20};
  return mask;
}

// Vibrance is not kept by hueSaturation and is included to be dropped.
std::shared_ptr<const AdjustmentLayer> sample() {
  LayerCommon common{.id = "adj", .name = "Levels"};
  common.transform = toolkit::Matrix4::translationValues(40, 30);
  common.bounds = Rect{0, 0, 100, 100};
  common.pivotNormalized = Point{0, 0};
  common.extendedBlend = ExtendedBlendMode::dissolve;
  common.blending.dissolveSeed = 9;
  common.isPreview = true;
  common.linkId = "link";
  return std::make_shared<const AdjustmentLayer>(common, AdjustmentKind::hueSaturation,
                                                 make({.saturation = 0.4, .hueShift = 20, .vibrance = 0.3}), someMask());
}

TEST(AdjustmentLayer, HoldsItsFixedFieldsAndASanitizedSet) {
  const auto layer = sample();
  EXPECT_EQ(layer->kindName(), "adjustment");
  EXPECT_EQ(layer->kind(), AdjustmentKind::hueSaturation);
  EXPECT_EQ(layer->bounds(), Rect{});
  EXPECT_EQ(layer->pivotNormalized, (Point{0.5, 0.5}));
  EXPECT_EQ(layer->blending, LayerBlending{});
  EXPECT_FALSE(layer->extendedBlend);
  EXPECT_FALSE(layer->material);
  EXPECT_TRUE(layer->masksInPageSpace());
  EXPECT_EQ(layer->mask(), layer->sharedMask().get());
  // The transform is kept as read; only copies reset it.
  EXPECT_EQ(layer->transform.m, toolkit::Matrix4::translationValues(40, 30).m);
  EXPECT_EQ(layer->adjustments()->hueShift, 20);
  EXPECT_EQ(layer->adjustments()->saturation, 0.4);
  EXPECT_EQ(layer->adjustments()->vibrance, 0);  // not a hue/saturation member

  // A null set must read as the default one and must not be dereferenced.
  const AdjustmentLayer bare(LayerCommon{.id = "b"}, AdjustmentKind::invert, nullptr);
  EXPECT_TRUE(bare.adjustments()->isIdentity());
  EXPECT_EQ(bare.mask(), nullptr);
}

TEST(AdjustmentLayer, CopiesKeepKindSetAndMaskAndResetTheTransform) {
  const auto layer = sample();
  LayerCommonChanges changes;
  changes.opacity = 0.5;
  changes.name = "Graded";
  // Bounds, transform and blending are set to values that a copy must ignore.
  changes.bounds = Rect{0, 0, 5, 5};
  changes.transform = toolkit::Matrix4::translationValues(1, 2);
  changes.blending = LayerBlending{};
  changes.blending->dissolveSeed = 4;
  // copyWith returns the base pointer, so the cast also proves that the copy is still an
  // adjustment layer.
  const auto copy = std::dynamic_pointer_cast<const AdjustmentLayer>(layer->copyWith(changes));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, layer);
  EXPECT_EQ(copy->opacity, 0.5);
  EXPECT_EQ(copy->name, "Graded");
  EXPECT_EQ(copy->kind(), layer->kind());
  EXPECT_EQ(copy->adjustments()->toJson(), layer->adjustments()->toJson());
  // Pointer equality: the mask is shared with the copy, not duplicated.
  EXPECT_EQ(copy->sharedMask(), layer->sharedMask());
  EXPECT_TRUE(copy->isPreview);
  EXPECT_EQ(copy->transform.m, toolkit::Matrix4::identity().m);
  EXPECT_EQ(copy->bounds(), Rect{});
  EXPECT_EQ(copy->blending, LayerBlending{});
  EXPECT_EQ(copy->linkId, "link");

  LayerCommonChanges unlink;
  unlink.linkId = "other";
  // Clearing wins over a new link id given in the same changes.
  unlink.clearLinkId = true;
  const auto newMask = someMask();
  const auto unlinked = std::dynamic_pointer_cast<const AdjustmentLayer>(layer->copyWith(unlink, newMask));
  ASSERT_TRUE(unlinked);
  EXPECT_FALSE(unlinked->linkId);
  EXPECT_EQ(unlinked->sharedMask(), newMask);
  // The source layer still has full opacity, as the earlier copy at 0.5 did not alter it.
  EXPECT_EQ(unlinked->opacity, 1.0);
}

}  // namespace adjustment_layer_test
}  // namespace kestrune
