#include "toolkit/canvas/canvas.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "toolkit/canvas/image_shader.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/huge_pages.h"
#include "toolkit/core/logger.h"
#include "toolkit/core/zeroed_bytes.h"

namespace toolkit {
namespace {

const Logger& log() {
  static const Logger logger("canvas");
  return logger;
}

constexpr QImage::Format kFormat = QImage::Format_RGBA8888_Premultiplied;

// A transparent layer image. A large one lies on memory the system hands out already zeroed, so
// it is not filled by hand on the drawing thread: its pages are zeroed lazily as they are first
// written, most of them by the worker bands that draw into it.
QImage transparentLayerImage(QSize size) {
  const std::size_t stride = std::size_t(size.width()) * 4;
  const std::size_t bytes = stride * std::size_t(std::max(size.height(), 0));
  if (bytes >= (std::size_t(4) << 20)) {
    auto* store = new ZeroedBytes(allocateZeroedBytes(bytes));
    QImage image(store->get(), size.width(), size.height(), qsizetype(stride), kFormat,
                 [](void* held) { delete static_cast<ZeroedBytes*>(held); }, store);
    if (!image.isNull()) return image;
    delete store;
  }
  QImage image(size, kFormat);
  image.fill(0);
  return image;
}

Qt::PenCapStyle qtCap(StrokeCap c) {
  switch (c) {
    case StrokeCap::butt: return Qt::FlatCap;
    case StrokeCap::round: return Qt::RoundCap;
    case StrokeCap::square: return Qt::SquareCap;
  }
  return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(StrokeJoin j) {
  switch (j) {
    case StrokeJoin::miter: return Qt::SvgMiterJoin;  // bevels beyond the limit
    case StrokeJoin::round: return Qt::RoundJoin;
    case StrokeJoin::bevel: return Qt::BevelJoin;
  }
  return Qt::SvgMiterJoin;
}

QColor qtColor(Color c) { return QColor::fromRgba(c.value); }

// The colour a solid paint really draws once its colour filter and inversion are applied.
Color effectiveColor(const Paint& paint) {
  Color c = paint.color;
  if (paint.colorFilter) c = paint.colorFilter->apply(c);
  if (paint.invertColors) c = Color::fromARGB(c.alpha(), 255 - c.red(), 255 - c.green(), 255 - c.blue());
  return c;
}

void invertRow(std::uint8_t* px, int n) {
  // Inverting straight colour on premultiplied data: c' = a - c.
  for (int i = 0; i < n; ++i, px += 4)
    for (int c = 0; c < 3; ++c) px[c] = std::uint8_t(px[3] - std::min(px[c], px[3]));
}

void scaleRow(std::uint8_t* px, int n, int alpha) {
  if (alpha >= 255) return;
  for (int i = 0; i < n * 4; ++i) px[i] = std::uint8_t((px[i] * alpha + 127) / 255);
}

void setupPen(QPainter& p, const Paint& paint, QColor color, bool forceStroke = false) {
  if (paint.style == PaintingStyle::stroke || forceStroke) {
    QPen pen(color);
    pen.setWidthF(paint.strokeWidth);
    pen.setCapStyle(qtCap(paint.strokeCap));
    pen.setJoinStyle(qtJoin(paint.strokeJoin));
    pen.setMiterLimit(paint.strokeMiterLimit / 2);  // Qt counts from the join point
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  }
}

double transformScale(const QTransform& t) { return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21())); }

// A device rectangle in whole pixels, held to +-1e6 pixels before it becomes integers: a local
// rectangle mapped by a near-singular transform (or far off the page) never overflows them. A
// rectangle with a coordinate that is not a number is empty.
QRect alignedDeviceRect(const QRectF& device) {
  const QRectF d = device.normalized();
  if (!(d.left() <= d.right()) || !(d.top() <= d.bottom())) return {};
  return d.intersected(QRectF(-1e6, -1e6, 2e6, 2e6)).toAlignedRect();
}

}  // namespace

struct Canvas::Impl {
  // The coverage of a path clip over the device pixels of the clip rect it was made for:
  // nothing reads it outside the clip rect (which only narrows while it stands), so it covers
  // that rect alone instead of the whole device.
  struct ClipMask {
    QImage coverage;  // Alpha8
    QPoint origin;    // the device pixel of coverage (0, 0)
    // Device row y from device column x on.
    const std::uint8_t* at(int x, int y) const { return coverage.constScanLine(y - origin.y()) + (x - origin.x()); }
  };
  struct State {
    QTransform ctm;
    QRect clip;                            // device pixels that may change
    std::shared_ptr<const ClipMask> mask;  // coverage within the clip, or none (clip is the rect)
    bool isLayer = false;
    bool shaped = false;  // clipped by a path (a recording keeps no mask but knows it was)
  };
  struct Layer {
    QImage image;
    QPoint origin;
    Paint paint;
    QTransform ctm;
    bool empty = false;  // nothing of it can show: restore composites nothing
  };

  std::shared_ptr<PictureRecorder::Recording> recording;
  QImage* target = nullptr;
  QSize device;
  std::vector<State> states;
  std::vector<Layer> layers;
  // One painter stays open on the current layer across QPainter draws (opening one per draw
  // dominated small fills). It is closed before our kernels touch pixels or layers change.
  std::unique_ptr<QPainter> live;
  const QImage* liveOn = nullptr;

  void endPainter() {
    live.reset();
    liveOn = nullptr;
  }

  // The open painter on the current layer, reset to a clean state clipped to r (device).
  QPainter& painterOn(QRect r) {
    Layer& L = layers.back();
    if (!live || liveOn != &L.image) {
      endPainter();
      live = std::make_unique<QPainter>(&L.image);
      liveOn = &L.image;
    }
    QPainter& p = *live;
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect local = r.translated(-L.origin);
    // The clip is in the layer's pixels: QPainter maps it through the transform in effect, which
    // on a painter kept open is the one of the draw before.
    p.resetTransform();
    if (local.contains(QRect(QPoint(0, 0), L.image.size()))) p.setClipping(false);
    else p.setClipRect(local);
    p.setTransform(states.back().ctm * QTransform::fromTranslate(-L.origin.x(), -L.origin.y()));
    return p;
  }

  State& top() { return states.back(); }
  Layer& layer() { return layers.back(); }

  bool recordingClosed() const { return recording && !recording->open; }
  void record(std::string name, std::function<void(Canvas&)> fn) {
    if (recording && recording->open) recording->ops.push_back({std::move(name), std::move(fn)});
  }

  QRect deviceRect() const { return QRect(QPoint(0, 0), device); }

  QRect layerRect() const { return QRect(layers.back().origin, layers.back().image.size()); }

  // Device bounds of local geometry drawn with `paint`, clipped to what may change.
  QRect boundsFor(const QRectF& local, const Paint& paint, bool stroked) const {
    return reachFor(local, paint, stroked) & states.back().clip & layerRect();
  }

