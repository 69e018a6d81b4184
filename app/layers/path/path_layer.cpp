/*
 * Turns an editable outline into paint on a canvas and into the box the layer reports. The
 * constructor settles the bounds, either the caller's or those from computeBounds. render joins
 * the outline with its holes and draws nothing when there are too few anchors or a coordinate is
 * not finite. copyWith builds a new layer from altered fields and decides whether the present box
 * still holds or has to be derived again.
 */
#include "app/layers/path/path_layer.h"

#include <algorithm>
#include <cmath>

#include "app/core/dashes.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

// Keeps a NaN or infinite stroke width from spreading into the bounds; render draws no stroke for
// such a width.
double orZero(double v) { return std::isfinite(v) ? v : 0; }

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finitePath(const VectorPath& path) {
  return std::all_of(path.anchors.begin(), path.anchors.end(), [](const PathAnchor& a) {
    return finitePoint(a.position) && (!a.inHandle || finitePoint(*a.inHandle)) &&
           (!a.outHandle || finitePoint(*a.outHandle));
  });
}

bool hasLength(const toolkit::Path& path) {
  for (const auto& m : path.computeMetrics()) {
    if (m.length() > 0) return true;
  }
  return false;
}

Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

PathLayer::PathLayer(LayerCommon common, PathFields fields, std::optional<Rect> bounds)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {
  LayerCommon::bounds = bounds ? *bounds : computeBounds(fields_);
}

Rect PathLayer::computeBounds(const PathFields& f) {
  const auto& anchors = f.path.anchors;
  if (anchors.empty() || !finitePath(f.path)) return Rect{};
  Rect box = f.path.tightBounds();
  if (!isFiniteRect(box)) return Rect{};
  // Only a box empty in both directions is widened, so a horizontal line keeps its zero height. A
  // lone anchor at (10, 10) becomes 9.5..10.5 each way.
  if (box.width() == 0 && box.height() == 0) {
    const Point p = anchors.front().position;
    box = Rect{p.x - 0.5, p.y - 0.5, p.x + 0.5, p.y + 0.5};
  }
  const double reach =
      f.path.closed
          ? 0
          : largerCapReach(f.startCap, f.startCapLength, f.startCapWidth, f.endCap, f.endCapLength, f.endCapWidth);
  // With the default stroke width of 2 and no caps this is 1 + 0 + 2 = 3 on each side.
  const double pad = orZero(f.strokeWidth) / 2 + reach + 2;
  return Rect{box.left - pad, box.top - pad, box.right + pad, box.bottom + pad};
}

toolkit::Path PathLayer::buildPath() const {
  toolkit::Path outline = fields_.path.toUiPath();
  if (fields_.holes.empty()) return outline;
  // Even-odd cuts a hole whichever way it runs; under non-zero it is cut only when it runs against
  // the outline.
  if (!fields_.nonZeroFill) outline.setFillType(toolkit::PathFillType::evenOdd);
  for (const auto& hole : fields_.holes) outline.addPath(hole.toUiPath(), toolkit::Offset{0, 0});
  return outline;
}

void PathLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const PathFields& f = fields_;
  const auto& anchors = f.path.anchors;
  // Comes before any drawing, so one bad point blanks the whole layer. It also guarantees the two
  // anchors that the cap directions index below.
  if (anchors.size() < 2 || !finitePath(f.path)) return;
  if (!std::all_of(f.holes.begin(), f.holes.end(), finitePath)) return;
  const toolkit::Path outline = buildPath();
  // Measured on the undashed outline and used for fill and stroke alike, so a gradient lies the
  // same with or without dashes.
  const toolkit::Rect box = outline.getBounds();

  if (f.fillStyle && f.path.closed && anchors.size() > 2) {
    toolkit::Paint fill;
    fill.style = toolkit::PaintingStyle::fill;
    applyFillToPaint(*f.fillStyle, box, fill);
    canvas.drawPath(outline, fill);
  }

  // The negated comparison also turns away NaN. Leaving here skips the caps as well.
  if (!f.strokeStyle || !(f.strokeWidth > 0) || !std::isfinite(f.strokeWidth)) return;
  // A path whose anchors all coincide has nothing to stroke and no direction for caps.
  if (!hasLength(outline)) return;
  const toolkit::Path stroked = f.dash ? dashPath(outline, f.dash->dashLength, f.dash->dashGap) : outline;
  toolkit::Paint stroke;
  stroke.style = toolkit::PaintingStyle::stroke;
  stroke.strokeWidth = f.strokeWidth;
  stroke.strokeCap = toolkit::StrokeCap::round;
  stroke.strokeJoin = toolkit::StrokeJoin::round;
  applyFillToPaint(*f.strokeStyle, box, stroke);
  canvas.drawPath(stroked, stroke);

  if (f.path.closed) return;
  const PathAnchor& first = anchors.front();
  const PathAnchor& last = anchors.back();
  // Each cap gets a vector from its tip into the path, towards the handle or, without one, the
  // neighbouring anchor. A start at (30, 100) with its handle at (30, 40) gives (0, -60).
  const Point towardsStart = first.outHandle.value_or(anchors[1].position);
  const Point towardsEnd = last.inHandle.value_or(anchors[anchors.size() - 2].position);
  drawEndCaps(canvas, *f.strokeStyle, f.strokeWidth,
              {f.startCap, first.position, minus(towardsStart, first.position), f.startCapLength, f.startCapWidth},
              {f.endCap, last.position, minus(towardsEnd, last.position), f.endCapLength, f.endCapWidth});
}

EditorLayerPtr PathLayer::copyWith(const LayerCommonChanges& changes) const {
  PathChanges c;
  c.common = changes;
  return copyWith(c);
}

std::shared_ptr<const PathLayer> PathLayer::copyWith(const PathChanges& c) const {
  PathFields f = fields_;
  if (c.path) f.path = *c.path;
  if (c.clearFill) {
    f.fillStyle.reset();
  } else if (c.fillStyle) {
    f.fillStyle = c.fillStyle;
  }
  if (c.clearStroke) {
    f.strokeStyle.reset();
  } else if (c.strokeStyle) {
    f.strokeStyle = c.strokeStyle;
  }
  if (c.strokeWidth) f.strokeWidth = *c.strokeWidth;
  if (c.startCapLength) f.startCapLength = *c.startCapLength;
  if (c.startCapWidth) f.startCapWidth = *c.startCapWidth;
  if (c.endCapLength) f.endCapLength = *c.endCapLength;
  if (c.endCapWidth) f.endCapWidth = *c.endCapWidth;
  applyChange(f.warp, c.warp, c.clearWarp);
  applyChange(f.distortQuad, c.distortQuad, c.clearDistortQuad);
  if (c.clearTextWrap) {
    f.textWrap.reset();
  } else if (c.textWrap) {
    f.textWrap = c.textWrap;
  }
  LayerCommon common = withChanges(c.common);
  // Bounds follow the geometry only when it changed; a move alone keeps them.
  std::optional<Rect> bounds = c.common.bounds;
  // Giving any of these, even with its old value, leaves the bounds empty, and the constructor
  // then derives them. Otherwise the present box is passed on, including one the caller had
  // chosen.
  if (!bounds && !c.path && !c.strokeWidth && !c.startCapLength && !c.startCapWidth && !c.endCapLength &&
      !c.endCapWidth) {
    bounds = LayerCommon::bounds;
  }
  return std::make_shared<PathLayer>(std::move(common), std::move(f), bounds);
}

}  // namespace kestrune
