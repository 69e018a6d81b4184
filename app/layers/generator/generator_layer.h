#pragma once
// A generator layer: a raster made from a recipe (procedural pixels, corner art, a QR code or
// barcode, a chart), baked away from the paint path by the generator raster cache and drawn
// into the layer's box, optionally with rounded corners. The layer stores only the recipe, the
// box and the corner radii.
#include <memory>
#include <optional>
#include <string_view>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/layer_mask.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct GeneratorFields {
  GeneratorRecipePtr recipe{};  // required
  double cornerTopLeft = 0;     // corner radii in layer units
  double cornerTopRight = 0;
  double cornerBottomLeft = 0;
  double cornerBottomRight = 0;
  bool isCornerRadiusLinked = true;  // stored and copied; painting does not use it
  std::shared_ptr<const LayerMask> mask{};
  std::optional<DistortQuad> distortQuad{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
};

// The arguments of GeneratorLayer::copyWith. A field left as none keeps its value. The mask can
// be replaced, not cleared; the distort quad can only be cleared; pivot, preview flag, material,
// warp and puppet are always kept.
struct GeneratorChanges {
  LayerCommonChanges common{};
  GeneratorRecipePtr recipe{};  // null keeps
  std::optional<double> cornerTopLeft{};
  std::optional<double> cornerTopRight{};
  std::optional<double> cornerBottomLeft{};
  std::optional<double> cornerBottomRight{};
  std::optional<bool> isCornerRadiusLinked{};
  std::shared_ptr<const LayerMask> mask{};  // null keeps
  bool clearDistortQuad = false;
};

// A raster size in pixels.
struct RasterSize {
  int width = 1;
  int height = 1;
  bool operator==(const RasterSize&) const = default;
};

class GeneratorLayer final : public EditorLayer {
 public:
  // Checks nothing.
  GeneratorLayer(LayerCommon common, GeneratorFields fields);

  std::string_view kindName() const override { return "generator"; }
  const GeneratorFields& fields() const { return fields_; }
  const GeneratorRecipePtr& recipe() const { return fields_.recipe; }

  // The raster the cache shows for this layer, drawn over the whole box (high quality,
  // anti-aliased), clipped to the rounded box when a radius is above 0. Nothing for an empty
  // box or while no raster exists; the first paint starts the bake.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  // The box with each radius clamped to 0 .. half the shorter side.
  toolkit::RRect roundedBounds() const;
  // The raster size for the box and the recipe's family: a code by codeRasterSize, a chart by
  // chartRasterSize, anything else by generatorRasterSize.
  RasterSize rasterSize(bool draft = false) const;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const GeneratorLayer> copyWith(const GeneratorChanges& changes) const;

  const DistortQuad* distortQuad() const override { return fields_.distortQuad ? &*fields_.distortQuad : nullptr; }
  const WarpSpec* warp() const override { return fields_.warp ? &*fields_.warp : nullptr; }
  const PuppetSpec* puppet() const override { return fields_.puppet ? &*fields_.puppet : nullptr; }
  const LayerMask* mask() const override { return fields_.mask.get(); }

 private:
  GeneratorFields fields_;
};

inline constexpr int kGeneratorRasterCap = 4096;
inline constexpr int kGeneratorDraftCap = 1024;
inline constexpr int kCodeSpanLimit = 1536;
inline constexpr int kCodeDraftSpanLimit = 1024;
inline constexpr int kCodePixelsPerModule = 10;
inline constexpr int kMaxRasterSide = 16384;

// The box at most the cap (4096, 1024 for a draft) on its longer side and never larger than the
// box; each side rounded, at least 1 and at most 16384. A side that is not above 0 (or not a
// number) gives 1 x 1.
RasterSize generatorRasterSize(const Rect& box, bool draft);
// The same, up to twice the box (still within the cap).
RasterSize chartRasterSize(const Rect& box, bool draft);
// The generator size raised so that the code's span gets three times its pixels, or ten per
// module when that is more, up to a span of 1536 (1024 for a draft) and the cap of the longer
// side.
RasterSize codeRasterSize(const Rect& box, std::optional<long long> moduleCount, bool draft, CodeSpanAxis axis);

}  // namespace kestrune
