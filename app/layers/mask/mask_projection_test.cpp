#include "app/layers/mask/mask_projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrune {
namespace {

// A kind that carries a mask, with the source space of an image (its source pixels), of a
// group (its bounds), of the other kinds (the anchor) or the page space of adjustment layers.
enum class MaskSpace { anchor, imageSource, groupBounds, page };

class MaskedLayer final : public EditorLayer {
 public:
  MaskedLayer(Rect box, std::optional<LayerMask> mask, MaskSpace space, Rect imageSource = {})
      : EditorLayer(LayerCommon{.id = "m", .name = "masked", .bounds = box}),
        mask_(std::move(mask)),
        space_(space),
        imageSource_(imageSource) {}
  std::string_view kindName() const override { return "maskedTest"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  const LayerMask* mask() const override { return mask_ ? &*mask_ : nullptr; }
  Rect maskSourceRect(const LayerMask& m) const override {
    switch (space_) {
      case MaskSpace::imageSource: return imageSource_;
      case MaskSpace::groupBounds: return bounds();
      default: return EditorLayer::maskSourceRect(m);
    }
  }
  bool masksInPageSpace() const override { return space_ == MaskSpace::page; }

 private:
  std::optional<LayerMask> mask_;
  MaskSpace space_;
  Rect imageSource_;
};

LayerMask maskAt(Rect anchor, bool enabled = true) {
  LayerMask m;
  m.width = 2;
  m.height = 1;
  m.pixels = std::make_shared<const std::vector<std::uint8_t>>(2, 255);
  m.anchorRect = anchor;
  m.isEnabled = enabled;
  return m;
}

TEST(MaskProjection, AnImageStretchesItsSourcePixelsOntoItsBox) {
  const MaskedLayer image(Rect{0, 0, 800, 400}, maskAt({100, 50, 200, 100}), MaskSpace::imageSource,
                          Rect{0, 0, 400, 200});
  const auto active = activeMaskOf(image);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->source, (Rect{0, 0, 400, 200}));
  EXPECT_EQ(active->mask.pixels, image.mask()->pixels);
  EXPECT_EQ(maskDestRectOf(image, active->mask, active->source), (Rect{200, 100, 400, 200}));
  // A crop moves the source space: the anchor lands relative to the crop's corner.
  EXPECT_EQ(maskDestRectOf(image, active->mask, Rect{100, 50, 300, 150}), (Rect{0, 0, 400, 200}));
}

TEST(MaskProjection, SourceSpaceOfEachKind) {
  const LayerMask mask = maskAt({10, 10, 30, 20});
  // The anchor is its own source: the plane covers the whole box.
  const MaskedLayer other(Rect{5, 5, 105, 55}, mask, MaskSpace::anchor);
  auto active = activeMaskOf(other);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->source, mask.anchorRect);
  EXPECT_EQ(maskDestRectOf(other, mask, active->source), (Rect{5, 5, 105, 55}));
  // A group's source is its own box.
  const MaskedLayer group(Rect{0, 0, 100, 100}, mask, MaskSpace::groupBounds);
  active = activeMaskOf(group);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->source, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(maskDestRectOf(group, mask, active->source), mask.anchorRect);
  // An adjustment layer lays its mask on the page as anchored.
  const MaskedLayer adjustment(Rect{0, 0, 1, 1}, mask, MaskSpace::page);
  active = activeMaskOf(adjustment);
  ASSERT_TRUE(active);
  EXPECT_EQ(maskDestRectOf(adjustment, mask, active->source), mask.anchorRect);
}

TEST(MaskProjection, NoMaskingWithoutAnEnabledMaskAndASourceWithArea) {
  EXPECT_FALSE(activeMaskOf(MaskedLayer(Rect{0, 0, 10, 10}, std::nullopt, MaskSpace::anchor)));
  EXPECT_FALSE(activeMaskOf(MaskedLayer(Rect{0, 0, 10, 10}, maskAt({0, 0, 5, 5}, false), MaskSpace::anchor)));
  EXPECT_FALSE(activeMaskOf(MaskedLayer(Rect{0, 0, 10, 10}, maskAt({3, 3, 3, 9}), MaskSpace::anchor)));
  // A group without width has no space to stretch its mask over.
  EXPECT_FALSE(activeMaskOf(MaskedLayer(Rect{4, 4, 4, 8}, maskAt({0, 0, 5, 5}), MaskSpace::groupBounds)));
  EXPECT_FALSE(activeMaskOf(MaskedLayer(Rect{0, 0, 10, 10}, maskAt({NAN, 0, 5, 5}), MaskSpace::anchor)));
  const MaskedLayer layer(Rect{0, 0, 10, 10}, maskAt({0, 0, 5, 5}), MaskSpace::anchor);
  EXPECT_EQ(maskDestRectOf(layer, *layer.mask(), Rect{0, 0, 0, 5}), Rect{});
  EXPECT_EQ(maskDestRectOf(layer, *layer.mask(), Rect{0, 0, 5, -1}), Rect{});
  // A stored anchor that is not finite never reaches a drawing size.
  EXPECT_EQ(maskDestRectOf(layer, maskAt({0, 0, INFINITY, 5}), Rect{0, 0, 5, 5}), Rect{});
}

}  // namespace
}  // namespace kestrune
