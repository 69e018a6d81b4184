/*
 * Paints a body's mirrored image below its waterline and cuts away the part of the body under it.
 * A level waterline goes straight to the faded pass; a tilted one first turns the body by the
 * opposite angle, runs that same pass in an offscreen image and draws the result back turned. The
 * faded pass opens a layer, has the content step fill it by mirror, rows, water or ripple program,
 * then multiplies in the fade. The ripple program sits in a shared instance, and while it gives no
 * image the row painters take over.
 */
#include "app/services/effects/reflection_painter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/constants/app_icon_masks.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/effects/water_reflection_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

namespace {

toolkit::Rect placedRect(const toolkit::Image& image, toolkit::Offset offset) {
  return toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width(), image.height());
}

// A rectangle grown outwards to whole pixels, at least 1 x 1.
struct WholePixelRect {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
};

WholePixelRect wholePixelsAround(const toolkit::Rect& r) {
  WholePixelRect out;
  // The floor matters for negative edges, where a plain cast would round towards zero. From -0.5
  // to 2.2 gives left -1 and width 3 - (-1) = 4, measured from the rounded left edge so that both
  // ends stay covered.
  out.left = static_cast<int>(std::floor(r.left));
  out.top = static_cast<int>(std::floor(r.top));
  out.width = std::max(1, static_cast<int>(std::ceil(r.right)) - out.left);
  out.height = std::max(1, static_cast<int>(std::ceil(r.bottom)) - out.top);
  return out;
}

// The picture drawn by `draw` at the origin, rasterised at w x h.
toolkit::Image rasterOf(int w, int h, const std::function<void(toolkit::Canvas&)>& draw) {
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    draw(canvas);
  }
  return recorder.endRecording().toImageSync(w, h);
}

}  // namespace

// ---- tilted rows

std::optional<TiltedReflectionRows> TiltedReflectionRows::build(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                                                const ReflectionFields& effect,
                                                                const toolkit::Rect& rect, bool waves, double axis,
                                                                double centerX) {
  if (body.isNull()) return std::nullopt;
  std::optional<WaterWave> wave;
  if (waves) wave.emplace(effect.ripple, effect.wavelength, effect.seed);
  std::optional<std::vector<TiltedRow>> rows =
      tiltedRowsFor(effect, axis - bodyOffset.dy, body.height(), rect.height(), wave);
  if (!rows) return std::nullopt;
  TiltedReflectionRows out;
  out.rows_ = std::move(*rows);
  // Neighbouring rows share a border, and smoothed edges would let both cover it partly and leave
  // seams.
  out.paint_.isAntiAlias = false;
  // Clamping repeats the body's edge row when a row samples past the image. The translation puts
  // the shader in page coordinates, the same ones bodyRect_ and axis_ use.
  out.paint_.shader =
      toolkit::Shader::image(body, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                             toolkit::Matrix4::translationValues(bodyOffset.dx, bodyOffset.dy), toolkit::FilterQuality::low);
  out.bodyRect_ = placedRect(body, bodyOffset);
  out.bodyOffset_ = bodyOffset;
  out.bodyWidth_ = body.width();
  out.axis_ = axis;
  out.stretch_ = effect.stretch;
  out.top_ = rect.top;
  out.centerX_ = centerX;
  return out;
}

void TiltedReflectionRows::paint(toolkit::Canvas& canvas) const {
  if (!paint_.shader) return;
  const double st = stretch_;
  const double ox = bodyOffset_.dx;
  for (const TiltedRow& row : rows_) {
    canvas.save();
    // Maps body y to top_ + stretch_ * (axis_ - y), so the waterline lands on the rectangle's top
    // and higher body rows land further down. The row scales about centerX_, then moves by
    // row.shift.
    canvas.translate((1 - row.s) * centerX_ + row.shift, top_ + st * axis_);
    canvas.scale(row.s, -st);
    // Set before the dy translation, so the clip stays on the body's true outline while the
    // sampling moves. It also trims the extra pixel the fill has on both sides.
    canvas.clipRect(bodyRect_);
    canvas.translate(0, -row.dy);
    // With stretch 2, axis 12 and r = 3 the span before dy is 10 to 10.5, which maps to top_ + 3
    // up to top_ + 4, one output row. Adding row.dy cancels the translation for the fill but not
    // for the shader, so the row shows the body dy further down.
    canvas.drawRect(toolkit::Rect::fromLTRB(ox - 1, axis_ - (row.r + 1) / st + row.dy, ox + bodyWidth_ + 1,
                                            axis_ - row.r / st + row.dy),
                    paint_);
    canvas.restore();
  }
  forgetImageShader(canvas);
}

