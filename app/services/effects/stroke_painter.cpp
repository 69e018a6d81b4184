#include "app/services/effects/stroke_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/dashes.h"
#include "app/core/log.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/effects/stroke_contour_cache.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/core/huge_pages.h"

namespace kestrune {

namespace {

const Log& strokeLog() {
  static const Log log("effects");
  return log;
}

toolkit::Rect imageRect(const toolkit::Image& image, toolkit::Offset offset) {
  return toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width(), image.height());
}

// The shift of the band's inner edge from the body's edge: -w inside, 0 outside, -w/2 centred.
double innerShift(const StrokeEffect& stroke) {
  switch (stroke.position) {
    case StrokePosition::inside: return -stroke.width;
    case StrokePosition::outside: return 0;
    case StrokePosition::center: return -stroke.width / 2;
  }
  return 0;
}

toolkit::Paint strokeBlendPaint(toolkit::BlendMode mode) {
  toolkit::Paint paint;
  paint.blendMode = mode;
  return paint;
}

// The silhouette drawn at every shift, source-over, as one image `grow` pixels larger than it on
// every side: each stamp sampled bilinearly, as a draw at that sub-pixel offset samples it. Only
// the alpha is kept (white of that alpha): the stroke colours the stamps with source-in.
//
// A stamp changes a pixel only where one of the four texels it samples is not transparent, and
// nothing changes a pixel that an earlier stamp covered fully (what is left uncovered is 0, and
// stays 0): each stamp runs over the columns that its two texel rows can reach, less the ones
// covered so far. Skipping those products by exactly 1 or of exactly 0 leaves every byte as the
// full loop gives it.
//
// With `cutBody` the first stamp (the silhouette at its own place) is also cut out of the
// result, as drawing the silhouette over it in destination-out mode does: the stamps' coverage
// times what the first stamp leaves uncovered.
toolkit::Image stampedAlpha(const toolkit::Image& silhouette, const std::vector<toolkit::Offset>& shifts, int grow,
                            bool cutBody) {
  const int w = silhouette.width(), h = silhouette.height();
  const int outW = w + 2 * grow, outH = h + 2 * grow;
  // The alpha plane with a transparent border of one texel, so that samples need no clamping,
  // and the first and last column of every plane row that holds a non-zero texel.
  // The plane holds the alpha bytes; a texel reads as byte / 255.
  const int pw = w + 2;
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(pw) * (h + 2), 0);
  std::vector<int> firstCol(static_cast<std::size_t>(h) + 2, pw), lastCol(static_cast<std::size_t>(h) + 2, -1);
  const std::uint8_t* src = silhouette.premultipliedData();
  toolkit::parallelFor(h, 64, [&](int rowBegin, int rowEnd) {
    for (int y = rowBegin; y < rowEnd; ++y) {
      std::uint8_t* plane = alpha.data() + static_cast<std::size_t>(y + 1) * pw + 1;
      const std::uint8_t* px = src + static_cast<std::size_t>(y) * w * 4 + 3;
      int first = pw, last = -1;
      for (int x = 0; x < w; ++x) {
        const std::uint8_t a = px[static_cast<std::size_t>(x) * 4];
        plane[x] = a;
        if (a != 0) {
          first = std::min(first, x + 1);
          last = x + 1;
        }
      }
      firstCol[static_cast<std::size_t>(y) + 1] = first;
      lastCol[static_cast<std::size_t>(y) + 1] = last;
    }
  });
  static const std::array<float, 256> texel = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i / 255.0f;
    return t;
  }();
  const std::size_t outBytes = static_cast<std::size_t>(outW) * outH * 4;
  std::vector<std::uint8_t> out;
  out.reserve(outBytes);
  toolkit::adviseHugePages(out.data(), outBytes);  // fewer faults on a fresh image this size
  out.resize(outBytes);
  toolkit::parallelFor(outH, 16, [&](int rowBegin, int rowEnd) {
    std::vector<float> clear(static_cast<std::size_t>(outW));
    std::vector<float> outsideBody(cutBody ? static_cast<std::size_t>(outW) : 0);  // what the first stamp leaves
    std::vector<std::pair<int, int>> open;  // the columns not yet covered fully, as [begin, end) runs
    for (int y = rowBegin; y < rowEnd; ++y) {
      std::fill(clear.begin(), clear.end(), 1.0f);  // what the stamps so far leave uncovered
      std::fill(outsideBody.begin(), outsideBody.end(), 1.0f);  // kept when the first stamp misses the row
      open.assign(1, {0, outW});
      for (std::size_t k = 0; k < shifts.size(); ++k) {
        const toolkit::Offset& shift = shifts[k];
        // Output pixel (x, y) samples the silhouette at texel coordinates (x - grow - dx, y - grow - dy).
        const double sy = y - grow - shift.dy, sx = -grow - shift.dx;
        const double fy = std::floor(sy), fx = std::floor(sx);
        const float ty = static_cast<float>(sy - fy), tx = static_cast<float>(sx - fx);
        const int y0 = static_cast<int>(fy) + 1, x0 = static_cast<int>(fx) + 1;  // in the bordered plane
        if (y0 + 1 < 0 || y0 > h + 1) continue;
        const bool in0 = y0 >= 0 && y0 <= h + 1, in1 = y0 + 1 >= 0 && y0 + 1 <= h + 1;
        const std::uint8_t* r0 = in0 ? alpha.data() + static_cast<std::size_t>(y0) * pw : nullptr;
        const std::uint8_t* r1 = in1 ? alpha.data() + static_cast<std::size_t>(y0 + 1) * pw : nullptr;
        // Plane columns c whose texels c or c + 1 are not transparent in either row.
        int first = pw, last = -1;
        if (in0) first = std::min(first, firstCol[static_cast<std::size_t>(y0)]), last = std::max(last, lastCol[static_cast<std::size_t>(y0)]);
        if (in1) first = std::min(first, firstCol[static_cast<std::size_t>(y0) + 1]), last = std::max(last, lastCol[static_cast<std::size_t>(y0) + 1]);
        if (first > last) continue;
        const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
        // Columns whose two texels both lie in the plane; outside it the silhouette is transparent.
        const int xBegin = std::max({0, -x0, first - 1 - x0}), xEnd = std::min({outW, pw - 1 - x0, last + 1 - x0});
        for (const auto& [runBegin, runEnd] : open) {
          const int from = std::max(xBegin, runBegin), to = std::min(xEnd, runEnd);
          for (int x = from; x < to; ++x) {
            const int c = x0 + x;
            float v = 0;
            if (r0) v += w00 * texel[r0[c]] + w10 * texel[r0[c + 1]];
            if (r1) v += w01 * texel[r1[c]] + w11 * texel[r1[c + 1]];
            clear[static_cast<std::size_t>(x)] *= 1.0f - v;
          }
        }
        if (k == 0) {
          if (cutBody) std::copy(clear.begin(), clear.end(), outsideBody.begin());
          open.clear();
          for (int x = 0; x < outW;) {
            while (x < outW && clear[static_cast<std::size_t>(x)] == 0.0f) ++x;
            const int begin = x;
            while (x < outW && clear[static_cast<std::size_t>(x)] != 0.0f) ++x;
            if (x > begin) open.emplace_back(begin, x);
          }
        }
      }
      std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * outW * 4;
      for (int x = 0; x < outW; ++x) {
        float cover = 1.0f - clear[static_cast<std::size_t>(x)];
        if (cutBody) cover *= outsideBody[static_cast<std::size_t>(x)];
        const auto a = static_cast<std::uint8_t>(std::lround(std::clamp(cover, 0.0f, 1.0f) * 255));
        row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = row[x * 4 + 3] = a;
      }
    }
  });
  return toolkit::Image::fromPremultiplied(outW, outH, std::move(out));
}

