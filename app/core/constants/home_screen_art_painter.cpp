/*
 * Paints one app of a mock home screen into a tile. The plate comes first, then a highlight fading
 * down from the top, then the rim light, and last the art, clipped to the tile's outline. The
 * art's design box is fitted to the space left for it, and each element is drawn by its kind,
 * shape or text. Stroke widths, font sizes and shadows are fractions of the box, so the picture
 * scales with the tile. No state is kept between calls, and each canvas save is matched by a
 * restore.
 */
#include "app/core/constants/home_screen_art_painter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/svg_path.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

namespace {

using toolkit::Offset;

// A fraction from outside: NaN reads as 0, the rest is clamped to 0..1.
double unit(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

// Below a split plate the box is no longer square; the shorter side keeps strokes and text in
// proportion to the space that is left.
double shortestSide(const toolkit::Rect& r) { return std::min(r.width(), r.height()); }

// A null plate fails all three casts and paints nothing.
void paintPlate(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline, const AppPlate* plate,
                const PlateFinish& finish) {
  if (const auto* s = dynamic_cast<const SolidPlate*>(plate)) {
    canvas.drawPath(outline, toolkit::Paint(s->color));
  } else if (const auto* g = dynamic_cast<const GradientPlate*>(plate)) {
    const Offset from = g->diagonal ? box.topLeft() : Offset(box.center().dx, box.top);
    const Offset to = g->diagonal ? box.bottomRight() : Offset(box.center().dx, box.bottom);
    std::vector<toolkit::Color> colors{g->top, g->bottom};
    std::vector<double> stops{0, 1};
    // The extra stop puts the whitened colour at the very top and moves the true first colour to
    // 18 % of the way. A gloss of 0 or NaN keeps the plain two-colour gradient.
    if (finish.gloss > 0) {
      colors = {blendTowardsWhite(g->top, finish.gloss), g->top, g->bottom};
      stops = {0, 0.18, 1};
    }
    toolkit::Paint p;
    p.shader = toolkit::Shader::linear(from, to, colors, stops);
    canvas.drawPath(outline, p);
  } else if (const auto* sp = dynamic_cast<const SplitPlate*>(plate)) {
    // A split of 0.22 in a box with top 10 and height 50 gives y = 21. Clamping the fraction keeps
    // the line inside the box.
    const double y = box.top + box.height() * unit(sp->split);
    canvas.save();
    // The two bands are plain rectangles, so without this clip they would fill the tile's corners
    // outside the outline.
    canvas.clipPath(outline);
    canvas.drawRect(toolkit::Rect::fromLTRB(box.left, box.top, box.right, y), toolkit::Paint(sp->top));
    canvas.drawRect(toolkit::Rect::fromLTRB(box.left, y, box.right, box.bottom), toolkit::Paint(sp->bottom));
    canvas.restore();
  }
  // Any other plate kind paints no plate.
}

void paintDepth(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline, double depth) {
  // Written as a negation so that NaN returns here as well.
  if (!(depth > 0)) return;
  const double cx = box.center().dx;
  toolkit::Paint p;
  // The end colour is white with zero alpha, not transparent black, so the fade does not pass
  // through grey.
  p.shader = toolkit::Shader::linear({cx, box.top}, {cx, box.top + 0.52 * box.height()},
                                     {toolkit::Color(0xFFFFFFFF).withOpacity(unit(depth)), toolkit::Color(0x00FFFFFF)});
  canvas.drawPath(outline, p);
}

void paintShape(toolkit::Canvas& canvas, const toolkit::Rect& box, const ShapeElement& e, const toolkit::Matrix4& fit,
                const ArtCtx& ctx) {
  // Calling an empty std::function would throw.
  if (!e.path) return;
  const double s = shortestSide(box);
  // Transforming the path instead of the canvas keeps the fit from scaling the stroke a second
  // time; its width is set from the box below.
  const toolkit::Path path = e.path(ctx).transform(fit);

  toolkit::Paint paint;
  if (e.stroke) {
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = e.stroke->width * s;
    paint.strokeCap = e.stroke->cap;
    paint.strokeJoin = e.stroke->join;
  }
  if (e.blendMode) paint.blendMode = *e.blendMode;
  if (const auto* solid = dynamic_cast<const SolidFill*>(e.fill.get())) {
    paint.color = toolkit::Color(solid->color.toArgb());
  } else if (const auto* grad = dynamic_cast<const GradientFill*>(e.fill.get())) {
    const toolkit::Rect ref = e.anchor == GradientAnchor::mark ? box : path.getBounds();
    // A straight horizontal or vertical line has bounds of zero height or width, over which a
    // gradient cannot be spread, so the first stop's colour is used, or transparent when there are
    // no stops.
    if (ref.width() > 0 && ref.height() > 0) {
      paint.color = toolkit::Color(0xFF000000);
      paint.shader = grad->toCanvasGradient(ref);
    } else {
      paint.color = grad->stops.empty() ? toolkit::Color(0) : toolkit::Color(grad->stops.front().color.toArgb());
    }
  } else {
    return;  // no fill: nothing to draw
  }

  // Drawn before the shape so that it lies underneath. At s = 100 the blur is 1.8 and the shift
  // 1.2; at s = 20 the blur would be 0.36 and is raised to 0.4.
  if (e.shadow) {
    toolkit::Paint shadow(toolkit::Color(0x33000000));
    shadow.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, std::max(0.4, 0.018 * s));
    canvas.drawPath(path.shift({0, 0.012 * s}), shadow);
  }
  canvas.drawPath(path, paint);
}

void paintText(toolkit::Canvas& canvas, const toolkit::Rect& box, const TextElement& e, const toolkit::Matrix4& fit,
               const HomeScreenNow& now) {
  if (!e.text) return;
  const double fontSize = e.size * shortestSide(box);
  if (!(fontSize >= 4)) return;  // below the size limit (or not a number): skipped
  toolkit::ParagraphStyle style;
  style.maxLines = 1;
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle ts;
  ts.color = QColor::fromRgba(e.color.value);
  ts.fontSize = fontSize;
  ts.fontWeight = std::clamp(e.weight, 100, 900);
  ts.letterSpacing = 0.04 * fontSize;
  builder.pushStyle(ts);
  builder.addText(e.text(now));
  std::shared_ptr<toolkit::Paragraph> paragraph = builder.build();
  // An unlimited width keeps the text from wrapping. The layout width is then useless for
  // centring, so the text's own intrinsic width is halved below.
  paragraph->layout(std::numeric_limits<double>::infinity());
  const Offset c = fit.transformPoint(e.center);
  canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(paragraph),
                       {c.dx - paragraph->maxIntrinsicWidth() / 2, c.dy - paragraph->height() / 2});
}

}  // namespace

