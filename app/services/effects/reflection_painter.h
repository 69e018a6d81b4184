#pragma once
// The reflection effect drawn into a pass: the body mirrored below its waterline (a plain
// mirror, water rows or the ripple program), stretched, skewed and widened with depth row by
// row, faded out downwards, and turned about its pivot for a tilted waterline; and the step
// that hides the part of the body under the water before any pass uses it.
// installReflectionPainter puts the painter, the submerge step and the ripple program's
// readiness into the effect renderer's parts. UI thread only; nothing here waits.
#include <optional>
#include <vector>

#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/layer_effect.h"
#include "app/layers/effects/reflection/reflection_geometry.h"
#include "app/layers/effects/reflection/water_wave.h"
#include "app/services/effects/water_reflection_painter.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

struct EffectPassParts;

// A stretched, skewed or widening reflection as one rectangle fill per output row through one
// clamped, bilinear image shader of the body. Lives for one paint.
class TiltedReflectionRows {
 public:
  // The rows of the body at `bodyOffset` reflected into `rect` about the axis, widening about
  // `centerX`, moved by the water wave when `waves` is set; none when nothing is reflected.
  static std::optional<TiltedReflectionRows> build(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                                   const ReflectionFields& effect, const toolkit::Rect& rect,
                                                   bool waves, double axis, double centerX);

  // Fills every row, then leaves the canvas without the image shader.
  void paint(toolkit::Canvas& canvas) const;
  // Lets go of the image shader.
  void dispose();

  const std::vector<TiltedRow>& rows() const { return rows_; }

 private:
  TiltedReflectionRows() = default;

  std::vector<TiltedRow> rows_;
  toolkit::Paint paint_;
  toolkit::Rect bodyRect_;
  toolkit::Offset bodyOffset_;
  double bodyWidth_ = 0;
  double axis_ = 0;
  double stretch_ = 1;
  double top_ = 0;
  double centerX_ = 0;
};

// A body image and where its top-left corner lies.
struct PlacedBodyImage {
  toolkit::Image image;
  toolkit::Offset offset;
};

class ReflectionPainter {
 public:
  // The installed painter: flat about the axis for waterline angle 0, else in the frame turned
  // by the angle about the pivot and drawn back turned. `layerBodyRect` is the layer's bounds
  // at the raster scale.
  static void paint(toolkit::Canvas& canvas, const ReflectionEffect& effect, const toolkit::Image& body,
                    toolkit::Offset bodyOffset, toolkit::BlendMode blendMode, const toolkit::Rect& layerBodyRect);

  // The faded reflection: the content clipped to the reflection rectangle inside an offscreen
  // layer of `blendMode`, faded from the effect's opacity at the top to nothing at the bottom.
  static void _paintReflection(toolkit::Canvas& canvas, const ReflectionEffect& effect, const toolkit::Image& body,
                               toolkit::Offset bodyOffset, toolkit::BlendMode blendMode, double axis, double centerX);

  // The unfaded reflection into `rect`: tilted rows, a mirror, water rows or the ripple program.
  static void _paintReflectionContent(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                      const toolkit::Image& body, toolkit::Offset bodyOffset,
                                      const toolkit::Rect& rect, double axis, double centerX);

  // The ripple program for a stretched, skewed or widening reflection; `fallback` draws while
  // the program is not loaded.
  static void _paintTiltedRipple(toolkit::Canvas& canvas, const ReflectionEffect& effect, const toolkit::Image& body,
                                 toolkit::Offset bodyOffset, const toolkit::Rect& rect,
                                 const ReflectionLayerPainter& fallback, double axis, double centerX);

  // The body turned by -angle (radians) about the pivot, in a new image just holding it.
  static PlacedBodyImage rotateBodyAbout(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                          toolkit::Offset pivot, double angle);

  // The top `keep` rows of the body (a transparent 1 x 1 image when nothing is kept).
  static toolkit::Image keepTopRows(const toolkit::Image& body, double keep);
  // The body clipped to the side above every plane, at its own size.
  static toolkit::Image _submergeBodyByPlanes(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                              const std::vector<SubmergePlane>& planes);

  // The body with what lies under the enabled reflections' waterlines taken away: cut along
  // tilted planes when a waterline is tilted, else at the highest waterline; the same image when
  // nothing is under water.
  static toolkit::Image submerge(toolkit::Image body, toolkit::Offset bodyOffset, const EffectList& effects,
                                 const toolkit::Rect& layerRect);

 private:
  static void _paintTiltedReflection(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                     const toolkit::Image& body, toolkit::Offset bodyOffset,
                                     toolkit::BlendMode blendMode, const toolkit::Rect& layerBodyRect);
};

// The reflection painter, the submerge step and whether the ripple program is loaded.
void installReflectionPainter(EffectPassParts& parts);

}  // namespace kestrune
