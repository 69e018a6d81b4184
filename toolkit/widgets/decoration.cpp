/*
 * Paints box decorations and interpolates between two of them for animation. A shadow is rendered
 * and blurred once into a small image, cached by shape and colour, then stretched to the real box
 * in nine slices, so a large box needs no larger blur. The painting side applies spread and offset
 * before it asks for a patch, and gets back the margin and box size the patch was made with, which
 * it needs to place the slices. The cache is emptied when full, so a patch reference must be used
 * before the next lookup.
 */
#include "toolkit/widgets/decoration.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <tuple>

#include "toolkit/canvas/filters.h"

namespace toolkit {

// A blur radius of 10 gives a sigma of about 6.27. Zero or less gives exactly 0, not 0.5, which is
// what lets ninePatch skip the blur for hard shadows.
double shadowSigma(double blurRadius) { return blurRadius > 0 ? 0.57735 * blurRadius + 0.5 : 0; }

namespace {

QPainterPath roundedPath(const QRectF& r, double radius) {
  QPainterPath p;
  // The radius is held to half the shorter side: a 100 x 20 box with radius 50 gets 10. A negative
  // radius ends as 0 and takes the plain rectangle.
  const double rr = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
  if (rr <= 0) {
    p.addRect(r);
  } else {
    p.addRoundedRect(r, rr, rr);
  }
  return p;
}

}  // namespace

struct ShadowCache::Impl {
  using Key = std::tuple<int, int, int, int, int, QRgb>;  // box w, h, radius, blur, spread (x100), colour
  struct Patch {
    QImage image;
    int margin;
    QSize box;
  };
  // References to map elements stay valid when others are inserted, so a returned image lives
  // until the map is cleared.
  std::map<Key, Patch> patches;
};

ShadowCache& ShadowCache::instance() {
  static ShadowCache c;
  return c;
}

ShadowCache::Impl& ShadowCache::impl() {
  static Impl i;
  return i;
}

std::size_t ShadowCache::size() const { return const_cast<ShadowCache*>(this)->impl().patches.size(); }
void ShadowCache::clear() { impl().patches.clear(); }

// The returned reference lasts until the cache is next cleared, which a later call may do. The
// spread only takes part in the key; the caller must already have grown the box and radius by it.
const QImage& ShadowCache::ninePatch(QSize box, double radius, double blur, double spread, QRgb color, int* margin,
                                     QSize* patchBox) {
  const double sigma = shadowSigma(blur);
  const int m = static_cast<int>(std::ceil(3 * sigma)) + 1;
  // The corners need radius + blur reach; the middle rows and columns repeat, so a box wider
  // than twice the corner is drawn from one of exactly that width.
  const int corner = static_cast<int>(std::ceil(std::max(0.0, radius))) + m + 1;
  // With radius 8 and blur 10, m is 20 and corner is 29, so a side longer than 59 is cut to 59: a
  // 300 x 100 box uses a 59 x 59 patch in a 99 x 99 image.
  const QSize reduced(std::min(box.width(), 2 * corner + 1), std::min(box.height(), 2 * corner + 1));
  // Keyed on the reduced size, so all boxes beyond the limit share one patch. Lengths are rounded
  // to hundredths to give exact integer comparison.
  const Impl::Key key{reduced.width(), reduced.height(), int(std::lround(radius * 100)), int(std::lround(blur * 100)),
                      int(std::lround(spread * 100)), color};
  auto& patches = impl().patches;
  auto it = patches.find(key);
  if (it == patches.end()) {
    // Animated shadows pass through many shapes: keep the cache bounded.
    if (patches.size() >= 512) patches.clear();
    // The transparent border of m pixels on each side gives the blur room to fade out.
    QImage img(reduced + QSize(2 * m, 2 * m), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(color));
      p.drawPath(roundedPath(QRectF(m, m, reduced.width(), reduced.height()), radius));
    }
    if (sigma > 0) gaussianBlur(img, sigma, sigma, TileMode::decal);
    it = patches.emplace(key, Impl::Patch{std::move(img), m, reduced}).first;
  }
  *margin = it->second.margin;
  *patchBox = it->second.box;
  return it->second.image;
}

