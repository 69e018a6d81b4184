/*
 * Paints freehand strokes and makes changed copies of the layer that holds them. For each stroke,
 * render obtains an outline from the recorded points and the generator options, turns it into a
 * smooth closed path and fills that. Strokes that need their own opacity or blend mode are wrapped
 * in a canvas layer first. Copies start from the existing layer and replace only what the change
 * set names.
 */
#include "app/layers/drawing/drawing_layer.h"

#include "app/layers/line/vector_paint.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

std::vector<PenInputPoint> Stroke::toPointVectors() const {
  std::vector<PenInputPoint> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    PenInputPoint p{points[i].x, points[i].y};
    // When fewer pressures than points were recorded, the remaining points keep the default
    // pressure of PenInputPoint.
    if (pressures && i < pressures->size()) p.pressure = (*pressures)[i];
    out.push_back(p);
  }
  return out;
}

PenStrokeOptions buildPenStrokeOptions(const Stroke& s) {
  PenStrokeOptions o;
  o.size = s.strokeWidth;
  o.smoothing = s.smoothing;
  o.streamline = s.streamline;
  // A shape takes precedence over the stroke's own thinning and pressure settings. Without one,
  // pressure is simulated only for a sensitive stroke with no recorded values, so real ones are
  // not overridden.
  if (s.shape) {
    o.thinning = 1;
    o.simulatePressure = false;
  } else {
    o.thinning = s.pressureSensitive ? s.thinning : 0;
    o.simulatePressure = s.pressureSensitive && !s.hasRealPressure();
  }
  const bool caps = !s.shape || !s.shape->flatEnds;
  // Both easing curves run from 0 to 1 and rise fast at first: at t = 0.5 the start gives 0.75 and
  // the end 0.875.
  o.start = PenEndOptions{caps, s.taperStart, [](double t) { return t * (2 - t); }};
  o.end = PenEndOptions{caps, s.taperEnd, [](double t) { return (t - 1) * (t - 1) * (t - 1) + 1; }};
  return o;
}

toolkit::Path buildPenStrokePath(const std::vector<Point>& outline) {
  toolkit::Path path;
  const std::size_t n = outline.size();
  if (n < 2) return path;
  path.moveTo(outline[0].x, outline[0].y);
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo pairs the last point with the first, so the final curve ends at the midpoint
    // between them. For outline points (0, 0) and (4, 0), the first curve ends at (2, 0).
    const Point p = outline[i], q = outline[(i + 1) % n];
    path.quadraticBezierTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
  }
  path.close();
  return path;
}

DrawingLayer::DrawingLayer(LayerCommon common, std::vector<Stroke> strokes, std::optional<DistortQuad> distortQuad,
                           std::optional<WarpSpec> warp, std::optional<PuppetSpec> puppet)
    : EditorLayer(std::move(common)),
      strokes_(std::move(strokes)),
      distortQuad_(std::move(distortQuad)),
      warp_(std::move(warp)),
      puppet_(std::move(puppet)) {}

void DrawingLayer::renderStroke(toolkit::Canvas& canvas, const Stroke& stroke) {
  if (stroke.points.size() < 2 || !stroke.fillStyle) return;
  const std::vector<Point> outline = penStrokeOutline(stroke.toPointVectors(), buildPenStrokeOptions(stroke));
  if (outline.size() < 2) return;
  const toolkit::Path path = buildPenStrokePath(outline);
  toolkit::Paint paint;
  paint.style = toolkit::PaintingStyle::fill;
  // A gradient is laid out over the path's box, so one without area draws nothing. Other fills are
  // still drawn in that case.
  if (dynamic_cast<const GradientFill*>(stroke.fillStyle.get())) {
    const toolkit::Rect box = path.getBounds();
    if (box.isEmpty()) return;
    applyFillToPaint(*stroke.fillStyle, box, paint);
  } else {
    applyFillToPaint(*stroke.fillStyle, path.getBounds(), paint);
  }
  canvas.drawPath(path, paint);
}

void DrawingLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  for (const Stroke& stroke : strokes_) {
    if (stroke.opacity < 1 || stroke.blendMode != toolkit::BlendMode::srcOver) {
      // The opacity sits in the alpha of the layer's paint, so it applies to the finished stroke
      // as a whole when restore composites it.
      toolkit::Paint layer(toolkit::Color(0xFF000000).withOpacity(stroke.opacity));
      layer.blendMode = stroke.blendMode;
      // The early returns in renderStroke leave only that function, so this is matched by restore
      // even when nothing is drawn.
      canvas.saveLayer(std::nullopt, layer);
      renderStroke(canvas, stroke);
      canvas.restore();
    } else {
      renderStroke(canvas, stroke);
    }
  }
}

// Wraps the common changes so that both overloads share one copying path.
EditorLayerPtr DrawingLayer::copyWith(const LayerCommonChanges& changes) const {
  DrawingChanges c;
  c.common = changes;
  return copyWith(c);
}

std::shared_ptr<const DrawingLayer> DrawingLayer::copyWith(const DrawingChanges& c) const {
  auto copy = copiedWith(*this, c.common, MaterialInCopies::ignored);
  if (c.strokes) copy->strokes_ = *c.strokes;
  applyChange(copy->distortQuad_, c.distortQuad, c.clearDistortQuad);
  // A change set can remove the warp but not supply a new one, and it has no entry for the puppet.
  if (c.clearWarp) copy->warp_.reset();
  return copy;
}

}  // namespace kestrune