  // The same before the clip: all the device pixels the draw could reach.
  QRect reachFor(const QRectF& local, const Paint& paint, bool stroked) const {
    QRectF l = local;
    if (stroked) {
      const double w = paint.strokeWidth;
      const double reach = w / 2 * std::max({paint.strokeJoin == StrokeJoin::miter ? paint.strokeMiterLimit : 1.0,
                                            paint.strokeCap == StrokeCap::square ? 1.5 : 1.0, 1.0});
      l = l.adjusted(-reach, -reach, reach, reach);
    }
    QRectF d = states.back().ctm.mapRect(l).adjusted(-2, -2, 2, 2);
    if (paint.maskFilter && paint.maskFilter->sigma > 0) {
      const double r = 3 * paint.maskFilter->sigma * transformScale(states.back().ctm) + 1;
      d = d.adjusted(-r, -r, r, r);
    }
    if (!d.isValid() || !std::isfinite(d.left()) || !std::isfinite(d.right())) return {};
    const QRectF clamped = d.intersected(QRectF(-1e6, -1e6, 2e6, 2e6));
    return clamped.toAlignedRect();
  }

  using DrawFn = std::function<void(QPainter&)>;

  // Draws geometry (painted by `draw` with the pen and brush set up) with `paint` over r. A mask
  // filter blurs the shape's coverage over `reach` (the unclipped bounds of the draw) as far as
  // it lies within the blur's reach of r, then cuts it to r: a shape that runs past the clip or
  // the canvas edge blurs as if nothing were cut.
  void fill(const DrawFn& draw, QRect r, const Paint& paint, bool forceStroke = false, QRect reach = QRect()) {
    if (r.isEmpty()) return;
    State& s = top();
    const bool fast = paint.blendMode == BlendMode::srcOver && !paint.shader && !paint.maskFilter && !s.mask;
    if (fast) {
      QPainter& p = painterOn(top().clip & layerRect());  // the clip, not the shape: no clip at all is cheapest
      p.setRenderHint(QPainter::Antialiasing, paint.isAntiAlias);
      setupPen(p, paint, qtColor(effectiveColor(paint)), forceStroke);
      draw(p);
      return;
    }
    const bool blurred = paint.maskFilter && paint.maskFilter->sigma > 0;
    QRect area = r;
    if (blurred && !reach.isEmpty()) {
      const int m = int(std::ceil(3 * paint.maskFilter->sigma * transformScale(s.ctm) + 1));
      area = r.adjusted(-m, -m, m, m) & reach;
    }
    // Coverage of the shape over the area.
    QImage cov(area.size(), QImage::Format_Alpha8);
    cov.fill(0);
    {
      QPainter p(&cov);
      p.setRenderHint(QPainter::Antialiasing, paint.isAntiAlias);
      p.setTransform(s.ctm * QTransform::fromTranslate(-area.x(), -area.y()));
      setupPen(p, paint, QColor(255, 255, 255, 255), forceStroke);
      draw(p);
    }
    if (blurred) applyMaskFilter(cov, *paint.maskFilter, s.ctm);
    if (area != r) cov = cov.copy(r.translated(-area.topLeft()));
    applyClipMask(cov, r);
    compositeSource(cov, r, paint);
  }

  // A filled rectangle whose edges lie on whole device pixels (a translation by whole pixels at
  // most, no mask filter) covers the pixels inside it fully and no others: it is composited
  // without drawing its coverage first. Returns false for every other rectangle and for the
  // plain source-over fills the painter draws.
  bool fillWholePixelRect(const QRectF& local, QRect r, const Paint& paint) {
    const State& s = top();
    if (paint.style != PaintingStyle::fill || paint.maskFilter || s.ctm.type() > QTransform::TxTranslate) return false;
    if (paint.blendMode == BlendMode::srcOver && !paint.shader && !s.mask) return false;
    const QRectF d = local.normalized().translated(s.ctm.dx(), s.ctm.dy());
    auto whole = [](double v) { return v == std::floor(v) && std::abs(v) < 1e6; };
    if (!whole(d.left()) || !whole(d.top()) || !whole(d.right()) || !whole(d.bottom())) return false;
    const QRect area = QRect(QPoint(int(d.left()), int(d.top())), QPoint(int(d.right()) - 1, int(d.bottom()) - 1)) & r;
    if (!area.isEmpty()) compositeSource(QImage(), area, paint);
    return true;
  }

  void applyMaskFilter(QImage& cov, const MaskFilter& mf, const QTransform& ctm) {
    const QImage original = mf.style == BlurStyle::normal ? QImage() : cov.copy();
    const double sigma = mf.sigma * transformScale(ctm);
    gaussianBlur(cov, sigma, sigma, TileMode::decal);
    if (mf.style == BlurStyle::normal) return;
    for (int y = 0; y < cov.height(); ++y) {
      std::uint8_t* b = cov.scanLine(y);
      const std::uint8_t* o = original.constScanLine(y);
      for (int x = 0; x < cov.width(); ++x) {
        const int blurred = b[x], orig = o[x];
        switch (mf.style) {
          case BlurStyle::solid: b[x] = std::uint8_t(orig + (blurred * (255 - orig) + 127) / 255); break;
          case BlurStyle::outer: b[x] = std::uint8_t((blurred * (255 - orig) + 127) / 255); break;
          case BlurStyle::inner: b[x] = std::uint8_t((blurred * orig + 127) / 255); break;
          case BlurStyle::normal: break;
        }
      }
    }
  }

  void applyClipMask(QImage& cov, QRect r) {
    const auto& mask = top().mask;
    if (!mask) return;
    for (int y = 0; y < r.height(); ++y) {
      std::uint8_t* c = cov.scanLine(y);
      const std::uint8_t* m = mask->at(r.x(), r.y() + y);
      for (int x = 0; x < r.width(); ++x) c[x] = std::uint8_t((c[x] * m[x] + 127) / 255);
    }
  }