// Mixes the straight, not premultiplied, channels; the clamp keeps them valid even when t lies
// outside 0 to 1.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
  auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

BoxDecoration lerpDecoration(const BoxDecoration& a, const BoxDecoration& b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  // Keeps the hue and drops only the alpha, so a part present on one side fades in or out without
  // darkening towards transparent black.
  auto clear = [](QColor c) {
    c.setAlpha(0);
    return c;
  };
  BoxDecoration out;
  out.radius = a.radius + (b.radius - a.radius) * t;
  if (a.gradient || b.gradient) {
    if (a.gradient && b.gradient && a.gradient->colors.size() == b.gradient->colors.size()) {
      // Only the colours are mixed; direction and stops are b's for the whole transition.
      out.gradient = b.gradient;
      for (std::size_t i = 0; i < out.gradient->colors.size(); ++i)
        out.gradient->colors[i] = lerpColor(a.gradient->colors[i], b.gradient->colors[i], t);
    } else {
      // Gradients that cannot be paired colour by colour, or a gradient against a plain colour,
      // switch over at the midpoint; t = 0.5 already shows b.
      out.gradient = t < 0.5 ? a.gradient : b.gradient;
      out.color = t < 0.5 ? a.color : b.color;
    }
  } else if (a.color || b.color) {
    const QColor ca = a.color.value_or(clear(b.color.value_or(Qt::transparent)));
    const QColor cb = b.color.value_or(clear(ca));
    out.color = lerpColor(ca, cb, t);
  }
  if (a.border || b.border) {
    const BorderSide ba = a.border.value_or(BorderSide{clear(b.border->color), b.border->width});
    const BorderSide bb = b.border.value_or(BorderSide{clear(ba.color), ba.width});
    out.border = BorderSide{lerpColor(ba.color, bb.color, t), ba.width + (bb.width - ba.width) * t};
  }
  const std::size_t n = std::max(a.shadows.size(), b.shadows.size());
  // Shadows pair up by index. One without a partner keeps its own offset, blur and spread and
  // fades by alpha alone, so going from one shadow to three yields three throughout.
  for (std::size_t i = 0; i < n; ++i) {
    const BoxShadow sa = i < a.shadows.size() ? a.shadows[i]
                                              : BoxShadow{clear(b.shadows[i].color), b.shadows[i].offset,
                                                          b.shadows[i].blurRadius, b.shadows[i].spreadRadius};
    const BoxShadow sb = i < b.shadows.size() ? b.shadows[i]
                                              : BoxShadow{clear(sa.color), sa.offset, sa.blurRadius, sa.spreadRadius};
    out.shadows.push_back({lerpColor(sa.color, sb.color, t), sa.offset + (sb.offset - sa.offset) * t,
                           sa.blurRadius + (sb.blurRadius - sa.blurRadius) * t,
                           sa.spreadRadius + (sb.spreadRadius - sa.spreadRadius) * t});
  }
  return out;
}

void paintBoxShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow) {
  if (shadow.color.alpha() == 0) return;
  const QRectF shape = box.adjusted(-shadow.spreadRadius, -shadow.spreadRadius, shadow.spreadRadius,
                                    shadow.spreadRadius)
                           .translated(shadow.offset);
  if (shape.width() <= 0 || shape.height() <= 0) return;
  // The radius grows with the spread: a 100 x 40 box of radius 8 and spread 4 casts a 108 x 48
  // shape of radius 12. The spread is then used up, hence the 0 passed to ninePatch.
  const double r = std::max(0.0, radius + shadow.spreadRadius);
  // Whole pixels, because patches are made and cached at integer sizes.
  const QSize size(static_cast<int>(std::lround(shape.width())), static_cast<int>(std::lround(shape.height())));
  if (size.isEmpty()) return;
  int m = 0;
  QSize pb;
  const QImage& img = ShadowCache::instance().ninePatch(size, r, shadow.blurRadius, 0, shadow.color.rgba(), &m, &pb);
  const QRectF dst = QRectF(shape.topLeft(), QSizeF(size)).adjusted(-m, -m, m, m);
  if (pb == size) {
    painter.drawImage(dst.topLeft(), img);
    return;
  }
  // Nine slices: corners as they are, edges and middle stretched.
  const int sw = img.width(), sh = img.height();
  // A shortened side is odd (2 * corner + 1), so the image has an exact centre column to stretch.
  // On a side that was not shortened, cx equals sw and the later slices come out empty.
  const int cx = pb.width() < size.width() ? (sw - 1) / 2 : sw;  // column of the repeatable middle
  const int cy = pb.height() < size.height() ? (sh - 1) / 2 : sh;
  const double extraW = size.width() - pb.width();
  const double extraH = size.height() - pb.height();
  auto part = [&](int sx0, int sx1, int sy0, int sy1, double dx0, double dx1, double dy0, double dy1) {
    if (sx1 <= sx0 || sy1 <= sy0 || dx1 <= dx0 || dy1 <= dy0) return;
    painter.drawImage(QRectF(dx0, dy0, dx1 - dx0, dy1 - dy0), img, QRectF(sx0, sy0, sx1 - sx0, sy1 - sy0));
  };
  const double x0 = dst.left(), y0 = dst.top();
  // Continuing with a patch 59 wide, m = 20 and a box 300 wide: sw is 99, cx 49 and extraW 241.
  // The edges fall at 0, 49, 291 and 340 from x0, so the one middle column covers 242 pixels and
  // the total is 300 plus both margins.
  const double xs[4] = {x0, x0 + (cx < sw ? cx : sw), x0 + (cx < sw ? cx + 1 + extraW : sw), x0 + sw + extraW};
  const int sxs[4] = {0, cx < sw ? cx : sw, cx < sw ? cx + 1 : sw, sw};
  const double ys[4] = {y0, y0 + (cy < sh ? cy : sh), y0 + (cy < sh ? cy + 1 + extraH : sh), y0 + sh + extraH};
  const int sys[4] = {0, cy < sh ? cy : sh, cy < sh ? cy + 1 : sh, sh};
  // Pairs each source slice with its target; part() drops the empty ones.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) part(sxs[i], sxs[i + 1], sys[j], sys[j + 1], xs[i], xs[i + 1], ys[j], ys[j + 1]);
  }
}

void paintGradient(QPainter& painter, const QRectF& box, double radius, const LinearGradient& gradient,
                   double opacity) {
  if (gradient.colors.empty()) return;
  QLinearGradient g = gradient.direction == LinearGradient::Direction::leftToRight
                          ? QLinearGradient(box.left(), box.center().y(), box.right(), box.center().y())
                          : QLinearGradient(box.center().x(), box.top(), box.center().x(), box.bottom());
  const std::size_t n = gradient.colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Colours without a stop of their own are spaced evenly by index, so three colours and no
    // stops give 0, 0.5 and 1. A single colour sits at 0, which avoids dividing by zero.
    const double stop = i < gradient.stops.size() ? gradient.stops[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
    g.setColorAt(std::clamp(stop, 0.0, 1.0), gradient.colors[i]);
  }
  painter.save();
  // Multiplied so that an opacity already set on the painter still applies.
  painter.setOpacity(painter.opacity() * opacity);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(g);
  painter.drawPath(roundedPath(box, radius));
  painter.restore();
}

void paintBoxDecoration(QPainter& painter, const QRectF& box, const BoxDecoration& d) {
  for (const auto& s : d.shadows) paintBoxShadow(painter, box, d.radius, s);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A gradient wins over a plain colour when both are set.
  if (d.gradient) {
    paintGradient(painter, box, d.radius, *d.gradient);
  } else if (d.color && d.color->alpha() > 0) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*d.color);
    painter.drawPath(roundedPath(box, d.radius));
  }
  if (d.border && d.border->width > 0 && d.border->color.alpha() > 0) {
    const double w = d.border->width;
    QPainterPath outer = roundedPath(box, d.radius);
    // The border is a filled ring rather than a pen stroke, so it stays wholly inside the box.
    // Shrinking the radius by the width keeps the ring even round the corners: radius 8 and width
    // 2 give an inner radius of 6.
    QPainterPath inner = roundedPath(box.adjusted(w, w, -w, -w), std::max(0.0, d.radius - w));
    painter.setPen(Qt::NoPen);
    painter.setBrush(d.border->color);
    painter.drawPath(outer.subtracted(inner));
  }
  painter.restore();
}

}  // namespace toolkit