void drawSilhouette(toolkit::Canvas& canvas, const toolkit::Image& silhouette, toolkit::Offset offset,
                    toolkit::BlendMode mode) {
  canvas.drawImage(silhouette, offset, strokeBlendPaint(mode));
}

void drawDots(toolkit::Canvas& canvas, const std::vector<Point>& centres, double radius, const toolkit::Paint& paint) {
  for (const Point& c : centres) canvas.drawCircle({c.x, c.y}, radius, paint);
}

void strokePath(toolkit::Canvas& canvas, const toolkit::Path& path, double width, toolkit::Paint paint) {
  paint.style = toolkit::PaintingStyle::stroke;
  paint.strokeWidth = width;
  paint.strokeCap = toolkit::StrokeCap::butt;
  paint.strokeJoin = toolkit::StrokeJoin::round;
  canvas.drawPath(path, paint);
}

}  // namespace

StrokeDashLengths strokeDashLengths(const StrokeEffect& stroke) {
  const double w = stroke.width;
  return {stroke.dashLength > 0 ? stroke.dashLength : std::max(4.0, 3 * w),
          stroke.dashGap > 0 ? stroke.dashGap : std::max(4.0, 2 * w),
          stroke.dashGap > 0 ? stroke.dashGap : std::max(2.0, w)};
}