  // Composites the paint's colour or shader through `cov` (covering device rect r) onto the
  // layer; a null `cov` covers all of r, within the clip's mask when there is one. A shader is
  // shaded a few rows at a time into a buffer of the band's own and those rows are blended at
  // once, while they are still in cache: no image of the whole rectangle is made.
  void compositeSource(const QImage& cov, QRect r, const Paint& paint) {
    endPainter();
    Layer& L = layer();
    const BlendMode mode = paint.blendMode;
    const int width = r.width();
    auto blendInto = [&](int y, const std::uint8_t* sp, int srcStep) {
      std::uint8_t* d = L.image.scanLine(r.y() + y - L.origin.y()) + std::size_t(r.x() - L.origin.x()) * 4;
      const std::uint8_t* c = !cov.isNull() ? cov.constScanLine(y)
                              : top().mask ? top().mask->at(r.x(), r.y() + y)
                                           : nullptr;
      blendRow(mode, sp, srcStep, c, d, width);
    };
    if (!paint.shader) {
      const std::array<std::uint8_t, 4> constant = effectiveColor(paint).premultipliedRgba();
      parallelFor(r.height(), 16, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) blendInto(y, constant.data(), 0);
      });
      return;
    }
    const QTransform deviceToLocal = top().ctm.inverted();
    const int alpha = paint.color.alpha();
    // Rows of about 64 KB a step, so that shading them stays on the band's thread.
    const int stepRows = std::clamp(16384 / std::max(width, 1), 1, 16);
    const std::size_t stride = std::size_t(width) * 4;
    parallelFor(r.height(), std::max(16, 16384 / std::max(width, 1)), [&](int y0, int y1) {
      const std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[stride * std::size_t(std::min(stepRows, y1 - y0))]);
      for (int first = y0; first < y1; first += stepRows) {
        const int count = std::min(stepRows, y1 - first);
        paint.shader->shade(QRect(r.x(), r.y() + first, width, count), deviceToLocal, rows.get(), int(stride));
        for (int i = 0; i < count; ++i) {
          std::uint8_t* row = rows.get() + std::size_t(i) * stride;
          scaleRow(row, width, alpha);
          if (paint.colorFilter) paint.colorFilter->apply(row, std::size_t(width));
          if (paint.invertColors) invertRow(row, width);
          blendInto(first + i, row, 4);
        }
      }
    });
  }

  // ---- clips ----

  void clipWithPath(const QPainterPath& local, ClipOp op, bool aa) {
    State& s = top();
    const QPainterPath dev = s.ctm.map(local);
    if (op == ClipOp::intersect) s.clip &= alignedDeviceRect(dev.boundingRect());
    s.shaped = true;
    if (recording || s.clip.isEmpty()) return;
    const QRect area = s.clip;
    QImage m(area.size(), QImage::Format_Alpha8);
    m.fill(0);
    {
      QPainter p(&m);
      p.setRenderHint(QPainter::Antialiasing, aa);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 255, 255));
      p.translate(-area.x(), -area.y());
      p.drawPath(dev);
    }
    if (op == ClipOp::difference)
      for (int y = 0; y < m.height(); ++y) {
        std::uint8_t* row = m.scanLine(y);
        for (int x = 0; x < m.width(); ++x) row[x] = std::uint8_t(255 - row[x]);
      }
    if (s.mask) {
      for (int y = 0; y < m.height(); ++y) {
        std::uint8_t* d = m.scanLine(y);
        const std::uint8_t* o = s.mask->at(area.x(), area.y() + y);
        for (int x = 0; x < m.width(); ++x) d[x] = std::uint8_t((d[x] * o[x] + 127) / 255);
      }
    }
    s.mask = std::make_shared<const ClipMask>(ClipMask{std::move(m), area.topLeft()});
  }

  void clipRectDevice(const Rect& rect, ClipOp op, bool aa) {
    State& s = top();
    if (op == ClipOp::intersect && s.ctm.type() <= QTransform::TxScale) {
      const QRectF d = s.ctm.mapRect(rect.toQt()).normalized().intersected(QRectF(-1e6, -1e6, 2e6, 2e6));
      auto integral = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
      if (!aa || (integral(d.left()) && integral(d.top()) && integral(d.right()) && integral(d.bottom()))) {
        const QRect ir(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                       QPoint(int(std::lround(d.right())) - 1, int(std::lround(d.bottom())) - 1));
        s.clip &= ir;
        return;
      }
    }
    QPainterPath p;
    p.addRect(rect.toQt());
    clipWithPath(p, op, aa);
  }

  // ---- layers ----

  void pushLayer(std::optional<Rect> bounds, const Paint& paint) {
    State s = top();
    s.isLayer = true;
    QRect content = s.clip;
    if (bounds) content &= alignedDeviceRect(s.ctm.mapRect(bounds->toQt()));
    const double outset = paint.imageFilter ? paint.imageFilter->outset() * transformScale(s.ctm) : 0.0;
    const int o = int(std::ceil(outset));
    const QRect area = content.adjusted(-o, -o, o, o) & layerRect();
    Layer L;
    L.image = transparentLayerImage(area.isEmpty() ? QSize(1, 1) : area.size());
    L.origin = area.isEmpty() ? layerRect().topLeft() : area.topLeft();
    L.paint = paint;
    L.ctm = s.ctm;
    L.empty = area.isEmpty();
    states.push_back(s);
    endPainter();
    layers.push_back(std::move(L));
    if (bounds) clipRectDevice(*bounds, ClipOp::intersect, true);
    if (area.isEmpty()) top().clip = QRect();
  }

  void popLayer() {
    endPainter();
    Layer L = std::move(layers.back());
    layers.pop_back();
    if (L.empty) return;
    const Paint& paint = L.paint;
    QImage img = paint.imageFilter ? paint.imageFilter->apply(L.image, L.ctm, L.origin) : L.image;
    if (img.format() != kFormat) img = img.convertToFormat(kFormat);
    const QRect r = QRect(L.origin, img.size()) & top().clip & layerRect();
    if (r.isEmpty()) return;
    const int alpha = paint.color.alpha();
    QImage cov;
    if (top().mask) {
      cov = QImage(r.size(), QImage::Format_Alpha8);
      cov.fill(255);
      applyClipMask(cov, r);
    }
    Layer& D = layer();
    // Rows that nothing changes on the way are blended straight from the layer.
    const bool asIs = !paint.colorFilter && !paint.invertColors && alpha >= 255;
    parallelFor(r.height(), 16, [&](int y0, int y1) {
      std::vector<std::uint8_t> row(asIs ? 0 : std::size_t(r.width()) * 4);
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* layerRow =
            img.constScanLine(r.y() + y - L.origin.y()) + std::size_t(r.x() - L.origin.x()) * 4;
        std::uint8_t* d = D.image.scanLine(r.y() + y - D.origin.y()) + std::size_t(r.x() - D.origin.x()) * 4;
        if (asIs) {
          blendRow(paint.blendMode, layerRow, 4, cov.isNull() ? nullptr : cov.constScanLine(y), d, r.width());
          continue;
        }
        std::memcpy(row.data(), layerRow, row.size());
        if (paint.colorFilter) paint.colorFilter->apply(row.data(), std::size_t(r.width()));
        if (paint.invertColors) invertRow(row.data(), r.width());
        scaleRow(row.data(), r.width(), alpha);
        blendRow(paint.blendMode, row.data(), 4, cov.isNull() ? nullptr : cov.constScanLine(y), d, r.width());
      }
    });
  }

  // A paint's own image filter applies to what that one draw produced.
  template <typename F>
  bool routeImageFilter(Canvas& self, const Paint& paint, F&& drawWith) {
    if (!paint.imageFilter || recording) return false;
    Paint layerPaint;
    layerPaint.imageFilter = paint.imageFilter;
    layerPaint.blendMode = paint.blendMode;
    self.saveLayer(std::nullopt, layerPaint);
    Paint inner = paint;
    inner.imageFilter.reset();
    inner.blendMode = BlendMode::srcOver;
    drawWith(inner);
    self.restore();
    return true;
  }

  void drawPathRaster(const QPainterPath& path, const Paint& paint, bool forceStroke = false) {
    const bool stroked = forceStroke || paint.style == PaintingStyle::stroke;
    const QRectF bounds = path.controlPointRect();
    const QRect r = boundsFor(bounds, paint, stroked);
    fill([&path](QPainter& p) { p.drawPath(path); }, r, paint, forceStroke, reachFor(bounds, paint, stroked));
  }

  // An image drawn at its own size on whole device pixels (no scale, no rotation, no mask
  // filter): each device pixel takes one image pixel as it is, which is what sampling the image
  // gives there, so its rows are composited straight from the image in row bands, without a
  // sampled copy. Returns false for every other draw.
  bool drawImageUnscaled(const Image& image, const Rect& src, const Rect& dst, const Paint& paint, QRect r) {
    const QTransform& ctm = top().ctm;
    if (paint.maskFilter || ctm.type() > QTransform::TxTranslate) return false;
    auto whole = [](double v) { return v == std::floor(v) && std::abs(v) < 1e6; };
    const double left = dst.left + ctm.dx(), topEdge = dst.top + ctm.dy();
    if (!whole(left) || !whole(topEdge) || !whole(src.left) || !whole(src.top) || !whole(src.width()) ||
        !whole(src.height()) || dst.width() != src.width() || dst.height() != src.height())
      return false;
    const QRect from(int(src.left), int(src.top), int(src.width()), int(src.height()));
    if (!QRect(0, 0, image.width(), image.height()).contains(from)) return false;
    const QPoint at{int(left), int(topEdge)};
    const QRect area = QRect(at, from.size()) & r;
    if (area.isEmpty()) return true;
    endPainter();
    Layer& L = layer();
    std::uint8_t* target = L.image.bits();
    const std::size_t targetStride = std::size_t(L.image.bytesPerLine());
    const std::uint8_t* pixels = image.premultipliedData();
    const std::size_t imageStride = std::size_t(image.width()) * 4;
    const ClipMask* mask = top().mask.get();
    const int alpha = paint.color.alpha();
    const bool asIs = !paint.colorFilter && !paint.invertColors && alpha >= 255;
    const int width = area.width();
    parallelFor(area.height(), 16, [&](int y0, int y1) {
      std::vector<std::uint8_t> row(asIs ? 0 : std::size_t(width) * 4);
      for (int y = y0; y < y1; ++y) {
        const int dy = area.y() + y;
        const std::uint8_t* s =
            pixels + std::size_t(from.y() + dy - at.y()) * imageStride + std::size_t(from.x() + area.x() - at.x()) * 4;
        std::uint8_t* d = target + std::size_t(dy - L.origin.y()) * targetStride + std::size_t(area.x() - L.origin.x()) * 4;
        const std::uint8_t* cov = mask ? mask->at(area.x(), dy) : nullptr;
        if (!asIs) {
          std::memcpy(row.data(), s, row.size());
          scaleRow(row.data(), width, alpha);
          if (paint.colorFilter) paint.colorFilter->apply(row.data(), std::size_t(width));
          if (paint.invertColors) invertRow(row.data(), width);
          s = row.data();
        }
        blendRow(paint.blendMode, s, 4, cov, d, width);
      }
    });
    return true;
  }

  void drawImageRectRaster(const Image& image, const Rect& src, const Rect& dst, const Paint& paint) {
    if (image.isNull() || src.isEmpty() || dst.isEmpty()) return;
    const QImage qimg(image.premultipliedData(), image.width(), image.height(), image.width() * 4, kFormat);
    const QRect r = boundsFor(dst.toQt(), paint, false);
    if (r.isEmpty()) return;
    const bool fast = paint.blendMode == BlendMode::srcOver && !paint.maskFilter && !top().mask &&
                      !paint.colorFilter && !paint.invertColors;
    if (fast) {
      QPainter& p = painterOn(top().clip & layerRect());  // the clip, not the shape: no clip at all is cheapest
      p.setRenderHint(QPainter::SmoothPixmapTransform, paint.filterQuality != FilterQuality::none);
      p.setRenderHint(QPainter::Antialiasing, paint.isAntiAlias);
      p.setOpacity(paint.color.alpha() / 255.0);
      p.drawImage(dst.toQt(), qimg, src.toQt());
      return;
    }
    if (drawImageUnscaled(image, src, dst, paint, r)) return;
    Matrix4 m = Matrix4::translationValues(dst.left, dst.top) *
                Matrix4::diagonal3Values(dst.width() / src.width(), dst.height() / src.height()) *
                Matrix4::translationValues(-src.left, -src.top);
    Paint p = paint;
    p.shader = Shader::image(image, TileMode::clamp, TileMode::clamp, m, paint.filterQuality);
    p.style = PaintingStyle::fill;
    p.color = Color::fromARGB(paint.color.alpha(), 0, 0, 0);
    const QRectF d = dst.toQt();
    fill([d](QPainter& qp) { qp.drawRect(d); }, r, p, false, reachFor(d, paint, false));
  }

  void drawVerticesRaster(const Vertices& v, BlendMode mode, const Paint& paint);
};