void TiltedReflectionRows::dispose() { paint_.shader.reset(); }

// ---- the reflection pass

void ReflectionPainter::paint(toolkit::Canvas& canvas, const ReflectionEffect& effect, const toolkit::Image& body,
                              toolkit::Offset bodyOffset, toolkit::BlendMode blendMode,
                              const toolkit::Rect& layerBodyRect) {
  if (body.isNull()) return;
  if (effect.waterlineAngle != 0) {
    _paintTiltedReflection(canvas, effect, body, bodyOffset, blendMode, layerBodyRect);
    return;
  }
  const double axis = reflectionAxisFor(effect, bodyOffset, layerBodyRect, body.height());
  _paintReflection(canvas, effect, body, bodyOffset, blendMode, axis, layerBodyRect.center().dx);
}

void ReflectionPainter::_paintTiltedReflection(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                               const toolkit::Image& body, toolkit::Offset bodyOffset,
                                               toolkit::BlendMode blendMode, const toolkit::Rect& layerBodyRect) {
  const toolkit::Offset pivot = reflectionPivotFor(effect, layerBodyRect, bodyOffset.dy + body.height());
  const double theta = reflectionRadians(effect.waterlineAngle);
  // Turning by -theta makes the waterline level in this frame, so the flat pass works unchanged
  // with the pivot as its axis and centre. The rotate(theta) below undoes the turn.
  PlacedBodyImage rotated = rotateBodyAbout(body, bodyOffset, pivot, theta);
  const std::optional<toolkit::Rect> rect =
      reflectionRectFor(effect, rotated.offset, rotated.image.width(), pivot.dy, pivot.dx);
  if (!rect) return;
  const WholePixelRect area = wholePixelsAround(rect->inflate(1));
  const toolkit::Image offscreen = rasterOf(area.width, area.height, [&](toolkit::Canvas& c) {
    c.translate(-area.left, -area.top);
    // Drawn with srcOver onto an empty image; the caller's blend mode is applied once, when that
    // image meets the real backdrop.
    _paintReflection(c, effect, rotated.image, rotated.offset, toolkit::BlendMode::srcOver, pivot.dy, pivot.dx);
  });
  rotated.image = {};
  canvas.save();
  canvas.translate(pivot.dx, pivot.dy);
  canvas.rotate(theta);
  canvas.translate(-pivot.dx, -pivot.dy);
  toolkit::Paint drawBack;
  drawBack.blendMode = blendMode;
  drawBack.filterQuality = toolkit::FilterQuality::medium;
  canvas.drawImage(offscreen, {static_cast<double>(area.left), static_cast<double>(area.top)}, drawBack);
  canvas.restore();
}

void ReflectionPainter::_paintReflection(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                         const toolkit::Image& body, toolkit::Offset bodyOffset,
                                         toolkit::BlendMode blendMode, double axis, double centerX) {
  const std::optional<toolkit::Rect> rect = reflectionRectFor(effect, bodyOffset, body.width(), axis, centerX);
  if (!rect) return;
  const toolkit::Rect outer = rect->inflate(1);
  toolkit::Paint layer;
  layer.blendMode = blendMode;
  // The layer isolates the content, so the fade acts on the reflection and not on what the canvas
  // already holds. The blend mode takes effect at the closing restore.
  canvas.saveLayer(outer, layer);

  canvas.save();
  canvas.clipRect(*rect);
  _paintReflectionContent(canvas, effect, body, bodyOffset, *rect, axis, centerX);
  canvas.restore();

  toolkit::Paint fade;
  // dstIn keeps the layer's colour and multiplies its alpha by the gradient's. At opacity 1 over 8
  // rows the first row's centre gets 1 - 0.5 / 8 = 0.94 and the last 0.06.
  fade.blendMode = toolkit::BlendMode::dstIn;
  fade.shader = toolkit::Shader::linear(
      rect->topLeft(), {rect->left, rect->bottom},
      {toolkit::Color::fromRGBO(255, 255, 255, std::clamp(effect.opacity, 0.0, 1.0)), toolkit::Color(0x00FFFFFF)});
  canvas.drawRect(outer, fade);
  canvas.restore();
}

