#pragma once
// One SVG path (the text of a path's d attribute) scaled into the layer's box and filled, and
// optionally stroked, with fill styles: catalog icons and the outlines the app-icon builder makes
// (border rings, tile fills). The path text is parsed once per layer object, through the shared
// parse cache, so layers with the same text share one parsed path.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/fill_style.h"
#include "app/layers/editor_layer.h"
#include "app/layers/vector_layer_specs.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

struct VectorIconLayerFields {
  FillStylePtr strokeStyle{};  // null: no stroke
  double strokeWidth = 0;      // layer units; the stroke is drawn only when greater than 0
  std::optional<std::string> catalogId{};  // the catalog entry the icon came from; never drawn
  VectorLayerSpecs specs{};
};

// The arguments of VectorIconLayer::copyWith beside the common ones: a field left as none keeps
// its value; clearFill and clearStroke win over a style given beside them. The puppet, the pivot
// and the preview flag are carried over.
struct VectorIconLayerChanges {
  std::optional<std::string> svgPath{};
  std::optional<toolkit::Size> viewBox{};
  std::optional<std::string> catalogId{};
  std::optional<FillStylePtr> fillStyle{};
  bool clearFill = false;
  std::optional<FillStylePtr> strokeStyle{};
  bool clearStroke = false;
  std::optional<double> strokeWidth{};
  VectorLayerSpecChanges specs{};
};

class VectorIconLayer final : public EditorLayer, public VectorIconLayerFields {
 public:
  VectorIconLayer(LayerCommon common, std::string svgPath, toolkit::Size viewBox, FillStylePtr fillStyle,
                  VectorIconLayerFields fields = {});

  std::string svgPath;     // path data in view-box coordinates
  toolkit::Size viewBox;   // the path's box, from (0, 0) to (width, height)
  FillStylePtr fillStyle;  // null: no fill

  std::string_view kindName() const override { return "vector_icon"; }

  // The parsed svgPath (even-odd fill), taken from the shared cache on first use and kept; the
  // cache's path is shared and never changed. Text that does not parse gives an empty path.
  const std::shared_ptr<const toolkit::Path>& rawPath() const;
  // The parsed path fitted uniformly into the box and centred in it; untransformed when a view-box
  // side is not greater than 0. Empty for a box that is not finite.
  toolkit::Path buildPath() const;
  // Fill, then the stroke centred on the outline in layer units (not scaled with the icon);
  // gradients laid out on the box. Nothing for an empty box. The page size is not read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  // The copy starts without a parsed path.
  std::shared_ptr<const VectorIconLayer> copyWith(const LayerCommonChanges& changes,
                                                  const VectorIconLayerChanges& own) const;

  const DistortQuad* distortQuad() const override { return specs.distortQuadOrNull(); }
  const WarpSpec* warp() const override { return specs.warpOrNull(); }
  const PuppetSpec* puppet() const override { return specs.puppetOrNull(); }
  const TextWrap* textWrap() const override { return specs.textWrap.get(); }

 private:
  mutable std::shared_ptr<const toolkit::Path> parsed_;  // filled on first use
};

}  // namespace kestrune