// ---- construction ----

Canvas::Canvas(PictureRecorder& recorder, std::optional<Rect> cullRect) : d_(std::make_unique<Impl>()) {
  d_->recording = recorder.beginRecording(cullRect);
  const QRect big(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29);
  d_->device = big.size();
  d_->states.push_back({QTransform(), cullRect ? cullRect->toQt().toAlignedRect() : big, nullptr, false});
  d_->layers.push_back({QImage(), big.topLeft(), Paint(), QTransform(), false});
}

Canvas::Canvas(QImage& target) : d_(std::make_unique<Impl>()) {
  if (target.format() != kFormat) target = target.convertToFormat(kFormat);
  d_->target = &target;
  d_->device = target.size();
  d_->states.push_back({QTransform(), QRect(QPoint(0, 0), target.size()), nullptr, false});
  // The base layer writes straight into the target's pixels.
  Impl::Layer base;
  base.image = QImage(target.bits(), target.width(), target.height(), target.bytesPerLine(), kFormat);
  d_->layers.push_back(std::move(base));
}

Canvas::~Canvas() {
  if (!d_->recording && d_->states.size() > 1) restoreToCount(1);  // unfinished layers still land
  d_->endPainter();
}

bool Canvas::isRecording() const { return d_->recording != nullptr; }

// ---- state ----

void Canvas::save() {
  d_->record("save", [](Canvas& c) { c.save(); });
  Impl::State s = d_->top();
  s.isLayer = false;
  d_->states.push_back(std::move(s));
}

void Canvas::saveLayer(std::optional<Rect> bounds, const Paint& paint) {
  d_->record("saveLayer", [bounds, paint](Canvas& c) { c.saveLayer(bounds, paint); });
  if (d_->recording) {
    Impl::State s = d_->top();
    s.isLayer = true;
    if (bounds) s.clip &= alignedDeviceRect(s.ctm.mapRect(bounds->toQt()));
    d_->states.push_back(std::move(s));
    return;
  }
  d_->pushLayer(bounds, paint);
}

void Canvas::restore() {
  if (d_->states.size() <= 1) {
    log().warning("restore without a matching save ignored");
    return;
  }
  d_->record("restore", [](Canvas& c) { c.restore(); });
  const bool layer = d_->states.back().isLayer;
  d_->states.pop_back();
  if (layer && !d_->recording) d_->popLayer();
}

int Canvas::getSaveCount() const { return int(d_->states.size()); }

void Canvas::restoreToCount(int count) {
  count = std::max(1, count);
  while (int(d_->states.size()) > count) restore();
}

void Canvas::translate(double dx, double dy) {
  d_->record("translate", [dx, dy](Canvas& c) { c.translate(dx, dy); });
  d_->top().ctm = QTransform::fromTranslate(dx, dy) * d_->top().ctm;
}

void Canvas::scale(double sx, double sy) {
  d_->record("scale", [sx, sy](Canvas& c) { c.scale(sx, sy); });
  d_->top().ctm = QTransform::fromScale(sx, sy) * d_->top().ctm;
}

void Canvas::rotate(double radians) {
  d_->record("rotate", [radians](Canvas& c) { c.rotate(radians); });
  const double co = std::cos(radians), si = std::sin(radians);
  d_->top().ctm = QTransform(co, si, -si, co, 0, 0) * d_->top().ctm;
}