void ReflectionPainter::_paintReflectionContent(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                                const toolkit::Image& body, toolkit::Offset bodyOffset,
                                                const toolkit::Rect& rect, double axis, double centerX) {
  const bool tilted = hasTiltedReflectionSettings(effect);
  if (tilted) {
    const bool waves = effect.style != ReflectionStyle::mirror;
    auto drawRows = [&](toolkit::Canvas& c) {
      std::optional<TiltedReflectionRows> rows =
          TiltedReflectionRows::build(body, bodyOffset, effect, rect, waves, axis, centerX);
      if (!rows) return;
      if (waves) {
        // The blur may run its painter more than once, so the rows are built outside it and
        // disposed of afterwards.
        paintDepthBlur(c, rect, [&](toolkit::Canvas& on) { rows->paint(on); }, effect.blur);
        paintReflectionTint(c, rect, effect);
      } else {
        rows->paint(c);
      }
      rows->dispose();
    };
    if (effect.style == ReflectionStyle::ripple) {
      _paintTiltedRipple(canvas, effect, body, bodyOffset, rect, drawRows, axis, centerX);
    } else {
      drawRows(canvas);
    }
    return;
  }
  switch (effect.style) {
    case ReflectionStyle::mirror:
      canvas.save();
      // Sends body y to rect.top + axis - y, so the waterline lands at the top of the rectangle
      // even when a gap separates the two.
      canvas.translate(0, rect.top + axis);
      canvas.scale(1, -1);
      canvas.drawImage(body, bodyOffset, toolkit::Paint());
      canvas.restore();
      return;
    case ReflectionStyle::water:
      paintWaterReflection(canvas, body, bodyOffset, effect, rect, axis);
      return;
    case ReflectionStyle::ripple: {
      const toolkit::Rect source =
          toolkit::Rect::fromLTRB(rect.left - bodyOffset.dx, 0, rect.right - bodyOffset.dx, axis - bodyOffset.dy);
      std::optional<toolkit::Image> ripple =
          WaterReflectionShader::instance().renderRipple(source, body, effect, rect.size());
      if (!ripple) {
        paintWaterReflection(canvas, body, bodyOffset, effect, rect, axis);
        return;
      }
      paintDepthBlur(
          canvas, rect, [&](toolkit::Canvas& c) { c.drawImage(*ripple, rect.topLeft(), toolkit::Paint()); },
          effect.blur);
      paintReflectionTint(canvas, rect, effect);
      return;
    }
  }
}

void ReflectionPainter::_paintTiltedRipple(toolkit::Canvas& canvas, const ReflectionEffect& effect,
                                           const toolkit::Image& body, toolkit::Offset bodyOffset,
                                           const toolkit::Rect& rect, const ReflectionLayerPainter& fallback,
                                           double axis, double centerX) {
  // Widened to whole columns because the rendered image has a whole-pixel size: 8.3 to 24.6
  // becomes 8 to 25, 17 columns. The clip set by _paintReflection removes the surplus.
  const toolkit::Rect snapped = toolkit::Rect::fromLTRB(std::floor(rect.left), rect.top, std::ceil(rect.right), rect.bottom);
  const toolkit::Rect source =
      toolkit::Rect::fromLTRB(snapped.left - bodyOffset.dx, 0, snapped.right - bodyOffset.dx, axis - bodyOffset.dy);
  std::optional<toolkit::Image> ripple =
      WaterReflectionShader::instance().renderRipple(source, body, effect, snapped.size(), centerX - snapped.left);
  if (!ripple) {
    fallback(canvas);
    return;
  }
  paintDepthBlur(
      canvas, rect, [&](toolkit::Canvas& c) { c.drawImage(*ripple, snapped.topLeft(), toolkit::Paint()); },
      effect.blur);
  paintReflectionTint(canvas, rect, effect);
}

// ---- turning and submerging the body

