#pragma once
// A line on a page: a straight segment start -> end, or the quadratic through a control point,
// stroked with a fill style, with an arrow cap at each end and an optional dash; or, in the
// tapered mode, one filled outline whose shaft narrows from the arrow head towards the tail.
#include <memory>
#include <mutex>
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/line/arrow_cap.h"
#include "app/layers/line/dash_pattern.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The line's own values; points are in the layer's local coordinates.
struct LineFields {
  Point start{};
  Point end{};
  std::optional<Point> controlPoint{};
  FillStylePtr strokeStyle{};  // required
  double strokeWidth = 0;      // required; nothing is drawn unless it is above 0
  ArrowCap startCap = ArrowCap::none;
  ArrowCap endCap = ArrowCap::none;
  double startCapLength = 16;
  double startCapWidth = 16;
  double endCapLength = 16;  // also the tapered arrow's head length
  double endCapWidth = 16;   // also the tapered arrow's head width
  std::optional<DashPattern> dash{};
  double taper = 0;  // 0..1; above 0 selects the tapered arrow
  std::optional<DistortQuad> distortQuad{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
};

// The arguments of LineLayer::copyWith. A field left as none keeps its value; a clear flag
// empties its field and wins over a value given beside it. Caps, dash, taper and puppet are
// always carried over, and a control point cannot be removed.
struct LineChanges {
  LayerCommonChanges common{};
  std::optional<Point> start{};
  std::optional<Point> end{};
  std::optional<Point> controlPoint{};
  FillStylePtr strokeStyle{};  // null keeps the style
  std::optional<double> strokeWidth{};
  std::optional<double> startCapLength{};
  std::optional<double> startCapWidth{};
  std::optional<double> endCapLength{};
  std::optional<double> endCapWidth{};
  std::optional<WarpSpec> warp{};
  bool clearWarp = false;
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
};

class LineLayer final : public EditorLayer {
 public:
  // `bounds` given is stored as it is; otherwise it is derived from the geometry (the box of
  // start, end and the control point, grown by half the stroke, the larger cap reach and 2).
  LineLayer(LayerCommon common, LineFields fields, std::optional<Rect> bounds = std::nullopt);
  LineLayer(const LineLayer& other);

  std::string_view kindName() const override { return "line"; }
  const LineFields& fields() const { return fields_; }

  // True exactly when taper > 0, the end cap is a triangle, there is no start cap and no dash.
  bool rendersAsTaperedArrow() const;
  // The tapered outline, built on first use and kept with this value; none when the line does
  // not render as a tapered arrow or the arrow cannot be built.
  const std::optional<toolkit::Path>& taperedPath() const;
  // How many tapered outlines have been built in this process.
  static std::size_t taperedPathBuilds();

  // The centreline.
  toolkit::Path buildPath() const;
  // The centreline shortened by the length of each triangle cap.
  toolkit::Path buildStrokePath() const;

  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const LineLayer> copyWith(const LineChanges& changes) const;

  const DistortQuad* distortQuad() const override { return fields_.distortQuad ? &*fields_.distortQuad : nullptr; }
  const WarpSpec* warp() const override { return fields_.warp ? &*fields_.warp : nullptr; }
  const PuppetSpec* puppet() const override { return fields_.puppet ? &*fields_.puppet : nullptr; }

  // The bounds rule.
  static Rect computeBounds(const LineFields& fields);

 private:
  struct TaperedCache {
    std::once_flag once;
    std::optional<toolkit::Path> path;
  };

  toolkit::Paint fillPaint(const toolkit::Path& outline) const;

  LineFields fields_;
  // Never shared between values: a copy computes its own.
  std::unique_ptr<TaperedCache> tapered_ = std::make_unique<TaperedCache>();
};

}  // namespace kestrune