// Moves each channel, alpha included, towards 255 by the fraction: red 111 with 0.14 becomes 111 +
// 144 * 0.14 = 131.16, rounded to 131.
toolkit::Color blendTowardsWhite(toolkit::Color c, double fraction) {
  const double f = unit(fraction);
  auto mix = [f](int v) { return int(std::lround(v + (255 - v) * f)); };
  return toolkit::Color::fromARGB(mix(c.alpha()), mix(c.red()), mix(c.green()), mix(c.blue()));
}

void paintTileRimLight(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline,
                       const PlateFinish& finish) {
  if (!(finish.rimTop > 0) && !(finish.rimBottom > 0)) return;
  const double w = 0.01 * box.width();
  if (!(w > 0)) return;
  const auto colours = tileRimColors(unit(finish.rimTop), unit(finish.rimBottom));
  const double cx = box.center().dx;
  toolkit::Paint p;
  p.style = toolkit::PaintingStyle::stroke;
  // The stroke is centred on the outline and the clip removes its outer half, so twice the wanted
  // width leaves a rim of w inside: a 60-unit box shows 0.6.
  p.strokeWidth = 2 * w;
  p.shader = toolkit::Shader::linear({cx, box.top}, {cx, box.bottom},
                                     {colours[0], colours[1], colours[2], colours[3]}, {0, 0.34, 0.62, 1.0});
  canvas.save();
  canvas.clipPath(outline);
  canvas.drawPath(outline, p);
  canvas.restore();
}

// An empty box or a design size that gives no fit draws nothing. One context serves all elements,
// so they share the same moment.
void paintLayeredArt(toolkit::Canvas& canvas, const toolkit::Rect& box, const LayeredArt& art, const HomeScreenNow& now) {
  if (box.isEmpty()) return;
  const auto fit = svgFitTransform(art.size, box);
  if (!fit) return;
  const ArtCtx ctx{now};
  for (const auto& element : art.elements) {
    if (const auto* shape = dynamic_cast<const ShapeElement*>(element.get())) {
      paintShape(canvas, box, *shape, *fit, ctx);
    } else if (const auto* text = dynamic_cast<const TextElement*>(element.get())) {
      paintText(canvas, box, *text, *fit, now);
    }
    // Elements of other kinds are skipped.
  }
}

// The order matters: the art goes on after the highlight and rim, so neither tints it. Just the
// plate and the layered art are read from the app here.
void paintHomeScreenApp(toolkit::Canvas& canvas, const toolkit::Rect& box, const toolkit::Path& outline,
                        const HomeScreenApp& app, const PlateFinish& finish) {
  if (box.isEmpty()) return;
  paintPlate(canvas, box, outline, app.plate.get(), finish);
  paintDepth(canvas, box, outline, finish.depth);
  paintTileRimLight(canvas, box, outline, finish);

  // With a split of 0.22 a tile 50 tall leaves the art the lower 39 units. A split of 1 leaves an
  // empty box, and the art is skipped.
  toolkit::Rect content = box;
  if (const auto* sp = dynamic_cast<const SplitPlate*>(app.plate.get()))
    content = toolkit::Rect::fromLTRB(box.left, box.top + box.height() * unit(sp->split), box.right, box.bottom);
  canvas.save();
  canvas.clipPath(outline);
  paintLayeredArt(canvas, content, app.art);
  canvas.restore();
}

}  // namespace kestrune