std::vector<toolkit::Offset> LayerEffectRenderer::dilateShifts(double radius) {
  std::vector<toolkit::Offset> shifts{{0, 0}};
  if (!(radius > 0)) return shifts;
  for (int k = 0; k < 32; ++k) {
    const double a = 2 * std::numbers::pi * k / 32;
    shifts.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return shifts;
}

void LayerEffectRenderer::paintSolidStroke(toolkit::Canvas& canvas, const StrokeEffect& stroke,
                                           const toolkit::Image& silhouette, toolkit::Offset offset) {
  if (silhouette.isNull() || !(stroke.width > 0)) return;
  const double w = stroke.width;
  const toolkit::Rect rect = imageRect(silhouette, offset);
  double dilation = 0, erosion = 0;
  switch (stroke.position) {
    case StrokePosition::inside: erosion = w; break;
    case StrokePosition::outside: dilation = w; break;
    case StrokePosition::center: dilation = erosion = w / 2; break;
  }
  canvas.saveLayer(rect.inflate(dilation + 4), strokeBlendPaint(stroke.blendMode));
  // The stamps, drawn at once: whole pixels of the offset place the image, its fraction goes
  // into every stamp's shift.
  const toolkit::Offset whole(std::floor(offset.dx), std::floor(offset.dy));
  std::vector<toolkit::Offset> shifts = dilateShifts(dilation);
  for (auto& shift : shifts) shift = shift + (offset - whole);
  const int grow = static_cast<int>(std::ceil(dilation)) + 2;
  // Without erosion, and at a whole-pixel offset (where the unfiltered draw of the silhouette
  // and the first stamp take the same pixels), the body cut out is the first stamp itself: it
  // goes with the stamps instead of another pass over the layer.
  const bool cutWithStamps = erosion == 0 && offset == whole;
  const toolkit::Image stamps = stampedAlpha(silhouette, shifts, grow, cutWithStamps);
  const toolkit::Offset stampsAt = whole - toolkit::Offset(grow, grow);
  canvas.drawImage(stamps, stampsAt, toolkit::Paint());
  // The fill goes over every pixel the stamps reach: a stamp at a sub-pixel shift of a body that
  // fills its image reaches a pixel beyond the rectangle grown by the dilation, and a pixel left
  // out would keep the stamps' white.
  canvas.drawRect(imageRect(stamps, stampsAt), tintPaint(*stroke.fillStyle, toolkit::BlendMode::srcIn, rect, stroke.opacity));
  if (!cutWithStamps) {
    toolkit::Paint cut = strokeBlendPaint(toolkit::BlendMode::dstOut);
    if (erosion != 0) cut.imageFilter = toolkit::ImageFilter::erode(erosion, erosion);
    canvas.drawImage(silhouette, offset, cut);
  }
  if (stroke.position == StrokePosition::inside) drawSilhouette(canvas, silhouette, offset, toolkit::BlendMode::dstIn);
  canvas.restore();
}

void LayerEffectRenderer::paintTracedStroke(toolkit::Canvas& canvas, const StrokeEffect& stroke,
                                            const toolkit::Image& silhouette, toolkit::Offset offset,
                                            const std::optional<StrokeContourContext>& strokeContext) {
  const double w = stroke.width;
  if (!strokeContext || !(w > 0) || silhouette.isNull()) return;
  const EffectPassParts& p = parts();
  if (!p.edgeKey) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      strokeLog().warning("no edge key is installed - strokes along the traced edge are not drawn");
    }
    return;
  }

  // The traced outline: asked for when missing, noted for a settled render, the newest one used.
  StrokeContourCache& contours = StrokeContourCache::instance();
  const std::string key = p.edgeKey(*strokeContext);
  const std::string& signature = strokeContext->sourceKey;
  if (contours.needsTrace(key, signature)) {
    contours.request(key, signature, silhouette, [](const toolkit::Image& image) {
      return std::pair<toolkit::Image, toolkit::Offset>(image, {0, 0});
    });
  }
  contours.noteNeeded(key, signature);
  const std::optional<toolkit::Path> traced = contours.lookup(key);
  if (!traced) return;
  const toolkit::Path outline = traced->shift(offset);

  const double d = stroke.offset;
  const double inner = d + innerShift(stroke);
  const double outer = inner + w;
  const StrokeDashLengths lengths = strokeDashLengths(stroke);
  toolkit::Rect rect = imageRect(silhouette, offset);
  canvas.saveLayer(rect.inflate(std::max(w, outer) + 4), strokeBlendPaint(stroke.blendMode));
  toolkit::Paint paint = tintPaint(*stroke.fillStyle, toolkit::BlendMode::srcOver, rect, stroke.opacity);
  paint.isAntiAlias = true;

  if (d != 0) {
    rect = rect.inflate(std::max(w, outer) + 4);
    toolkit::Path band = outline;
    band.setFillType(toolkit::PathFillType::evenOdd);
    const double centre = (inner + outer) / 2;
    auto centrePath = [&] {
      const auto loops = contours.lookupLoops(key);
      return offsetContourPath(loops ? *loops : std::vector<ContourLoop>{}, centre).shift(offset);
    };
    switch (stroke.dashStyle) {
      case StrokeDashStyle::dotted: drawDots(canvas, evenDotCentres(centrePath(), lengths.dotGap + w), w / 2, paint); break;
      case StrokeDashStyle::dashed:
        strokePath(canvas, evenDashPath(centrePath(), lengths.dash, lengths.dashGap), w + 2, paint);
        break;
      case StrokeDashStyle::solid: canvas.drawRect(rect, paint); break;
    }
    _clipToBand(canvas, band, rect, inner, outer);
  } else {
    if (stroke.dashStyle == StrokeDashStyle::dotted) {
      const double side = stroke.position == StrokePosition::center    ? 0
                          : stroke.position == StrokePosition::outside ? -w / 2
                                                                       : w / 2;
      drawDots(canvas, evenDotCentres(outline, lengths.dotGap + w, side), w / 2, paint);
    } else {
      const double width = stroke.position == StrokePosition::center ? w : 2 * w;
      strokePath(canvas, evenDashPath(outline, lengths.dash, lengths.dashGap), width, paint);
    }
    if (stroke.position == StrokePosition::outside) {
      drawSilhouette(canvas, silhouette, offset, toolkit::BlendMode::dstOut);
    } else if (stroke.position == StrokePosition::inside) {
      drawSilhouette(canvas, silhouette, offset, toolkit::BlendMode::dstIn);
    }
  }
  canvas.restore();
}