void Canvas::skew(double sx, double sy) {
  d_->record("skew", [sx, sy](Canvas& c) { c.skew(sx, sy); });
  d_->top().ctm = QTransform(1, sy, sx, 1, 0, 0) * d_->top().ctm;
}

void Canvas::transform(const Matrix4& matrix) {
  d_->record("transform", [matrix](Canvas& c) { c.transform(matrix); });
  d_->top().ctm = matrix.toQt() * d_->top().ctm;
}

Matrix4 Canvas::getTransform() const { return Matrix4::fromQt(d_->top().ctm); }

void Canvas::clipRect(const Rect& rect, ClipOp op, bool aa) {
  d_->record("clipRect", [rect, op, aa](Canvas& c) { c.clipRect(rect, op, aa); });
  d_->clipRectDevice(rect, op, aa);
}

void Canvas::clipRRect(const RRect& rrect, bool aa, ClipOp op) {
  d_->record("clipRRect", [rrect, op, aa](Canvas& c) { c.clipRRect(rrect, aa, op); });
  if (rrect.isRect()) return d_->clipRectDevice(rrect.rect, op, aa);
  Path p;
  p.addRRect(rrect);
  d_->clipWithPath(p.toQt(), op, aa);
}

void Canvas::clipPath(const Path& path, bool aa, ClipOp op) {
  d_->record("clipPath", [path, op, aa](Canvas& c) { c.clipPath(path, aa, op); });
  d_->clipWithPath(path.toQt(), op, aa);
}

Rect Canvas::getLocalClipBounds() const {
  const QRect c = d_->top().clip;
  if (c.isEmpty()) return Rect();
  return Rect::fromQt(d_->top().ctm.inverted().mapRect(QRectF(c)));
}

bool Canvas::clipIsPixelRect() const { return !d_->top().shaped; }

Rect Canvas::getDestinationClipBounds() const {
  const QRect c = d_->top().clip;
  return c.isEmpty() ? Rect() : Rect::fromQt(QRectF(c));
}

// ---- drawing ----

void Canvas::drawColor(Color color, BlendMode mode) {
  Paint p(color);
  p.blendMode = mode;
  drawPaint(p);
}

void Canvas::drawPaint(const Paint& paint) {
  if (d_->recording) return d_->record("drawPaint", [paint](Canvas& c) { c.drawPaint(paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawPaint(p); })) return;
  const QRect r = d_->top().clip & d_->layerRect();
  Paint p = paint;
  p.style = PaintingStyle::fill;
  p.maskFilter.reset();  // an infinite surface has no edge to blur
  const QTransform inv = d_->top().ctm.inverted();
  const QPolygonF area = inv.map(QPolygonF(QRectF(r)));
  d_->fill([area](QPainter& qp) { qp.drawPolygon(area); }, r, p);
}

void Canvas::drawLine(Offset p1, Offset p2, const Paint& paint) {
  if (d_->recording) return d_->record("drawLine", [p1, p2, paint](Canvas& c) { c.drawLine(p1, p2, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawLine(p1, p2, p); })) return;
  QPainterPath path;
  path.moveTo(p1.toQt());
  path.lineTo(p2.toQt());
  d_->drawPathRaster(path, paint, true);
}

void Canvas::drawRect(const Rect& rect, const Paint& paint) {
  if (d_->recording) return d_->record("drawRect", [rect, paint](Canvas& c) { c.drawRect(rect, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawRect(rect, p); })) return;
  const QRectF q = rect.toQt();
  const QRect r = d_->boundsFor(q, paint, paint.style == PaintingStyle::stroke);
  if (d_->fillWholePixelRect(q, r, paint)) return;
  d_->fill([q](QPainter& p) { p.drawRect(q); }, r, paint, false,
           d_->reachFor(q, paint, paint.style == PaintingStyle::stroke));
}

void Canvas::drawRRect(const RRect& rrect, const Paint& paint) {
  if (d_->recording) return d_->record("drawRRect", [rrect, paint](Canvas& c) { c.drawRRect(rrect, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawRRect(rrect, p); })) return;
  Path path;
  path.addRRect(rrect);
  d_->drawPathRaster(path.toQt(), paint);
}

void Canvas::drawDRRect(const RRect& outer, const RRect& inner, const Paint& paint) {
  if (d_->recording) return d_->record("drawDRRect", [outer, inner, paint](Canvas& c) { c.drawDRRect(outer, inner, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawDRRect(outer, inner, p); })) return;
  Path path;
  path.addRRect(outer);
  path.addRRect(inner);
  path.setFillType(PathFillType::evenOdd);
  d_->drawPathRaster(path.toQt(), paint);
}

void Canvas::drawCircle(Offset center, double radius, const Paint& paint) {
  if (d_->recording) return d_->record("drawCircle", [center, radius, paint](Canvas& c) { c.drawCircle(center, radius, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawCircle(center, radius, p); })) return;
  const QRectF q = Rect::fromCircle(center, radius).toQt();
  const QRect r = d_->boundsFor(q, paint, paint.style == PaintingStyle::stroke);
  d_->fill([q](QPainter& p) { p.drawEllipse(q); }, r, paint, false,
           d_->reachFor(q, paint, paint.style == PaintingStyle::stroke));
}

void Canvas::drawOval(const Rect& rect, const Paint& paint) {
  if (d_->recording) return d_->record("drawOval", [rect, paint](Canvas& c) { c.drawOval(rect, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawOval(rect, p); })) return;
  const QRectF q = rect.toQt();
  const QRect r = d_->boundsFor(q, paint, paint.style == PaintingStyle::stroke);
  d_->fill([q](QPainter& p) { p.drawEllipse(q); }, r, paint, false,
           d_->reachFor(q, paint, paint.style == PaintingStyle::stroke));
}

void Canvas::drawArc(const Rect& rect, double startAngle, double sweepAngle, bool useCenter, const Paint& paint) {
  if (d_->recording) return d_->record("drawArc", [=](Canvas& c) { c.drawArc(rect, startAngle, sweepAngle, useCenter, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawArc(rect, startAngle, sweepAngle, useCenter, p); }))
    return;
  Path path;
  if (useCenter) path.moveTo(rect.center().dx, rect.center().dy);
  path.arcTo(rect, startAngle, sweepAngle, !useCenter);
  if (useCenter) path.close();
  d_->drawPathRaster(path.toQt(), paint);
}

void Canvas::drawPath(const Path& path, const Paint& paint) {
  if (d_->recording) return d_->record("drawPath", [path, paint](Canvas& c) { c.drawPath(path, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawPath(path, p); })) return;
  d_->drawPathRaster(path.toQt(), paint);
}

void Canvas::drawPoints(PointMode mode, const std::vector<Offset>& points, const Paint& paint) {
  if (d_->recording) return d_->record("drawPoints", [mode, points, paint](Canvas& c) { c.drawPoints(mode, points, paint); });
  if (points.empty()) return;
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawPoints(mode, points, p); })) return;
  QPainterPath path;
  if (mode == PointMode::points) {
    // Each point is a dot of the stroke width: round caps give discs, others squares.
    const double w = std::max(paint.strokeWidth, 1.0 / std::max(1e-9, transformScale(d_->top().ctm)));
    for (const Offset& o : points) {
      const QRectF sq(o.dx - w / 2, o.dy - w / 2, w, w);
      if (paint.strokeCap == StrokeCap::round) path.addEllipse(sq);
      else path.addRect(sq);
    }
    path.setFillRule(Qt::WindingFill);
    Paint p = paint;
    p.style = PaintingStyle::fill;
    d_->drawPathRaster(path, p);
    return;
  }
  if (mode == PointMode::lines) {
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
      path.moveTo(points[i].toQt());
      path.lineTo(points[i + 1].toQt());
    }
  } else {
    path.moveTo(points[0].toQt());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].toQt());
  }
  d_->drawPathRaster(path, paint, true);
}

