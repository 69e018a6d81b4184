/*
 * Draws a line layer either as a stroked shaft with separate caps or as one filled tapered
 * outline. The constructor settles the bounds from the fields unless a box is handed in. Rendering
 * drops unusable widths and geometry first, then asks for the tapered outline, and strokes the
 * shaft and adds end caps when there is none. The outline sits in a lazily filled cache that
 * belongs to one value, so an edit goes through copyWith, which builds a new layer from changed
 * fields instead of altering this one.
 */
#include "app/layers/line/line_layer.h"

#include <atomic>
#include <cmath>

#include "app/core/dashes.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

// Process-wide tally behind taperedPathBuilds(). Relaxed ordering is enough because no other data
// is published through it.
std::atomic<std::size_t> taperedBuilds{0};

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// Keeps a NaN or infinite stroke width from spreading into every edge of the bounds.
double orZero(double v) { return std::isfinite(v) ? v : 0; }

bool finiteGeometry(const LineFields& f) {
  return finitePoint(f.start) && finitePoint(f.end) && (!f.controlPoint || finitePoint(*f.controlPoint));
}

// True when the centreline has no length at all.
bool zeroLength(const LineFields& f) {
  if (f.start != f.end) return false;
  return !f.controlPoint || *f.controlPoint == f.start;
}

// Moves `from` towards `to` by `by`.
Point movedTowards(Point from, Point to, double by) {
  // Divides by the distance, so callers must first check that the two points are apart. The step
  // is not limited and may pass `to`.
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double d = std::hypot(dx, dy);
  return {from.x + dx / d * by, from.y + dy / d * by};
}

// The box that gradients are laid over. Growing it by the stroke width gives a horizontal or
// vertical line, whose own span is flat, some area. The control point is not counted.
toolkit::Rect spanGrown(const LineFields& f) {
  return toolkit::Rect::fromPoints({f.start.x, f.start.y}, {f.end.x, f.end.y}).inflate(f.strokeWidth);
}

}  // namespace

LineLayer::LineLayer(LayerCommon common, LineFields fields, std::optional<Rect> bounds)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {
  LayerCommon::bounds = bounds ? *bounds : computeBounds(fields_);
}

// Written out because the unique_ptr member cannot be copied. Leaving `tapered_` out of the list
// lets its default initializer give the copy a fresh, empty cache.
LineLayer::LineLayer(const LineLayer& other)
    : EditorLayer(static_cast<const EditorLayer&>(other)), fields_(other.fields_) {}

