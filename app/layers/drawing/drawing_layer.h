#pragma once
// Freehand pen drawing: an ordered list of pen strokes, each turned into a filled outline by
// the stroke outline generator when it is painted. Stroke points are in the layer's local
// coordinates; the bounds are stored as given.
#include <memory>
#include <optional>
#include <vector>

#include "app/core/fill_style.h"
#include "app/layers/distort/distort_quad.h"
#include "app/layers/drawing/pen_stroke_outline.h"
#include "app/layers/drawing/stroke_shape.h"
#include "app/layers/editor_layer.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// One recorded pen stroke.
struct Stroke {
  std::vector<Point> points;
  FillStylePtr fillStyle;  // fills the outline
  double strokeWidth = 0;  // the pen size
  double smoothing = 0;
  double streamline = 0;
  double thinning = 0;
  bool pressureSensitive = false;  // thinning and simulated pressure on
  double opacity = 1;              // the stroke's own, 0..1
  toolkit::BlendMode blendMode = toolkit::BlendMode::srcOver;  // onto the strokes below
  bool taperStart = false;
  bool taperEnd = false;
  std::optional<std::vector<double>> pressures{};  // one per point; may be shorter
  std::optional<StrokeShape> shape{};  // draws with full thinning; flatEnds decides the caps

  bool hasRealPressure() const { return pressures && !pressures->empty(); }
  // The generator's input: each point with the pressure of the same index, where there is one.
  std::vector<PenInputPoint> toPointVectors() const;
};

// The generator options for a stroke.
PenStrokeOptions buildPenStrokeOptions(const Stroke& stroke);

// The outline as one smooth closed path: each outline point is a quadratic control point and
// the curve runs through the midpoints, wrapping round. Fewer than two points: an empty path.
toolkit::Path buildPenStrokePath(const std::vector<Point>& outline);

struct DrawingChanges {
  LayerCommonChanges common{};
  std::optional<std::vector<Stroke>> strokes{};
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  bool clearWarp = false;
};

class DrawingLayer final : public EditorLayer {
 public:
  DrawingLayer(LayerCommon common, std::vector<Stroke> strokes, std::optional<DistortQuad> distortQuad = std::nullopt,
               std::optional<WarpSpec> warp = std::nullopt, std::optional<PuppetSpec> puppet = std::nullopt);

  std::string_view kindName() const override { return "drawing"; }
  const std::vector<Stroke>& strokes() const { return strokes_; }

  // Every stroke in order, first at the bottom; a stroke with an opacity below 1 or another
  // blend mode is composited through its own layer.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  // The material arguments are ignored; the bounds are the given ones or the current ones.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const DrawingLayer> copyWith(const DrawingChanges& changes) const;

  const DistortQuad* distortQuad() const override { return distortQuad_ ? &*distortQuad_ : nullptr; }
  const WarpSpec* warp() const override { return warp_ ? &*warp_ : nullptr; }
  const PuppetSpec* puppet() const override { return puppet_ ? &*puppet_ : nullptr; }

 private:
  static void renderStroke(toolkit::Canvas& canvas, const Stroke& stroke);

  std::vector<Stroke> strokes_;
  std::optional<DistortQuad> distortQuad_;
  std::optional<WarpSpec> warp_;
  std::optional<PuppetSpec> puppet_;
};

}  // namespace kestrune
