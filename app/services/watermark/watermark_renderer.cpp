/*
 * Sizes, places and draws a watermark stamp. paint derives one unit length from the image, lays
 * out text and logo from it to get the stamp's L x M box, passes that box to anchorOrigin or
 * tiledOrigins for the corners (free mode works out its own), and draws at each corner inside one
 * layer. Nothing is kept between calls, and the geometry helpers need no canvas.
 */
#include "app/services/watermark/watermark_renderer.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/unicode_text.h"
#include "toolkit/canvas/text_painter.h"

namespace kestrune {

namespace {

QColor argb(std::uint32_t value) {
  return QColor::fromRgba(value);  // 0xAARRGGBB
}

}  // namespace

std::optional<double> WatermarkRenderer::unitFor(toolkit::Size imageSize, double sizeFraction) {
  const double shorter = std::min(imageSize.width, imageSize.height);
  // The negated comparison also rejects a NaN result of min. It must come before the clamp, which
  // is undefined when its lower bound 4 exceeds the upper one.
  if (!(shorter >= 4) || std::isnan(sizeFraction)) return std::nullopt;
  return std::clamp(sizeFraction * shorter, 4.0, shorter);
}

toolkit::Offset WatermarkRenderer::anchorOrigin(WatermarkAnchor anchor, toolkit::Size stamp, double margin,
                                                toolkit::Size imageSize) {
  const double W = imageSize.width, H = imageSize.height, L = stamp.width, M = stamp.height, m = margin;
  // A stamp larger than the image gives negative offsets and hangs over the edges: W = 100, L =
  // 120, m = 10 gives centreX = -10 and right = -30.
  const double left = m, centreX = (W - L) / 2, right = W - L - m;
  const double top = m, centreY = (H - M) / 2, bottom = H - M - m;
  switch (anchor) {
    case WatermarkAnchor::topLeft: return {left, top};
    case WatermarkAnchor::topCenter: return {centreX, top};
    case WatermarkAnchor::topRight: return {right, top};
    case WatermarkAnchor::centerLeft: return {left, centreY};
    case WatermarkAnchor::center: return {centreX, centreY};
    case WatermarkAnchor::centerRight: return {right, centreY};
    case WatermarkAnchor::bottomLeft: return {left, bottom};
    case WatermarkAnchor::bottomCenter: return {centreX, bottom};
    case WatermarkAnchor::bottomRight: return {right, bottom};
  }
  // Reached only for a value outside the nine cases, which is then placed like bottomRight.
  return {right, bottom};
}

std::vector<toolkit::Offset> WatermarkRenderer::tiledOrigins(toolkit::Size imageSize, toolkit::Size stamp,
                                                             double spacing) {
  const double W = imageSize.width, H = imageSize.height;
  // The grid spans a diagonal beyond each edge, so turning it about the image centre by any angle
  // keeps the corners, D / 2 from that centre, within its span.
  const double D = std::sqrt(W * W + H * H);
  // A NaN would pass through std::max and end in the empty return below; as 0 it gives touching
  // stamps.
  if (!std::isfinite(spacing)) spacing = 0;
  // A gap that eats the stamp (or a spacing below minus its size) would never move on.
  const double stepX = std::max(stamp.width + spacing, 1.0);
  const double stepY = std::max(stamp.height + spacing, 1.0);
  std::vector<toolkit::Offset> origins;
  if (!std::isfinite(D) || !std::isfinite(stepX) || !std::isfinite(stepY)) return origins;
  int row = 0;
  // Each y is computed from the row number instead of by repeated addition, so rounding errors do
  // not pile up.
  for (double y = -D; y < H + D; y = -D + ++row * stepY) {
    const double offset = row % 2 == 0 ? 0 : stepX / 2;
    for (int column = 0;; ++column) {
      const double x = -D + offset + column * stepX;
      if (!(x < W + D)) break;
      if (origins.size() >= std::size_t(kMaxTiledStamps)) return origins;
      origins.push_back({x, y});
    }
  }
  return origins;
}

void WatermarkRenderer::paint(toolkit::Canvas& canvas, toolkit::Size imageSize, const WatermarkSettings& settings,
                              const std::optional<toolkit::Image>& logo) {
  // 1, 2
  if (!settings.hasContent() || !(imageSize.width > 0) || !(imageSize.height > 0)) return;
  const double W = imageSize.width, H = imageSize.height;
  const double S = std::min(W, H);
  const std::optional<double> unit = unitFor(imageSize, settings.sizeFraction);
  if (!unit) return;
  const double u = *unit;

  // 3. The whole text, untrimmed, on one line.
  std::optional<toolkit::TextPainter> text;
  double tw = 0, th = 0;
  // Trimming only decides whether there is text at all; blank text adds neither width nor a gap.
  if (!trimUnicodeWhitespace(settings.text).empty()) {
    toolkit::TextStyle style;
    style.color = argb(settings.textColor);
    style.fontSize = u;
    style.fontWeight = settings.fontWeight;
    style.fontStyle = settings.fontStyle == WatermarkFontStyle::italic ? toolkit::FontStyle::italic
                                                                       : toolkit::FontStyle::normal;
    if (settings.fontFamily) style.fontFamily = *settings.fontFamily;
    style.shadows = std::vector<toolkit::TextShadow>{
        toolkit::TextShadow{argb(0x66000000u), QPointF(0, 0.03 * u), 0.06 * u}};
    text.emplace(toolkit::TextSpan{style, QString::fromStdString(settings.text).toStdU16String(), {}});
    text->layout();
    tw = text->width();
    th = text->height();
  }

  // 4, 5, 6
  const bool useLogo = logo && !logo->isNull() && settings.logoAssetId.has_value();
  const double lh = useLogo ? u : 0;
  // The width follows the logo's aspect ratio: 200 x 100 at u = 30 becomes 60 x 30.
  const double lw = useLogo ? u * (double(logo->width()) / double(logo->height())) : 0;
  const double g = useLogo && text ? 0.3 * u : 0;
  const double L = lw + g + tw;
  const double M = std::max(lh, th);
  if (!(L > 0) || !(M > 0)) return;

  // 7
  const double opacity = std::isnan(settings.opacity) ? 0 : std::clamp(settings.opacity, 0.0, 1.0);
  toolkit::Paint layerPaint(toolkit::Color::fromRGBO(255, 255, 255, opacity));

  const auto drawStamp = [&](toolkit::Offset origin) {
    double x = origin.dx;
    if (useLogo) {
      toolkit::Paint logoPaint;
      logoPaint.filterQuality = toolkit::FilterQuality::high;
      canvas.drawImageRect(*logo, toolkit::Rect::fromLTWH(0, 0, logo->width(), logo->height()),
                           toolkit::Rect::fromLTWH(x, origin.dy + (M - lh) / 2, lw, lh), logoPaint);
      x += lw + g;
    }
    if (text) text->paint(canvas, toolkit::Offset(x, origin.dy + (M - th) / 2));
  };

  // 8
  switch (settings.mode) {
    case WatermarkLayoutMode::anchor:
    case WatermarkLayoutMode::free: {
      const toolkit::Offset origin =
          settings.mode == WatermarkLayoutMode::anchor
              ? anchorOrigin(settings.anchor, {L, M}, settings.marginFraction * S, imageSize)
              : toolkit::Offset(settings.customPosition.x * W - L / 2, settings.customPosition.y * H - M / 2);
      canvas.saveLayer(toolkit::Rect::fromLTWH(origin.dx, origin.dy, L, M), layerPaint);
      drawStamp(origin);
      canvas.restore();
      break;
    }
    case WatermarkLayoutMode::tiled: {
      // The layer opens before the rotation, so its bounds are the image itself. Two restores
      // follow: the first ends the transform, the second composites the layer.
      canvas.saveLayer(toolkit::Rect::fromLTWH(0, 0, W, H), layerPaint);
      canvas.save();
      // Together the three calls turn the pattern about the image centre instead of the top-left
      // corner.
      canvas.translate(W / 2, H / 2);
      canvas.rotate(settings.tileAngleDegrees * std::numbers::pi / 180);
      canvas.translate(-W / 2, -H / 2);
      for (const toolkit::Offset& origin : tiledOrigins(imageSize, {L, M}, settings.tileSpacingFraction * S)) {
        drawStamp(origin);
      }
      canvas.restore();
      canvas.restore();
      break;
    }
  }
}

}  // namespace kestrune