Rect LineLayer::computeBounds(const LineFields& f) {
  if (!finiteGeometry(f)) return Rect{};
  Rect box{std::min(f.start.x, f.end.x), std::min(f.start.y, f.end.y), std::max(f.start.x, f.end.x),
           std::max(f.start.y, f.end.y)};
  if (f.controlPoint) {
    box = unionOf(box, Rect{f.controlPoint->x, f.controlPoint->y, f.controlPoint->x, f.controlPoint->y});
  }
  const double reach =
      largerCapReach(f.startCap, f.startCapLength, f.startCapWidth, f.endCap, f.endCapLength, f.endCapWidth);
  // With width 4 and no caps this is 2 + 0 + 2 = 4 on each side.
  const double margin = orZero(f.strokeWidth) / 2 + reach + 2;
  return Rect{box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

bool LineLayer::rendersAsTaperedArrow() const {
  return fields_.taper > 0 && fields_.endCap == ArrowCap::triangle && fields_.startCap == ArrowCap::none &&
         !fields_.dash;
}

const std::optional<toolkit::Path>& LineLayer::taperedPath() const {
  // Safe for concurrent renders of one layer: one caller builds while others wait. A failed or
  // unneeded build also uses up the flag, so the empty result is remembered and not retried.
  std::call_once(tapered_->once, [this] {
    if (!rendersAsTaperedArrow()) return;
    taperedBuilds.fetch_add(1, std::memory_order_relaxed);
    tapered_->path = buildTaperedArrowPath(fields_.start, fields_.end, fields_.controlPoint, fields_.endCapLength,
                                           fields_.endCapWidth, fields_.strokeWidth, fields_.taper);
  });
  return tapered_->path;
}

std::size_t LineLayer::taperedPathBuilds() { return taperedBuilds.load(std::memory_order_relaxed); }

toolkit::Path LineLayer::buildPath() const {
  toolkit::Path path;
  path.moveTo(fields_.start.x, fields_.start.y);
  if (fields_.controlPoint) {
    path.quadraticBezierTo(fields_.controlPoint->x, fields_.controlPoint->y, fields_.end.x, fields_.end.y);
  } else {
    path.lineTo(fields_.end.x, fields_.end.y);
  }
  return path;
}

toolkit::Path LineLayer::buildStrokePath() const {
  const LineFields& f = fields_;
  const double startInset = f.startCap == ArrowCap::triangle ? f.startCapLength : 0;
  const double endInset = f.endCap == ArrowCap::triangle ? f.endCapLength : 0;
  if (!(startInset != 0 || endInset != 0)) return buildPath();
  Point first = f.start, last = f.end;
  toolkit::Path path;
  if (!f.controlPoint) {
    const double dx = f.end.x - f.start.x, dy = f.end.y - f.start.y;
    const double d = std::hypot(dx, dy);
    // Written as a negated >= so that a NaN distance also takes this exit, before the division
    // below.
    if (!(d >= 0.0001)) return buildPath();
    const Point u{dx / d, dy / d};
    // Each inset is limited on its own, so together they may cross.
    if (startInset > 0) {
      // Stops half a unit short of the far end: with d = 10 and a cap 16 long the inset is 9.5.
      const double by = std::min(startInset, d - 0.5);
      first = {f.start.x + u.x * by, f.start.y + u.y * by};
    }
    if (endInset > 0) {
      const double by = std::min(endInset, d - 0.5);
      last = {f.end.x - u.x * by, f.end.y - u.y * by};
    }
    path.moveTo(first.x, first.y);
    path.lineTo(last.x, last.y);
    return path;
  }
  const Point c = *f.controlPoint;
  // The inset follows the end's tangent, which points at the control point. An end lying on the
  // control point has no such direction and stays where it is.
  if (startInset > 0 && std::hypot(c.x - f.start.x, c.y - f.start.y) > 0.0001) first = movedTowards(f.start, c, startInset);
  if (endInset > 0 && std::hypot(c.x - f.end.x, c.y - f.end.y) > 0.0001) last = movedTowards(f.end, c, endInset);
  path.moveTo(first.x, first.y);
  path.quadraticBezierTo(c.x, c.y, last.x, last.y);
  return path;
}

toolkit::Paint LineLayer::fillPaint(const toolkit::Path& outline) const {
  toolkit::Paint paint;
  paint.style = toolkit::PaintingStyle::fill;
  if (!fields_.strokeStyle) return paint;
  toolkit::Rect box = outline.getBounds();
  if (box.isEmpty()) box = spanGrown(fields_);
  applyFillToPaint(*fields_.strokeStyle, box, paint);
  return paint;
}

void LineLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const LineFields& f = fields_;
  // The negated comparison rejects NaN along with zero and negative widths; infinity needs the
  // separate test.
  if (!(f.strokeWidth > 0) || !std::isfinite(f.strokeWidth) || !f.strokeStyle) return;
  if (!finiteGeometry(f) || zeroLength(f)) return;
  // An empty result covers both a line that is not tapered and an arrow that could not be built;
  // both go on to the stroke below.
  if (const auto& outline = taperedPath()) {
    canvas.drawPath(*outline, fillPaint(*outline));
    return;
  }
  toolkit::Path shaft = buildStrokePath();
  // Dashing comes after shortening, so the pattern starts at the shaft's first point, not under a
  // triangle cap.
  if (f.dash) shaft = dashPath(shaft, f.dash->dashLength, f.dash->dashGap);
  toolkit::Paint paint;
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeWidth = f.strokeWidth;
  paint.strokeCap = toolkit::StrokeCap::round;
  paint.strokeJoin = toolkit::StrokeJoin::round;
  applyFillToPaint(*f.strokeStyle, spanGrown(f), paint);
  canvas.drawPath(shaft, paint);

  // Cap directions point from the tip into the line. For a curve that is towards the control
  // point, otherwise towards the opposite end.
  const Point towardsStart = f.controlPoint.value_or(f.end);
  const Point towardsEnd = f.controlPoint.value_or(f.start);
  drawEndCaps(canvas, *f.strokeStyle, f.strokeWidth,
              {f.startCap, f.start, {towardsStart.x - f.start.x, towardsStart.y - f.start.y}, f.startCapLength,
               f.startCapWidth},
              {f.endCap, f.end, {towardsEnd.x - f.end.x, towardsEnd.y - f.end.y}, f.endCapLength, f.endCapWidth});
}

EditorLayerPtr LineLayer::copyWith(const LayerCommonChanges& changes) const {
  LineChanges c;
  c.common = changes;
  return copyWith(c);
}

std::shared_ptr<const LineLayer> LineLayer::copyWith(const LineChanges& c) const {
  LineFields f = fields_;
  if (c.start) f.start = *c.start;
  if (c.end) f.end = *c.end;
  if (c.controlPoint) f.controlPoint = *c.controlPoint;
  if (c.strokeStyle) f.strokeStyle = c.strokeStyle;
  if (c.strokeWidth) f.strokeWidth = *c.strokeWidth;
  if (c.startCapLength) f.startCapLength = *c.startCapLength;
  if (c.startCapWidth) f.startCapWidth = *c.startCapWidth;
  if (c.endCapLength) f.endCapLength = *c.endCapLength;
  if (c.endCapWidth) f.endCapWidth = *c.endCapWidth;
  applyChange(f.warp, c.warp, c.clearWarp);
  applyChange(f.distortQuad, c.distortQuad, c.clearDistortQuad);
  // Bounds are passed on only if this change names them. Otherwise the constructor derives them
  // again, so even a rename replaces a box that was once given explicitly.
  return std::make_shared<LineLayer>(withChanges(c.common), std::move(f), c.common.bounds);
}

}  // namespace kestrune
