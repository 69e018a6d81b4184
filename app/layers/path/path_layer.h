#pragma once
// A free-form vector outline on a page: one editable Bezier path with optional holes, filled
// and stroked with fill styles, with an optional dash and arrow caps at the ends of an open
// path. Anchors are in the layer's local coordinates.
#include <memory>
#include <optional>
#include <vector>

#include "app/core/fill_style.h"
#include "app/core/vector_path.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/line/arrow_cap.h"
#include "app/layers/line/dash_pattern.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

struct PathFields {
  VectorPath path{};
  std::vector<VectorPath> holes{};  // cut out of the fill
  bool nonZeroFill = false;         // the fill rule with holes: false even-odd, true non-zero
  FillStylePtr fillStyle{};         // null: no fill
  FillStylePtr strokeStyle{};       // null: no stroke and no caps
  double strokeWidth = 2;           // no stroke unless above 0
  ArrowCap startCap = ArrowCap::none;
  ArrowCap endCap = ArrowCap::none;
  double startCapLength = 16;
  double startCapWidth = 16;
  double endCapLength = 16;
  double endCapWidth = 16;
  std::optional<DashPattern> dash{};
  std::optional<DistortQuad> distortQuad{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
  std::shared_ptr<const TextWrap> textWrap{};
};

// The arguments of PathLayer::copyWith. A field left as none keeps its value; a clear flag
// empties its field and wins over a value given beside it. Holes, fill rule, caps, dash and
// puppet are always carried over.
struct PathChanges {
  LayerCommonChanges common{};
  std::optional<VectorPath> path{};
  FillStylePtr fillStyle{};  // null keeps
  bool clearFill = false;
  FillStylePtr strokeStyle{};  // null keeps
  bool clearStroke = false;
  std::optional<double> strokeWidth{};
  std::optional<double> startCapLength{};
  std::optional<double> startCapWidth{};
  std::optional<double> endCapLength{};
  std::optional<double> endCapWidth{};
  std::optional<WarpSpec> warp{};
  bool clearWarp = false;
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  std::shared_ptr<const TextWrap> textWrap{};  // null keeps
  bool clearTextWrap = false;
};

class PathLayer final : public EditorLayer {
 public:
  // `bounds` given is stored as it is; otherwise the bounds rule derives it from the path,
  // the stroke width and the caps.
  PathLayer(LayerCommon common, PathFields fields, std::optional<Rect> bounds = std::nullopt);

  std::string_view kindName() const override { return "path"; }
  const PathFields& fields() const { return fields_; }

  // The drawable outline with its holes (even-odd unless nonZeroFill, when there are holes).
  toolkit::Path buildPath() const;

  // Fill (closed paths of three anchors or more), then the stroke, dashed when asked, then
  // the caps of an open path.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const PathLayer> copyWith(const PathChanges& changes) const;

  const DistortQuad* distortQuad() const override { return fields_.distortQuad ? &*fields_.distortQuad : nullptr; }
  const WarpSpec* warp() const override { return fields_.warp ? &*fields_.warp : nullptr; }
  const PuppetSpec* puppet() const override { return fields_.puppet ? &*fields_.puppet : nullptr; }
  const TextWrap* textWrap() const override { return fields_.textWrap.get(); }

  // The bounds rule: the path's tight box (a 1 x 1 square round a single point) grown by half
  // the stroke, the larger cap reach of an open path and 2. No anchors: the zero rectangle.
  static Rect computeBounds(const PathFields& fields);

 private:
  PathFields fields_;
};

}  // namespace kestrune
