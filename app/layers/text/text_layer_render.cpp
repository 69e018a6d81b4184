// Painting a text layer's body: drop shadow, outline, fill and, on a path, the run gradients,
// always in that order. A gradient (the layer's fill, a gradient outline, a gradient run) is
// drawn by painting the glyphs plainly into an offscreen layer and then the gradient over
// them with source-in blending, so it shows only where the glyphs are.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/layers/text/text_layer.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

const QColor kWhite(255, 255, 255);

toolkit::Rect toCanvas(const Rect& r) { return toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom); }

// The comparisons are negated so that a rectangle with a NaN edge counts as empty too.
bool isEmptyRect(const toolkit::Rect& r) { return !(r.left < r.right) || !(r.top < r.bottom); }

// Draws the gradient laid out on `gradientRect` over `area` with source-in blending.
void fillWithGradient(toolkit::Canvas& canvas, const GradientFill& fill, const toolkit::Rect& area,
                      const toolkit::Rect& gradientRect) {
  // Callers must have opened an offscreen layer holding just the glyphs. Source-in keeps the
  // gradient only where the target has alpha, so drawn straight onto the page it would also
  // replace what lies under the area.
  toolkit::Paint paint = *runFillShaderPaint(fill, gradientRect);
  paint.blendMode = toolkit::BlendMode::srcIn;
  canvas.drawRect(area, paint);
}

// The outline paint: a solid outline's colour, else white for the gradient to be laid over.
std::shared_ptr<const toolkit::Paint> strokePaint(double width, const SolidFill* solid) {
  auto paint = std::make_shared<toolkit::Paint>(toolkit::Color(solid ? solid->color.toArgb() : 0xFFFFFFFFu));
  paint->style = toolkit::PaintingStyle::stroke;
  paint->strokeWidth = width;
  // Round joins keep sharp glyph corners from growing long spikes at large widths.
  paint->strokeJoin = toolkit::StrokeJoin::round;
  return paint;
}

toolkit::TextStyle withShadow(toolkit::TextStyle style, const Color& color, Point offset, double blurRadius) {
  style.shadows = std::vector<toolkit::TextShadow>{
      toolkit::TextShadow{qColorOf(color), QPointF(offset.x, offset.y), blurRadius}};
  return style;
}

}  // namespace

toolkit::Rect TextLayer::_blockBox(const TextBlock& block) const {
  const Rect& b = LayerCommon::bounds;
  return toolkit::Rect::fromLTWH(b.left, b.top, block.width(), block.height());
}

toolkit::Rect TextLayer::_withInkReach(const toolkit::Rect& rect) const {
  const double side = inkSideReach();
  return toolkit::Rect::fromLTRB(rect.left - side, rect.top - inkHeadroom(), rect.right + side, rect.bottom);
}

std::optional<toolkit::Rect> TextLayer::_runRectIn(const TextBlock& block, const TextStyleRun& run,
                                                   toolkit::Offset origin) {
  const std::vector<toolkit::TextBox> boxes =
      block.getBoxesForSelection({run.s, run.e}, toolkit::BoxHeightStyle::max, toolkit::BoxWidthStyle::max);
  if (boxes.empty()) return std::nullopt;
  toolkit::Rect u = toolkit::Rect::fromLTRB(boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom);
  for (const toolkit::TextBox& box : boxes) {
    u = toolkit::Rect::fromLTRB(std::min(u.left, box.left), std::min(u.top, box.top), std::max(u.right, box.right),
                                std::max(u.bottom, box.bottom));
  }
  if (isEmptyRect(u)) return std::nullopt;
  return u.shift(origin);
}

// Second step of a two-step search: spanFactory first maps a clipped piece to its run in the
// layout list, then this maps that run to the stored one. If fitting splits [0,10) into [0,6) and
// [6,10), both pieces resolve to [0,10) and share one gradient.
RunFillRect TextLayer::_runRectLookup(TextBlockPtr block) const {
  // Fitted lines split runs per line: a piece is spread over the whole run it came from.
  const bool fitted = !layoutRuns().sameAs(runs);
  const toolkit::Offset origin{LayerCommon::bounds.left, LayerCommon::bounds.top};
  // The block and the stored runs are held by value, so the lookup keeps working without the
  // layer.
  return [block = std::move(block), given = runs, fitted, origin](const TextStyleRun& run) {
    const TextStyleRun* whole = nullptr;
    if (fitted) {
      for (const TextStyleRun& r : given) {
        if (r.s <= run.s && run.s < r.e) {
          whole = &r;
          break;
        }
      }
    }
    return _runRectIn(*block, whole ? *whole : run, origin);
  };
}

TextBlockPtr TextLayer::_gradientBasePainter() const {
  SpanOptions options;
  options.colorOverride = kWhite;
  // Runs with their own fill are left out of the mask, otherwise the layer gradient would cover
  // them as well.
  options.colorMode = runsCarryFill(runs.items()) ? RunFillMode::layerGradientBase : RunFillMode::normal;
  return _createBlock(spanFactory(baseTextStyle(), layoutRuns(), options));
}

void TextLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  if (content.empty()) return;
  if (textPath) {
    _renderOnPath(canvas);
    return;
  }
  const Rect& b = LayerCommon::bounds;
  const toolkit::Offset origin{b.left, b.top};

  const bool clipped = hasFixedHeight && b.height() > 0;
  if (clipped) {
    // The clip is set before the slant transform and stays upright, so it has to be widened by the
    // overhang as well as by the side reach. Nothing is added at the bottom, where the fixed
    // height cuts the text.
    const double reach = slantOverhang() + inkSideReach();
    canvas.save();
    canvas.clipRect(toolkit::Rect::fromLTRB(b.left - reach, b.top - inkHeadroom(), b.right + reach, b.bottom));
  }
  const double shear = slantShear();
  if (shear != 0) {
    // x' = x - shear * (y - cy) about the box's vertical centre.
    const double cy = (b.top + b.bottom) / 2;
    toolkit::Matrix4 m;
    m.at(0, 1) = -shear;
    canvas.save();
    // Transforms apply to points in reverse order of the calls: the last translate moves the
    // centre to zero, then comes the shear, then the move back. With a shear of 0.176, a point 50
    // above the centre moves right by 8.8.
    canvas.translate(0, cy);
    canvas.transform(m);
    canvas.translate(0, -cy);
  }

  const toolkit::TextStyle base = baseTextStyle();
  // This pass paints glyphs that carry a shadow, not a shadow alone, so it has to come first for
  // the outline and fill to go over the glyph bodies.
  if (hasShadow()) {
    SpanOptions options;
    options.colorOverride = qColorOf(shadowColor);
    _createBlock(spanFactory(withShadow(base, shadowColor, shadowOffset, shadowBlurRadius), _runsWithoutFill(), options))
        ->paint(canvas, origin);
  }

  if (strokeWidth && *strokeWidth > 0 && strokeStyle) {
    const auto* solid = dynamic_cast<const SolidFill*>(strokeStyle.get());
    SpanOptions options;
    options.foreground = strokePaint(*strokeWidth, solid);
    const TextBlockPtr block = _createBlock(spanFactory(base, _runsWithoutFill(), options));
    if (solid) {
      block->paint(canvas, origin);
    } else if (const auto* gradient = dynamic_cast<const GradientFill*>(strokeStyle.get())) {
      const toolkit::Rect box = _blockBox(*block);
      if (!isEmptyRect(box)) {
        // The layer and the gradient's paint area take in ink outside the block, while the
        // gradient is still spread over the block alone. With a block from 0 to 200 and a side
        // reach of 10, the area is -10 to 210 but the gradient runs from 0 to 200.
        const toolkit::Rect area = _withInkReach(box);
        canvas.saveLayer(area, toolkit::Paint());
        block->paint(canvas, origin);
        fillWithGradient(canvas, *gradient, area, box);
        canvas.restore();
      }
    }
  }

  if (const auto* solid = dynamic_cast<const SolidFill*>(fillStyle.get())) {
    SpanOptions options;
    options.colorOverride = qColorOf(solid->color);
    if (!gradientRunsOf(runs.items()).empty()) {
      // A gradient run needs its rectangle before its paint can be made, and that is known only
      // after layout. This block is laid out just to be measured; the one painted below is built
      // with the lookup.
      const TextBlockPtr reference = _createBlock(spanFactory(base, layoutRuns(), options));
      options.runFillRect = _runRectLookup(reference);
    }
    _createBlock(spanFactory(base, layoutRuns(), options))->paint(canvas, origin);
  } else if (const auto* gradient = dynamic_cast<const GradientFill*>(fillStyle.get())) {
    const TextBlockPtr mask = _gradientBasePainter();
    const toolkit::Rect box = _blockBox(*mask);
    if (!isEmptyRect(box)) {
      const toolkit::Rect area = _withInkReach(box);
      canvas.saveLayer(area, toolkit::Paint());
      mask->paint(canvas, origin);
      fillWithGradient(canvas, *gradient, area, box);
      canvas.restore();
      // Runs with their own fill were left clear in the mask. They are painted after the restore,
      // so the layer gradient is not laid over them, and the mask block serves to measure their
      // rectangles.
      if (runsCarryFill(runs.items())) {
        SpanOptions options;
        options.colorOverride = kWhite;
        options.colorMode = RunFillMode::runFillsOnly;
        options.runFillRect = _runRectLookup(mask);
        _createBlock(spanFactory(base, layoutRuns(), options))->paint(canvas, origin);
      }
    }
  }

  // Restores undo the saves in reverse order, the slant first and then the clip, under the same
  // conditions that opened them.
  if (shear != 0) canvas.restore();
  if (clipped) canvas.restore();
}

PathTextArguments TextLayer::pathTextArguments() const {
  PathTextArguments a;
  a.align = textAlign;
  a.baseline = pathBaseline;
  a.content = content16();
  a.flip = flipPath;
  a.fontFamily = fontFamily;
  a.fontStyle = fontStyle;
  a.fontSize = fontSize;
  a.letterSpacing = letterSpacing;
  a.startOffset = pathStartOffset;
  a.fontWeight = fontWeight;
  a.path = textPath ? *textPath : VectorPath{};
  // The stored runs are enough, since text on a path is not fitted and so has no separate layout
  // runs.
  a.runs = runs;
  return a;
}