PlacedBodyImage ReflectionPainter::rotateBodyAbout(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                                    toolkit::Offset pivot, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool first = true;
  for (int i = 0; i <= 1; ++i) {
    for (int j = 0; j <= 1; ++j) {
      const double x = bodyOffset.dx + i * body.width() - pivot.dx;
      const double y = bodyOffset.dy + j * body.height() - pivot.dy;
      const double rx = pivot.dx + x * c + y * s;
      const double ry = pivot.dy - x * s + y * c;
      // The first corner starts the bounds, because starting from the zeros would pull the box out
      // to the page origin.
      if (first) {
        minX = maxX = rx;
        minY = maxY = ry;
        first = false;
      }
      minX = std::min(minX, rx);
      maxX = std::max(maxX, rx);
      minY = std::min(minY, ry);
      maxY = std::max(maxY, ry);
    }
  }
  // A 16 x 8 body turned by 30 degrees spans 17.86 x 14.93 and gets an 18 x 15 image. The returned
  // offset stays fractional, as rounding it would move the body against the pivot.
  const int w = std::max(1, static_cast<int>(std::ceil(maxX - minX)));
  const int h = std::max(1, static_cast<int>(std::ceil(maxY - minY)));
  toolkit::Image image = rasterOf(w, h, [&](toolkit::Canvas& canvas) {
    canvas.translate(-minX, -minY);
    canvas.translate(pivot.dx, pivot.dy);
    canvas.rotate(-angle);
    canvas.translate(-pivot.dx, -pivot.dy);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    canvas.drawImage(body, bodyOffset, paint);
  });
  return {std::move(image), {minX, minY}};
}

toolkit::Image ReflectionPainter::keepTopRows(const toolkit::Image& body, double keep) {
  const double k = std::ceil(keep);
  // Written as a negation so that NaN also ends here, before the cast to int.
  if (!(k > 0)) return toolkit::Image::fromPremultiplied(1, 1, std::vector<std::uint8_t>(4, 0));
  return rasterOf(body.width(), static_cast<int>(k), [&](toolkit::Canvas& canvas) {
    // The clip uses the unrounded count: keeping 2.5 rows makes 3 image rows with the clip ending
    // halfway through the third.
    canvas.clipRect(toolkit::Rect::fromLTWH(0, 0, body.width(), keep));
    canvas.drawImage(body, {0, 0}, toolkit::Paint());
  });
}

toolkit::Image ReflectionPainter::_submergeBodyByPlanes(const toolkit::Image& body, toolkit::Offset bodyOffset,
                                                        const std::vector<SubmergePlane>& planes) {
  // More than the distance from a pivot on the body to its furthest corner, which is less than
  // width + height, so the clip rectangle acts as a half plane.
  const double g = 2.0 * (body.width() + body.height()) + 1;
  return rasterOf(body.width(), body.height(), [&](toolkit::Canvas& canvas) {
    canvas.translate(-bodyOffset.dx, -bodyOffset.dy);
    for (const SubmergePlane& plane : planes) {
      canvas.translate(plane.pivot.dx, plane.pivot.dy);
      canvas.rotate(plane.angleRad);
      canvas.clipRect(toolkit::Rect::fromLTRB(-g, -g, g, 0));
      // The frame is undone by inverse moves, since a restore would also drop the clip. The clips
      // intersect, leaving what is above all the planes.
      canvas.rotate(-plane.angleRad);
      canvas.translate(-plane.pivot.dx, -plane.pivot.dy);
    }
    canvas.drawImage(body, bodyOffset, toolkit::Paint());
  });
}

toolkit::Image ReflectionPainter::submerge(toolkit::Image body, toolkit::Offset bodyOffset, const EffectList& effects,
                                           const toolkit::Rect& layerRect) {
  if (body.isNull()) return body;
  if (hasTiltedWaterline(effects)) {
    // This cut keeps the image's full size, whereas keepTopRows shortens it from the bottom;
    // either way bodyOffset still gives the top-left corner.
    return _submergeBodyByPlanes(body, bodyOffset,
                                 submergePlanesFor(effects, layerRect, bodyOffset.dy + body.height()));
  }
  const std::optional<double> line = submergeLineFor(effects, layerRect);
  if (!line) return body;
  const double keep = *line - bodyOffset.dy;
  if (keep >= body.height()) return body;
  return keepTopRows(body, keep);
}

void installReflectionPainter(EffectPassParts& parts) {
  parts.paintReflection = &ReflectionPainter::paint;
  parts.submergeBody = &ReflectionPainter::submerge;
  // Asks at each call, so a program that finishes loading after installation is noticed.
  parts.waterReflectionLoaded = [] { return WaterReflectionShader::instance().isLoaded(); };
}

}  // namespace kestrune