void LayerEffectRenderer::_clipToBand(toolkit::Canvas& canvas, const toolkit::Path& outline,
                                      const toolkit::Rect& rect, double inner, double outer) {
  canvas.saveLayer(rect, strokeBlendPaint(toolkit::BlendMode::dstIn));
  _drawGrownShape(canvas, outline, outer);
  canvas.restore();
  canvas.saveLayer(rect, strokeBlendPaint(toolkit::BlendMode::dstOut));
  _drawGrownShape(canvas, outline, inner);
  canvas.restore();
}

void LayerEffectRenderer::_drawGrownShape(toolkit::Canvas& canvas, const toolkit::Path& outline, double distance) {
  toolkit::Paint fill(toolkit::Color(0xFFFFFFFF));
  fill.isAntiAlias = true;
  canvas.drawPath(outline, fill);
  if (distance == 0) return;
  toolkit::Paint edge = fill;
  edge.style = toolkit::PaintingStyle::stroke;
  edge.strokeWidth = 2 * std::abs(distance);
  edge.strokeJoin = toolkit::StrokeJoin::round;
  edge.blendMode = distance > 0 ? toolkit::BlendMode::srcOver : toolkit::BlendMode::dstOut;
  canvas.drawPath(outline, edge);
}

void installStrokePainters(EffectPassParts& parts) {
  parts.paintStroke = &LayerEffectRenderer::paintSolidStroke;
  parts.paintDashedStroke = &LayerEffectRenderer::paintTracedStroke;
  parts.tracedContour = [](const std::string& edgeKey) { return StrokeContourCache::instance().lookup(edgeKey); };
}

}  // namespace kestrune