void TextLayer::_renderOnPath(toolkit::Canvas& canvas) const {
  // Laid out once for all passes, so shadow, outline and fill put each glyph at the same place and
  // angle.
  const PathTextLayout layout = layoutTextOnPath(pathTextArguments());
  if (layout.isEmpty()) return;
  const toolkit::Rect envelope = toCanvas(layout.bounds);

  // Each glyph laid out alone in the style at its offset, turned to the path at its place.
  const auto paintGlyphs = [&](const toolkit::TextStyle& base, const StyleAtOptions& options,
                               const TextRunList& withRuns) {
    for (const PositionedGlyph& glyph : layout.glyphs) {
      toolkit::TextSpan span;
      span.style = resolveStyleAt(withRuns.items(), glyph.index, base, options);
      span.text = glyph.text;
      toolkit::TextPainter painter(std::move(span), toolkit::TextAlign::left);
      painter.layout();
      canvas.save();
      // Moving before rotating turns the glyph about its own place on the path; the other order
      // would swing that place around the canvas origin.
      canvas.translate(glyph.position.x, glyph.position.y);
      canvas.rotate(glyph.angle);
      painter.paint(canvas, {0, glyph.top});
      canvas.restore();
    }
  };

  const toolkit::TextStyle base = _pathBaseTextStyle();
  if (hasShadow()) {
    StyleAtOptions options;
    options.colorOverride = qColorOf(shadowColor);
    paintGlyphs(withShadow(base, shadowColor, shadowOffset, shadowBlurRadius), options, _runsWithoutFill());
  }

  if (strokeWidth && *strokeWidth > 0 && strokeStyle) {
    const auto* solid = dynamic_cast<const SolidFill*>(strokeStyle.get());
    StyleAtOptions options;
    options.foreground = strokePaint(*strokeWidth, solid);
    if (solid) {
      paintGlyphs(base, options, _runsWithoutFill());
    } else if (const auto* gradient = dynamic_cast<const GradientFill*>(strokeStyle.get());
               gradient && !isEmptyRect(envelope)) {
      // The envelope serves as layer area and gradient rectangle alike; the ink allowances used
      // for boxed text are 0 on a path.
      canvas.saveLayer(envelope, toolkit::Paint());
      paintGlyphs(base, options, _runsWithoutFill());
      fillWithGradient(canvas, *gradient, envelope, envelope);
      canvas.restore();
    }
  }

  if (const auto* solid = dynamic_cast<const SolidFill*>(fillStyle.get())) {
    StyleAtOptions options;
    options.colorOverride = qColorOf(solid->color);
    // Gradient runs are masked in this pass because the loop at the end paints them with their own
    // gradients.
    options.colorMode = gradientRunsOf(runs.items()).empty() ? RunFillMode::normal : RunFillMode::gradientRunsMasked;
    paintGlyphs(base, options, runs);
  } else if (const auto* gradient = dynamic_cast<const GradientFill*>(fillStyle.get())) {
    if (isEmptyRect(envelope)) return;
    StyleAtOptions options;
    options.colorOverride = kWhite;
    options.colorMode = runsCarryFill(runs.items()) ? RunFillMode::layerGradientBase : RunFillMode::normal;
    canvas.saveLayer(envelope, toolkit::Paint());
    paintGlyphs(base, options, runs);
    fillWithGradient(canvas, *gradient, envelope, envelope);
    canvas.restore();
    // Solid runs come after the restore so that they keep their own colour over the layer
    // gradient. Gradient runs are left to the loop below.
    if (runsCarrySolidFill(runs.items())) {
      options.colorMode = RunFillMode::solidRunsOnly;
      paintGlyphs(base, options, runs);
    }
  }

  // Each gradient run over the envelope of its own glyphs.
  for (const TextStyleRun& run : gradientRunsOf(runs.items())) {
    std::vector<PositionedGlyph> own;
    for (const PositionedGlyph& glyph : layout.glyphs) {
      // The end is exclusive: a run [3,6) takes the glyphs at 3, 4 and 5.
      if (run.s <= glyph.index && glyph.index < run.e) own.push_back(glyph);
    }
    const toolkit::Rect area = toCanvas(envelopeOfGlyphs(own));
    if (isEmptyRect(area)) continue;
    StyleAtOptions options;
    options.colorOverride = kWhite;
    options.colorMode = RunFillMode::singleRun;
    // Points at the loop's run, which is enough because the options are used only within this
    // iteration.
    options.soloRun = &run;
    canvas.saveLayer(area, toolkit::Paint());
    paintGlyphs(base, options, runs);
    // The cast relies on gradientRunsOf returning just runs whose fill is a gradient.
    fillWithGradient(canvas, static_cast<const GradientFill&>(*run.fill), area, area);
    canvas.restore();
  }
}

}  // namespace kestrune
