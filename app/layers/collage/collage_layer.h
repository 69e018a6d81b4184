#pragma once
// A photo collage: several photos (its slots) arranged in the layer's box in one of five
// layouts, each cropped to cover its cell with its own pan and zoom, over an optional
// background, with rounded and bordered cells, placeholders for empty slots and, in the
// polaroid layout, white tilted cards with a shadow and a caption.
//
// Decoded slot pictures are not part of the value: the painter reads them from the collage slot
// cache of the image services through a hook installed at start-up, and never decodes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/fill_style.h"
#include "app/layers/collage/collage_layout.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/image_layer.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// One photo of a collage.
struct CollageSlot {
  ImageBytes imageBytes{};      // the encoded picture; null or empty for a slot without photo
  std::int64_t w = 0;           // the photo's pixel size (the mosaic reads its aspect)
  std::int64_t h = 0;
  std::string fileName{};
  Point cropOffset{};           // pan of the crop, each coordinate -1..1, 0 centred
  double cropZoom = 1;          // 1 = cover fit, used within 1..8
  std::optional<std::string> caption{};  // shown under a polaroid card

  bool hasImageBytes() const { return imageBytes && !imageBytes->empty(); }
};

struct CollageLayerFields {
  CollageLayout layout = CollageLayout::grid;
  std::vector<CollageSlot> slots_{};  // in cell order (the name `slots` is taken by Qt)
  double spacing = 0;                // gap between cells
  double outerMargin = 0;            // inset of the cell area from the box on every side
  int columns = 2;                   // grid layout only
  FillStylePtr background{};         // fill of the box; null draws none
  bool backgroundTransparent = false;
  double cornerRadius = 0;  // of the cells, not of polaroid cards
  double borderWidth = 0;   // of the cells, not of polaroid cards
  FillStylePtr borderFill{};
  double polaroidSeed = 0;
};

// The arguments of CollageLayer::copyWith beside the common ones (whose material arguments are
// taken and not applied): a fill left null keeps its value. Every other own field is carried
// over; only the constructor sets it.
struct CollageLayerChanges {
  LayerCommonChanges common{};
  FillStylePtr background{};
  FillStylePtr borderFill{};
};

class CollageLayer final : public EditorLayer {
 public:
  // Checks nothing; `common.bounds` is the collage's box.
  CollageLayer(LayerCommon common, CollageLayerFields fields);

  std::string_view kindName() const override { return "collage"; }
  const CollageLayerFields& fields() const { return fields_; }
  CollageLayout layout() const { return fields_.layout; }
  const std::vector<CollageSlot>& collageSlots() const { return fields_.slots_; }

  // w / h of every slot; 1 where h is below 1.
  std::vector<double> slotAspects() const;
  // The cells of the layer's box, layout and slots.
  std::vector<CollageCell> computeLayout() const;

  // The box grown to hold what the cells draw outside it: polaroid cards below their cells,
  // their tilt and shadow, cell borders and cells that a negative margin pushes out.
  Rect rasterBounds() const override;

  // Draws the collage (renderCollage). The page size is not read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const CollageLayer> copyWith(const CollageLayerChanges& changes) const;

 private:
  CollageLayerFields fields_;
};

// The decoded picture of slot `slotIndex` of collage `layerId` held now by the slot image cache,
// or none (not decoded yet, or no hook installed). A plain lookup that starts nothing.
using CollageSlotImageHook =
    std::function<std::optional<toolkit::Image>(const std::string& layerId, std::size_t slotIndex)>;
void setCollageSlotImageHook(CollageSlotImageHook hook);
std::optional<toolkit::Image> collageSlotImage(const std::string& layerId, std::size_t slotIndex);

// The collage painter: background, then every cell (plain or polaroid card) in slot order.
void renderCollage(toolkit::Canvas& canvas, const CollageLayer& layer);

// Drawing steps, public for tests. The add-photo plus sign centred in a rectangle (nothing when
// its half arm length is not above 1); the grey placeholder or the cropped photo of a slot in a
// rectangle; the card shadow's blur sigma and offset below the card.
void paintCollageAddPhotoSign(toolkit::Canvas& canvas, const toolkit::Rect& rect);
inline constexpr double kCollageCardShadowSigma = 4;
inline constexpr double kCollageCardShadowDy = 4;

}  // namespace kestrune