void Canvas::drawImage(const Image& image, Offset offset, const Paint& paint) {
  drawImageRect(image, Rect::fromLTWH(0, 0, image.width(), image.height()),
                Rect::fromLTWH(offset.dx, offset.dy, image.width(), image.height()), paint);
}

void Canvas::drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint) {
  if (d_->recording)
    return d_->record("drawImageRect", [image, src, dst, paint](Canvas& c) { c.drawImageRect(image, src, dst, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawImageRect(image, src, dst, p); })) return;
  d_->drawImageRectRaster(image, src, dst, paint);
}

void Canvas::drawImageNine(const Image& image, const Rect& center, const Rect& dst, const Paint& paint) {
  const double w = image.width(), h = image.height();
  const double sx[4] = {0, center.left, center.right, w}, sy[4] = {0, center.top, center.bottom, h};
  // Corners keep their size; when dst is too small they shrink proportionally.
  double left = center.left, right = w - center.right, top = center.top, bottom = h - center.bottom;
  if (left + right > dst.width() && left + right > 0) {
    const double k = dst.width() / (left + right);
    left *= k, right *= k;
  }
  if (top + bottom > dst.height() && top + bottom > 0) {
    const double k = dst.height() / (top + bottom);
    top *= k, bottom *= k;
  }
  const double dx[4] = {dst.left, dst.left + left, dst.right - right, dst.right};
  const double dy[4] = {dst.top, dst.top + top, dst.bottom - bottom, dst.bottom};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const Rect s = Rect::fromLTRB(sx[i], sy[j], sx[i + 1], sy[j + 1]);
      const Rect d = Rect::fromLTRB(dx[i], dy[j], dx[i + 1], dy[j + 1]);
      if (!s.isEmpty() && !d.isEmpty()) drawImageRect(image, s, d, paint);
    }
}

