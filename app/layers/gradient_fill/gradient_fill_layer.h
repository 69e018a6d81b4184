#pragma once
// A layer that fills its whole box with a gradient ramp (colour and opacity stops with midpoints)
// laid out in one of five shapes along an axis placed by an origin, an angle and a scale. The
// gradient-ramp program draws it; until that program is loaded (or when it failed to load) the
// canvas's own gradients approximate the ramp.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/color/gradient_ramp.h"
#include "app/layers/editor_layer.h"
#include "app/layers/layer_mask.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

using GradientAxis = std::pair<toolkit::Offset, toolkit::Offset>;  // start, end

// Where a gradient's axis lies in a rectangle.
class GradientPlacement {
 public:
  // The larger of |width| and |height|; 1 when that is not greater than 0.
  static double referenceLengthOf(const toolkit::Rect& rect);
  // Starts at `origin` (fractions of the rectangle, (0, 0) its top left) and runs at `angleDeg`
  // (0 along +x, 90 along +y) for `scale` reference lengths.
  static GradientAxis pointsFor(const toolkit::Rect& rect, Point origin, double angleDeg, double scale);
};

// The gradient-ramp program's shader for a ramp laid out in a shape along an axis, from the
// painting service that installs the hook at start-up; none while no hook is installed or the
// program is not loaded.
using GradientRampShaderHook =
    std::function<std::optional<toolkit::Shader>(const GradientRamp& ramp, GradientShape shape, toolkit::Offset start,
                                                 toolkit::Offset end, bool reverse, bool dither, double aspect)>;
void setGradientRampShaderHook(GradientRampShaderHook hook);

struct GradientFillOptions {
  double aspect = 1;             // handed to the gradient-ramp program
  std::optional<LayerMask> mask{};
};

// The arguments of GradientFillLayer::copyWith beside the common ones (whose material arguments
// are ignored): the shape, the placement, the flags, the pivot and the preview flag are carried
// over; clearMask wins over a mask given beside it.
struct GradientFillChanges {
  std::optional<GradientRamp> ramp{};
  std::optional<LayerMask> mask{};
  bool clearMask = false;
};

class GradientFillLayer final : public EditorLayer {
 public:
  // `opacity` replaces the one in `common`: this kind has no default for it.
  GradientFillLayer(LayerCommon common, double opacity, GradientRamp ramp, GradientShape shape, Point origin,
                    double angleDeg, double scale, bool reverse, bool dither, GradientFillOptions options = {});

  GradientRamp ramp;
  GradientShape shape;
  Point origin;     // the axis start, in fractions of the box
  double angleDeg;  // the axis direction
  double scale;     // the axis length in reference lengths of the box
  double aspect;
  bool reverse;  // runs the ramp from its end to its start
  bool dither;
  std::optional<LayerMask> layerMask;

  std::string_view kindName() const override { return "gradientFill"; }

  // The axis through the box.
  GradientAxis points() const;
  // Fills the box through the gradient-ramp program, or through the canvas fallback while the
  // program has no shader. Nothing for an empty box or an axis that is not finite. The page size
  // is not read.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  // The canvas gradient's colours and stop positions that approximate the ramp: each colour stop
  // sampled from the ramp's colour and opacity at its position, reversed when `reverse` is set.
  struct FallbackStops {
    std::vector<toolkit::Color> colors;
    std::vector<double> positions;
  };
  FallbackStops fallbackStops() const;
  // Fills the box with the canvas gradient of the fallback stops along `axis`: radial (and
  // diamond) about the start, a full-turn sweep about the start (angle), linear otherwise.
  void _paintFallback(toolkit::Canvas& canvas, const GradientAxis& axis) const;

  const LayerMask* mask() const override { return layerMask ? &*layerMask : nullptr; }

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const GradientFillLayer> copyWith(const LayerCommonChanges& changes,
                                                    const GradientFillChanges& own) const;
};

}  // namespace kestrune