namespace {

// Working memory a thread reuses from one mesh draw to the next.
struct ScratchBuffer {
  std::vector<std::uint8_t> bytes;
  bool leased = false;
};

// The scratch buffer while one draw uses it (a draw inside that draw gets memory of its own);
// more than 32 MiB is let go afterwards.
class ScratchLease {
 public:
  explicit ScratchLease(ScratchBuffer& store) : store_(store.leased ? own_ : store) {
    if (&store_ == &store) store.leased = true;
  }
  ~ScratchLease() {
    store_.leased = false;
    if (store_.bytes.capacity() > (std::size_t(32) << 20)) std::vector<std::uint8_t>().swap(store_.bytes);
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  // A zeroed image over the buffer, valid while the lease lasts.
  QImage zeroedImage(QSize size, int stride, QImage::Format format) {
    const std::size_t n = std::size_t(stride) * size.height();
    if (store_.bytes.size() < n) {
      std::vector<std::uint8_t> fresh;
      fresh.reserve(n);
      adviseHugePages(fresh.data(), n);
      fresh.resize(n);
      store_.bytes.swap(fresh);
    } else {
      std::memset(store_.bytes.data(), 0, n);
    }
    return QImage(store_.bytes.data(), size.width(), size.height(), stride, format);
  }

 private:
  ScratchBuffer own_;
  ScratchBuffer& store_;
};

// Rows of a mesh draw go to the thread pool in bands of this many: each band gathers its
// triangles' coverage and colour in small buffers and composites them onto the layer.
constexpr int kMeshBandRows = 16;

// A triangle of a mesh draw, walked in positive order (its last two corners trade places when
// its area is negative), and the device rows and columns of pixel centres its box holds within
// the draw's box; none (top > bottom) when it draws nothing.
struct MeshTriangle {
  int a, b, c;
  double area;
  int top, bottom, left, right;
};

// The triangles of the mesh a thread draws, kept for its next mesh: a mesh drawn every frame
// touches no fresh pages.
struct MeshTriangleStore {
  std::vector<MeshTriangle> triangles;
  bool leased = false;
};

// The edge function of P -> Q at p, written about p so that the reversed edge of a neighbour
// gives exactly the negated value: pixels on a shared edge are never lost to rounding.
inline double meshEdge(QPointF p0, QPointF q0, double x, double y) {
  return (p0.x() - x) * (q0.y() - y) - (q0.x() - x) * (p0.y() - y);
}

// Fill rule: a pixel centre exactly on an edge belongs to the one of the two triangles beside it
// for which the edge, walked in the triangle's positive order, points up (or right when level).
// Triangles of one mesh, or of meshes drawn one after another over shared vertices, therefore
// cover every pixel once: no gaps and no pixel blended twice.
inline bool meshOwnsEdge(QPointF from, QPointF to) {
  const double dx = to.x() - from.x(), dy = to.y() - from.y();
  return dy < 0 || (dy == 0 && dx > 0);
}

}  // namespace

void Canvas::Impl::drawVerticesRaster(const Vertices& v, BlendMode mode, const Paint& paint) {
  std::vector<int> idx;
  const int n = int(v.positions.size());
  auto at = [&](int i) { return v.indices.empty() ? i : int(v.indices[std::size_t(i)]); };
  const int count = v.indices.empty() ? n : int(v.indices.size());
  idx.reserve(std::size_t(std::max(0, count)) * (v.mode == VertexMode::triangles ? 1 : 3));
  for (int i = 0; i + 2 < count; ++i) {
    if (v.mode == VertexMode::triangles) {
      if (i % 3) continue;
      idx.insert(idx.end(), {at(i), at(i + 1), at(i + 2)});
    } else if (v.mode == VertexMode::triangleStrip) {
      idx.insert(idx.end(), {at(i), at(i + 1), at(i + 2)});
    } else {
      idx.insert(idx.end(), {at(0), at(i + 1), at(i + 2)});
    }
  }
  const QTransform& ctm = top().ctm;
  QPolygonF dev;
  dev.reserve(n);
  for (const Offset& o : v.positions) dev << ctm.map(o.toQt());
  const QRectF box = dev.boundingRect();
  const QRect r = box.adjusted(-1, -1, 1, 1).toAlignedRect() & top().clip & layerRect();
  if (r.isEmpty()) return;
  const bool hasColors = v.colors.size() == v.positions.size();
  const bool hasTex = paint.shader && v.textureCoordinates.size() == v.positions.size();
  const bool shaded = hasTex || (paint.shader && !hasColors);
  // An image shader is read a row span at a time, with no call through the program per run.
  const auto* image = shaded ? dynamic_cast<const ImageShader*>(paint.shader->program().get()) : nullptr;
  const QTransform deviceToLocal = ctm.inverted();
  const Rgba8 plain = effectiveColor(paint).premultipliedRgba();

  // Every triangle in positive order with the pixel rows and columns its box holds.
  thread_local MeshTriangleStore triangleStore;
  MeshTriangleStore ownTriangles;  // for a mesh drawn while this thread's store is in use
  MeshTriangleStore& store = triangleStore.leased ? ownTriangles : triangleStore;
  store.leased = true;
  struct Release {
    MeshTriangleStore& s;
    ~Release() {
      s.leased = false;
      if (s.triangles.capacity() > (std::size_t(8) << 20)) std::vector<MeshTriangle>().swap(s.triangles);
    }
  } release{store};
  if (store.triangles.size() < idx.size() / 3) store.triangles.resize(idx.size() / 3);
  MeshTriangle* const tris = store.triangles.data();
  const std::size_t triCount = idx.size() / 3;
  parallelFor(int(triCount), 8192, [&](int t0, int t1) {
    for (int t = t0; t < t1; ++t) {
      MeshTriangle& T = tris[std::size_t(t)];
      T.top = 0;
      T.bottom = -1;
      const int a = idx[3 * std::size_t(t)], b = idx[3 * std::size_t(t) + 1], c = idx[3 * std::size_t(t) + 2];
      if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
      const QPointF qa = dev[a], qb = dev[b], qc = dev[c];
      if (!std::isfinite(qa.x() + qa.y() + qb.x() + qb.y() + qc.x() + qc.y())) continue;
      const double area = (qb.x() - qa.x()) * (qc.y() - qa.y()) - (qc.x() - qa.x()) * (qb.y() - qa.y());
      if (std::abs(area) < 1e-12) continue;
      T.a = a;
      T.b = area < 0 ? c : b;
      T.c = area < 0 ? b : c;
      T.area = std::abs(area);
      // Pixel centres (i + 0.5) within the triangle's closed box.
      auto first = [](double lo, int low, int high) {
        const double c = std::clamp(lo - 0.5, low + 0.0, high + 1.0);
        const int i = int(c);
        return c > i ? i + 1 : i;
      };
      auto last = [](double hi, int low, int high) {
        const double c = std::clamp(hi - 0.5, low - 1.0, high + 0.0);
        const int i = int(c);
        return c < i ? i - 1 : i;
      };
      T.top = first(std::min({qa.y(), qb.y(), qc.y()}), r.top(), r.bottom());
      T.bottom = last(std::max({qa.y(), qb.y(), qc.y()}), r.top(), r.bottom());
      T.left = first(std::min({qa.x(), qb.x(), qc.x()}), r.left(), r.right());
      T.right = last(std::max({qa.x(), qb.x(), qc.x()}), r.left(), r.right());
      if (T.left > T.right) T.bottom = T.top - 1;
    }
  });
  // Each band's triangles, in drawing order: later triangles over earlier ones.
  const int bandCount = (r.height() + kMeshBandRows - 1) / kMeshBandRows;
  std::vector<int> bandStart(static_cast<std::size_t>(bandCount) + 1, 0);
  for (std::size_t t = 0; t < triCount; ++t) {
    const MeshTriangle& T = tris[t];
    if (T.top > T.bottom) continue;
    for (int b = (T.top - r.top()) / kMeshBandRows; b <= (T.bottom - r.top()) / kMeshBandRows; ++b) ++bandStart[b + 1];
  }
  for (int b = 0; b < bandCount; ++b) bandStart[b + 1] += bandStart[b];
  std::vector<int> bandTris(static_cast<std::size_t>(bandStart[bandCount]));
  {
    std::vector<int> fill(bandStart.begin(), bandStart.end() - 1);
    for (std::size_t t = 0; t < triCount; ++t) {
      const MeshTriangle& T = tris[t];
      if (T.top > T.bottom) continue;
      for (int b = (T.top - r.top()) / kMeshBandRows; b <= (T.bottom - r.top()) / kMeshBandRows; ++b)
        bandTris[std::size_t(fill[b]++)] = int(t);
    }
  }

  endPainter();
  Layer& L = layer();
  std::uint8_t* const layerBits = L.image.bits();
  const qsizetype layerStride = L.image.bytesPerLine();
  const QPoint origin = L.origin;
  const int alpha = paint.color.alpha();

  // One triangle's rows y0 .. y1 - 1 of a band into its coverage and colour; columns it touched
  // widen [minX, maxX].
  auto rasterize = [&](const MeshTriangle& T, int y0, int y1, std::uint8_t* covRows, int covStride,
                       std::uint8_t* srcRows, int srcStride, int& minX, int& maxX) {
    const QPointF pa = dev[T.a], pb = dev[T.b], pc = dev[T.c];
    const double signedArea = T.area;
    const bool own0 = meshOwnsEdge(pb, pc), own1 = meshOwnsEdge(pc, pa), own2 = meshOwnsEdge(pa, pb);
    auto inside = [](double e, bool own) { return e > 0 || (e == 0 && own); };
    // Texture coordinates are affine over the triangle: one map from device pixels to the
    // shader's local space serves all its rows.
    QTransform runMap = deviceToLocal;
    if (hasTex) {
      const Offset ta = v.textureCoordinates[T.a], tb = v.textureCoordinates[T.b], tc = v.textureCoordinates[T.c];
      // w(P, Q) at p = (P.x Q.y - Q.x P.y + p.x (P.y - Q.y) + p.y (Q.x - P.x)) / area
      auto coeff = [&](QPointF p0, QPointF q0, double& k, double& kx, double& ky) {
        k = (p0.x() * q0.y() - q0.x() * p0.y()) / signedArea;
        kx = (p0.y() - q0.y()) / signedArea;
        ky = (q0.x() - p0.x()) / signedArea;
      };
      double k0, x0, yy0, k1, x1, yy1, k2, x2, yy2;
      coeff(pb, pc, k0, x0, yy0);  // weight of a
      coeff(pc, pa, k1, x1, yy1);  // weight of b
      coeff(pa, pb, k2, x2, yy2);  // weight of c
      runMap = QTransform(ta.dx * x0 + tb.dx * x1 + tc.dx * x2, ta.dy * x0 + tb.dy * x1 + tc.dy * x2,
                          ta.dx * yy0 + tb.dx * yy1 + tc.dx * yy2, ta.dy * yy0 + tb.dy * yy1 + tc.dy * yy2,
                          ta.dx * k0 + tb.dx * k1 + tc.dx * k2, ta.dy * k0 + tb.dy * k1 + tc.dy * k2);
    }
    const ImageShader::SpanMap span = image ? image->spanMap(runMap) : ImageShader::SpanMap{};
    const int left = T.left, right = T.right;
    for (int y = std::max(T.top, y0); y <= std::min(T.bottom, y1 - 1); ++y) {
      const double py = y + 0.5;
      auto in = [&](int x) {
        const double px = x + 0.5;
        return inside(meshEdge(pb, pc, px, py), own0) && inside(meshEdge(pc, pa, px, py), own1) &&
               inside(meshEdge(pa, pb, px, py), own2);
      };
      // The span from where the edges crossing the row meet it, then settled pixel by pixel by
      // the edge functions themselves, so that it holds exactly the pixels they hold.
      double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
      auto bound = [&](QPointF p0, QPointF q0) {
        const double dy = q0.y() - p0.y();
        if (dy == 0 || py < std::min(p0.y(), q0.y()) || py > std::max(p0.y(), q0.y())) return;
        const double x = p0.x() + (py - p0.y()) * (q0.x() - p0.x()) / dy;
        if (dy < 0) lo = std::max(lo, x);
        else hi = std::min(hi, x);
      };
      bound(pb, pc);
      bound(pc, pa);
      bound(pa, pb);
      // The first column whose centre lies past lo and the last before hi, held near the box
      // (floor and ceil of values within int range, without the library calls).
      auto floorOf = [&](double c) {
        c = std::clamp(c, left - 3.0, right + 3.0);
        const int i = int(c);
        return c < i ? i - 1 : i;
      };
      auto ceilOf = [&](double c) {
        c = std::clamp(c, left - 3.0, right + 3.0);
        const int i = int(c);
        return c > i ? i + 1 : i;
      };
      const int el = std::isinf(lo) ? left : floorOf(lo - 0.5) + 1;
      const int er = std::isinf(hi) ? right : ceilOf(hi - 0.5) - 1;
      const int from = std::max(left, std::min(el, er) - 1), to = std::min(right, std::max(el, er) + 1);
      int xl = from;
      while (xl <= to && !in(xl)) ++xl;
      if (xl > to) continue;
      if (xl == from)
        while (xl > left && in(xl - 1)) --xl;
      int xr = to;
      while (xr > xl && !in(xr)) --xr;
      if (xr == to)
        while (xr < right && in(xr + 1)) ++xr;
      // Pixels xl .. xr are inside.
      const int len = xr - xl + 1, off = xl - r.x();
      minX = std::min(minX, off);
      maxX = std::max(maxX, off + len - 1);
      std::uint8_t* cv = covRows + std::ptrdiff_t(y - y0) * covStride;
      auto* sp = reinterpret_cast<std::uint32_t*>(srcRows + std::ptrdiff_t(y - y0) * srcStride);
      if (shaded) {
        if (image) image->shadeSpan(span, xl, y, len, sp + off);
        else paint.shader->program()->shade(QRect(xl, y, len, 1), runMap, reinterpret_cast<std::uint8_t*>(sp + off), len * 4);
      }
      if (hasColors) {
        const auto ca = v.colors[T.a].premultipliedRgba(), cb = v.colors[T.b].premultipliedRgba(),
                   cc = v.colors[T.c].premultipliedRgba();
        for (int x = xl; x <= xr; ++x) {
          const double px = x + 0.5;
          const double w0 = meshEdge(pb, pc, px, py) / signedArea, w1 = meshEdge(pc, pa, px, py) / signedArea;
          const double w2 = meshEdge(pa, pb, px, py) / signedArea;
          Rgba8 colorPx{};
          for (int k = 0; k < 4; ++k)
            colorPx[k] = std::uint8_t(std::clamp(std::lround(ca[k] * w0 + cb[k] * w1 + cc[k] * w2), 0L, 255L));
          Rgba8 out = colorPx;
          if (shaded) {
            Rgba8 shadedPx;
            std::memcpy(shadedPx.data(), &sp[x - r.x()], 4);
            out = blendPixel(mode, shadedPx, colorPx);
          }
          std::memcpy(&sp[x - r.x()], out.data(), 4);
        }
      } else if (!shaded) {
        std::uint32_t c;
        std::memcpy(&c, plain.data(), 4);
        std::fill_n(sp + off, len, c);
      }
      std::memset(cv + off, 255, std::size_t(len));
    }
  };

  // Bands of about 64 K pixels at the least go to other threads: a small mesh stays on this one.
  parallelFor(bandCount, std::max(1, (1 << 16) / std::max(1, r.width() * kMeshBandRows)), [&](int b0, int b1) {
    // Coverage and colour of a band, in buffers this thread keeps for its next band and mesh.
    thread_local ScratchBuffer covStore, srcStore;
    for (int band = b0; band < b1; ++band) {
      const int y0 = r.top() + band * kMeshBandRows, y1 = std::min(r.bottom() + 1, y0 + kMeshBandRows);
      const QRect rows(r.x(), y0, r.width(), y1 - y0);
      ScratchLease covLease(covStore), srcLease(srcStore);
      QImage cov = covLease.zeroedImage(rows.size(), (r.width() + 3) & ~3, QImage::Format_Alpha8);
      QImage src = srcLease.zeroedImage(rows.size(), r.width() * 4, kFormat);
      int minX = r.width(), maxX = -1;
      std::uint8_t* const covRows = cov.bits();
      std::uint8_t* const srcRows = src.bits();
      for (int i = bandStart[band]; i < bandStart[band + 1]; ++i)
        rasterize(tris[std::size_t(bandTris[std::size_t(i)])], y0, y1, covRows, int(cov.bytesPerLine()), srcRows,
                  int(src.bytesPerLine()), minX, maxX);
      if (maxX < minX) continue;
      applyClipMask(cov, rows);
      const int span = maxX - minX + 1;
      for (int y = 0; y < rows.height(); ++y) {
        std::uint8_t* row = src.scanLine(y) + std::size_t(minX) * 4;
        if (hasColors || paint.shader) scaleRow(row, span, alpha);
        if (paint.colorFilter && (hasColors || paint.shader)) paint.colorFilter->apply(row, std::size_t(span));
        std::uint8_t* d = layerBits + (y0 + y - origin.y()) * layerStride + std::size_t(r.x() + minX - origin.x()) * 4;
        blendRow(paint.blendMode, row, 4, cov.constScanLine(y) + minX, d, span);
      }
    }
  });
}

void Canvas::drawVertices(const Vertices& vertices, BlendMode mode, const Paint& paint) {
  if (d_->recording) return d_->record("drawVertices", [vertices, mode, paint](Canvas& c) { c.drawVertices(vertices, mode, paint); });
  if (d_->routeImageFilter(*this, paint, [&](const Paint& p) { drawVertices(vertices, mode, p); })) return;
  d_->drawVerticesRaster(vertices, mode, paint);
}

void Canvas::drawPicture(const Picture& picture) {
  const int count = getSaveCount();
  save();
  picture.playback(*this);
  restoreToCount(count);  // a picture cannot leave state behind
}

#ifdef TOOLKIT_CANVAS_HAS_PARAGRAPH
void Canvas::drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset offset) {
  if (!paragraph) return;
  if (d_->recording) return d_->record("drawParagraph", [paragraph, offset](Canvas& c) { c.drawParagraph(paragraph, offset); });
  drawParagraph(*paragraph, offset);
}

void Canvas::drawParagraph(const Paragraph& paragraph, Offset offset) {
  // A recording owns its own copy of the laid-out paragraph.
  if (d_->recording) return drawParagraph(std::shared_ptr<const Paragraph>(paragraph.clone()), offset);
  const Paragraph* para = &paragraph;
  paintWithPainter([para, offset](QPainter& p) { para->paint(p, offset.dx, offset.dy); });
  // Glyphs in shaded paints go through the canvas's own path drawing.
  for (const auto& piece : paragraph.shadedPieces()) drawPath(piece.outline.shift(offset), *piece.paint);
}
#endif

void Canvas::paintWithPainter(const std::function<void(QPainter&)>& paint) {
  if (d_->top().mask) {
    // Text antialiasing meets an antialiased clip through a layer masked on restore.
    saveLayer(std::nullopt, Paint());
    d_->top().mask.reset();
    paintWithPainter(paint);
    restore();
    return;
  }
  QPainter& p = d_->painterOn(d_->top().clip & d_->layerRect());
  p.save();  // whatever the painting sets stays with it
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  paint(p);
  p.restore();
}


}  // namespace toolkit
