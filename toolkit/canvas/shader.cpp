#include "toolkit/canvas/shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

#include "toolkit/canvas/image_shader.h"
#include "toolkit/canvas/parallel.h"

namespace toolkit {
namespace {

constexpr int kLutSize = 1024;

// Maps t to [0, 1] by the tile mode; false when decal leaves the pixel transparent.
inline bool tile(double& t, TileMode mode) {
  // A position that is not a number (geometry of NaN or infinite points) has no colour; it
  // must never become a table index.
  if (!std::isfinite(t)) return false;
  switch (mode) {
    case TileMode::clamp: t = std::clamp(t, 0.0, 1.0); return true;
    case TileMode::repeated: t -= std::floor(t); return true;
    case TileMode::mirror: {
      double f = std::fmod(std::abs(t), 2.0);
      t = f > 1 ? 2 - f : f;
      return true;
    }
    case TileMode::decal: return t >= 0 && t <= 1;
  }
  return true;
}

class Gradient : public CustomShader {
 public:
  enum class Type { linear, conical, sweep };
  Gradient(Type type, std::vector<Color> colors, std::vector<double> stops, TileMode tm, const Matrix4* m)
      : type_(type), tile_(tm) {
    if (m) {
      bool ok = false;
      toGradient_ = m->toQt().inverted(&ok);
      if (!ok) degenerate_ = true;
    }
    buildLut(colors, stops);
  }
  double p[6] = {0, 0, 0, 0, 0, 0};  // geometry, by type

  void shade(const QRect& r, const QTransform& deviceToLocal, std::uint8_t* out, int stride) const override {
    const QTransform t = deviceToLocal * toGradient_;
    if (shadeAlongAnAxis(r, t, out, stride)) return;
    for (int y = 0; y < r.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * stride);
      for (int x = 0; x < r.width(); ++x) row[x] = colorAt(t, r.x() + x, r.y() + y);
    }
  }

 private:
  // The colour of device pixel (x, y): its centre mapped into the gradient's space.
  std::uint32_t colorAt(const QTransform& t, int x, int y) const {
    const QPointF q = t.map(QPointF(x + 0.5, y + 0.5));
    double v;
    return (!degenerate_ && param(q.x(), q.y(), v) && tile(v, tile_))
               ? lut_[std::min(kLutSize - 1, int(v * (kLutSize - 1) + 0.5))]
               : 0u;
  }

  // A linear gradient whose ends share their x (a vertical one) or their y (a horizontal one),
  // under a transform that maps x and y each on their own (none, a translation or a scale):
  // every pixel of a row, or of a column, gets the colour of that row's, or column's, first
  // pixel, made once. The same colours as pixel by pixel: the other coordinate enters the
  // parameter only as its difference times an exact zero, a zero of either sign (or a number
  // that is not one, where that difference is not finite: then the general loop runs), and a
  // parameter of -0 and of +0 take the same colour. False when this does not apply.
  bool shadeAlongAnAxis(const QRect& r, const QTransform& t, std::uint8_t* out, int stride) const {
    if (type_ != Type::linear || degenerate_ || t.type() > QTransform::TxScale) return false;
    const double dx = p[2] - p[0], dy = p[3] - p[1];
    const int w = r.width(), h = r.height();
    const auto finiteAt = [&t](int x, int y) {
      const QPointF q = t.map(QPointF(x + 0.5, y + 0.5));
      return std::isfinite(q.x()) && std::isfinite(q.y());
    };
    // The mapped coordinates run straight from one corner to the other: finite at both, finite
    // in between.
    if (!finiteAt(r.x(), r.y()) || !finiteAt(r.x() + w - 1, r.y() + h - 1)) return false;
    if (dx == 0 && w > 1) {
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * stride);
        std::fill_n(row, w, colorAt(t, r.x(), r.y() + y));
      }
      return true;
    }
    if (dy == 0 && h > 1) {
      auto* first = reinterpret_cast<std::uint32_t*>(out);
      for (int x = 0; x < w; ++x) first[x] = colorAt(t, r.x() + x, r.y());
      for (int y = 1; y < h; ++y) std::memcpy(out + std::size_t(y) * stride, first, std::size_t(w) * 4);
      return true;
    }
    return false;
  }

  bool param(double x, double y, double& t) const {
    switch (type_) {
      case Type::linear: {
        const double dx = p[2] - p[0], dy = p[3] - p[1], l2 = dx * dx + dy * dy;
        if (l2 <= 0) return false;
        t = ((x - p[0]) * dx + (y - p[1]) * dy) / l2;
        return true;
      }
      case Type::sweep: {
        double a = std::atan2(y - p[1], x - p[0]);
        if (a < 0) a += 2 * std::numbers::pi;
        const double span = p[3] - p[2];
        if (span == 0) return false;
        t = (a - p[2]) / span;
        return true;
      }
      case Type::conical: {
        // The largest t with |q - c(t)| = r(t) and r(t) >= 0, circles interpolated from p0 to p1.
        const double cdx = p[3] - p[0], cdy = p[4] - p[1], dr = p[5] - p[2];
        const double pdx = x - p[0], pdy = y - p[1];
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        const double b = pdx * cdx + pdy * cdy + p[2] * dr;
        const double c = pdx * pdx + pdy * pdy - p[2] * p[2];
        if (std::abs(a) < 1e-12) {
          if (std::abs(b) < 1e-12) return false;
          t = c / (2 * b);
          return p[2] + t * dr >= 0;
        }
        const double disc = b * b - a * c;
        if (disc < 0) return false;
        const double s = std::sqrt(disc);
        const double t1 = (b + s) / a, t2 = (b - s) / a;
        const double hi = std::max(t1, t2), lo = std::min(t1, t2);
        if (p[2] + hi * dr >= 0) t = hi;
        else if (p[2] + lo * dr >= 0) t = lo;
        else return false;
        return true;
      }
    }
    return false;
  }

  void buildLut(std::vector<Color> colors, std::vector<double> stops) {
    if (colors.empty()) colors = {Color(0)};
    if (colors.size() == 1) colors.push_back(colors[0]);
    if (stops.size() != colors.size()) {
      stops.resize(colors.size());
      for (std::size_t i = 0; i < colors.size(); ++i) stops[i] = double(i) / double(colors.size() - 1);
    }
    for (std::size_t i = 1; i < stops.size(); ++i) stops[i] = std::max(stops[i], stops[i - 1]);
    lut_.resize(kLutSize);
    for (int i = 0; i < kLutSize; ++i) {
      const double t = double(i) / (kLutSize - 1);
      Color a = colors.front(), b = colors.front();
      double f = 0;
      if (t >= stops.back()) {
        a = b = colors.back();
      } else if (t > stops.front()) {
        std::size_t k = 0;
        while (k + 2 < stops.size() && stops[k + 1] <= t) ++k;
        a = colors[k], b = colors[k + 1];
        const double span = stops[k + 1] - stops[k];
        f = span > 0 ? std::clamp((t - stops[k]) / span, 0.0, 1.0) : 1.0;
      }
      auto mix = [f](int u, int v) { return u + (v - u) * f; };
      const double al = mix(a.alpha(), b.alpha());
      const double rr = mix(a.red(), b.red()), gg = mix(a.green(), b.green()), bb = mix(a.blue(), b.blue());
      std::uint8_t px[4] = {std::uint8_t(std::lround(rr * al / 255)), std::uint8_t(std::lround(gg * al / 255)),
                            std::uint8_t(std::lround(bb * al / 255)), std::uint8_t(std::lround(al))};
      std::memcpy(&lut_[i], px, 4);
    }
  }

  Type type_;
  TileMode tile_;
  QTransform toGradient_;
  bool degenerate_ = false;
  std::vector<std::uint32_t> lut_;
};

// int(std::floor(v)) for a v within the int range, without the library call.
inline int floorToInt(double v) {
  const int i = int(v);
  return v < i ? i - 1 : i;
}

inline int tileIndex(int i, int n, TileMode mode) {
  switch (mode) {
    case TileMode::clamp: return std::clamp(i, 0, n - 1);
    case TileMode::repeated: return ((i % n) + n) % n;
    case TileMode::mirror: {
      int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    case TileMode::decal: return i >= 0 && i < n ? i : -1;
  }
  return -1;
}

// The bilinear mix of four premultiplied texels, per channel
// (c00 (1 - ax) + c10 ax) (1 - ay) + (c01 (1 - ax) + c11 ax) ay in double, rounded half up by
// truncating v + 0.5 and clamped to 0 .. 255 by the saturating packs: two channels a register,
// the same arithmetic per channel as one at a time.
inline std::uint32_t bilinearTexel(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11,
                                   double ax, double ay) {
  const __m128i zero = _mm_setzero_si128();
  auto channels = [zero](std::uint32_t c, __m128d& lo, __m128d& hi) {
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero), zero);
    lo = _mm_cvtepi32_pd(v);
    hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE));
  };
  __m128d l00, h00, l10, h10, l01, h01, l11, h11;
  channels(c00, l00, h00);
  channels(c10, l10, h10);
  channels(c01, l01, h01);
  channels(c11, l11, h11);
  const __m128d bx = _mm_set1_pd(1 - ax), by = _mm_set1_pd(1 - ay), wx = _mm_set1_pd(ax), wy = _mm_set1_pd(ay);
  const __m128d half = _mm_set1_pd(0.5);
  auto mix = [&](__m128d a00, __m128d a10, __m128d a01, __m128d a11) {
    const __m128d top = _mm_add_pd(_mm_mul_pd(a00, bx), _mm_mul_pd(a10, wx));
    const __m128d bottom = _mm_add_pd(_mm_mul_pd(a01, bx), _mm_mul_pd(a11, wx));
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_add_pd(_mm_mul_pd(top, by), _mm_mul_pd(bottom, wy)), half));
  };
  const __m128i lo = mix(l00, l10, l01, l11), hi = mix(h00, h10, h01, h11);
  const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(lo, hi), zero);
  return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, zero)));
}

// The same mix with the four channels of a texel in one register, on processors that have
// the wider registers: the same operations per channel, so the same bytes.
__attribute__((target("avx2"))) inline __m256d texelChannelsAvx2(std::uint32_t c) {
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(c))));
}

__attribute__((target("avx2"))) inline std::uint32_t bilinearTexelAvx2(const std::uint32_t* p, int w, double ax,
                                                                        double ay) {
  const __m256d c00 = texelChannelsAvx2(p[0]), c10 = texelChannelsAvx2(p[1]);
  const __m256d c01 = texelChannelsAvx2(p[w]), c11 = texelChannelsAvx2(p[w + 1]);
  const __m256d bx = _mm256_set1_pd(1 - ax), by = _mm256_set1_pd(1 - ay);
  const __m256d wx = _mm256_set1_pd(ax), wy = _mm256_set1_pd(ay);
  const __m256d top = _mm256_add_pd(_mm256_mul_pd(c00, bx), _mm256_mul_pd(c10, wx));
  const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(c01, bx), _mm256_mul_pd(c11, wx));
  const __m256d v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(top, by), _mm256_mul_pd(bottom, wy)), _mm256_set1_pd(0.5));
  const __m128i zero = _mm_setzero_si128();
  const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(v), zero);
  return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, zero)));
}

// A span whose four texels all lie inside the image, `map` giving each pixel's image position.
template <class MapFn>
__attribute__((target("avx2"))) void bilinearInteriorSpanAvx2(const MapFn& map, const std::uint32_t* px, int w,
                                                              int x0, int count, std::uint32_t* out) {
  for (int i = 0; i < count; ++i) {
    const QPointF q = map(x0 + i + 0.5);
    const double fx = q.x() - 0.5, fy = q.y() - 0.5;
    const int ix = floorToInt(fx), iy = floorToInt(fy);
    out[i] = bilinearTexelAvx2(px + std::size_t(iy) * w + ix, w, fx - ix, fy - iy);
  }
}

bool imageShaderHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace

ImageShader::ImageShader(Image img, TileMode tx, TileMode ty, const Matrix4& m, FilterQuality q)
    : img_(std::move(img)), tx_(tx), ty_(ty), quality_(q) {
  bool ok = false;
  toImage_ = m.toQt().inverted(&ok);
  degenerate_ = !ok || img_.isNull();
}

ImageShader::SpanMap ImageShader::spanMap(const QTransform& deviceToLocal) const {
  SpanMap m;
  m.deviceToImage = deviceToLocal * toImage_;
  m.type = m.deviceToImage.type();
  return m;
}

void ImageShader::shade(const QRect& r, const QTransform& deviceToLocal, std::uint8_t* out, int stride) const {
  const SpanMap map = spanMap(deviceToLocal);
  for (int y = 0; y < r.height(); ++y)
    shadeSpan(map, r.x(), r.y() + y, r.width(), reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * stride));
}

std::uint32_t ImageShader::fetchTiled(int x, int y) const {
  const int w = img_.width(), h = img_.height();
  const int ix = tileIndex(x, w, tx_), iy = tileIndex(y, h, ty_);
  return ix < 0 || iy < 0 ? 0u
                          : reinterpret_cast<const std::uint32_t*>(img_.premultipliedData())[std::size_t(iy) * w + ix];
}

// `map` gives the image position of the pixel centre at device x = fx on the span's row; an
// affine one (kAffine) moves steadily along the row.
template <class MapFn>
void ImageShader::sampleSpan(const MapFn& map, int x0, int count, std::uint32_t* out) const {
  const int w = img_.width(), h = img_.height();
  const auto* px = reinterpret_cast<const std::uint32_t*>(img_.premultipliedData());
  if (quality_ == FilterQuality::none) {
    for (int i = 0; i < count; ++i) {
      const QPointF q = map(x0 + i + 0.5);
      out[i] = fetchTiled(floorToInt(q.x()), floorToInt(q.y()));
    }
    return;
  }
  // Where an affine map's sample points at both ends of the span have all four texels inside the
  // image, so have those of every pixel between: the row reads the image without tiling.
  auto interior = [w, h](QPointF q) {
    const int x = floorToInt(q.x() - 0.5), y = floorToInt(q.y() - 0.5);
    return x >= 0 && y >= 0 && x < w - 1 && y < h - 1;
  };
  if (MapFn::kAffine && count > 0 && interior(map(x0 + 0.5)) && interior(map(x0 + count - 1 + 0.5))) {
    if (imageShaderHasAvx2()) return bilinearInteriorSpanAvx2(map, px, w, x0, count, out);
    for (int i = 0; i < count; ++i) {
      const QPointF q = map(x0 + i + 0.5);
      const double fx = q.x() - 0.5, fy = q.y() - 0.5;
      const int ix = floorToInt(fx), iy = floorToInt(fy);
      const std::uint32_t* p = px + std::size_t(iy) * w + ix;
      out[i] = bilinearTexel(p[0], p[1], p[w], p[w + 1], fx - ix, fy - iy);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const QPointF q = map(x0 + i + 0.5);
    const double fx = q.x() - 0.5, fy = q.y() - 0.5;
    const int ix = floorToInt(fx), iy = floorToInt(fy);
    std::uint32_t c00, c10, c01, c11;
    if (ix >= 0 && iy >= 0 && ix < w - 1 && iy < h - 1) {
      const std::uint32_t* p = px + std::size_t(iy) * w + ix;
      c00 = p[0], c10 = p[1], c01 = p[w], c11 = p[w + 1];
    } else {
      c00 = fetchTiled(ix, iy), c10 = fetchTiled(ix + 1, iy), c01 = fetchTiled(ix, iy + 1);
      c11 = fetchTiled(ix + 1, iy + 1);
    }
    out[i] = bilinearTexel(c00, c10, c01, c11, fx - ix, fy - iy);
  }
}

namespace {

// Device x to image position along one row, for each QTransform type by the same arithmetic
// QTransform::map does for it (the row's own terms worked out once), so that the sample points
// are the same to the last bit.
template <bool Affine, class Fn>
struct ImageRowMap {
  static constexpr bool kAffine = Affine;
  Fn fn;
  QPointF operator()(double fx) const { return fn(fx); }
};
template <bool Affine, class Fn>
ImageRowMap<Affine, Fn> imageRowMap(Fn fn) {
  return {fn};
}

}  // namespace

void ImageShader::shadeSpan(const SpanMap& m, int x0, int y, int count, std::uint32_t* out) const {
  if (count <= 0) return;
  if (degenerate_) {
    std::memset(out, 0, std::size_t(count) * 4);
    return;
  }
  const QTransform& t = m.deviceToImage;
  const double fy = y + 0.5;
  const double m11 = t.m11(), m12 = t.m12(), tdx = t.dx(), tdy = t.dy();
  switch (m.type) {
    case QTransform::TxNone:
      return sampleSpan(imageRowMap<true>([fy](double fx) { return QPointF(fx, fy); }), x0, count, out);
    case QTransform::TxTranslate: {
      const double qy = fy + tdy;
      return sampleSpan(imageRowMap<true>([tdx, qy](double fx) { return QPointF(fx + tdx, qy); }), x0, count, out);
    }
    case QTransform::TxScale: {
      const double qy = t.m22() * fy + tdy;
      return sampleSpan(imageRowMap<true>([m11, tdx, qy](double fx) { return QPointF(m11 * fx + tdx, qy); }), x0,
                        count, out);
    }
    case QTransform::TxRotate:
    case QTransform::TxShear: {
      const double rx = t.m21() * fy, ry = t.m22() * fy;
      return sampleSpan(imageRowMap<true>([=](double fx) { return QPointF(m11 * fx + rx + tdx, m12 * fx + ry + tdy); }),
                        x0, count, out);
    }
    default:
      return sampleSpan(imageRowMap<false>([&t, fy](double fx) { return t.map(QPointF(fx, fy)); }), x0, count, out);
  }
}

Shader Shader::linear(Offset from, Offset to, std::vector<Color> colors, std::vector<double> stops, TileMode tm,
                      const Matrix4* matrix) {
  auto g = std::make_shared<Gradient>(Gradient::Type::linear, std::move(colors), std::move(stops), tm, matrix);
  g->p[0] = from.dx, g->p[1] = from.dy, g->p[2] = to.dx, g->p[3] = to.dy;
  return Shader(Kind::linear, g);
}

Shader Shader::twoPointConical(Offset start, double startRadius, Offset end, double endRadius,
                               std::vector<Color> colors, std::vector<double> stops, TileMode tm,
                               const Matrix4* matrix) {
  auto g = std::make_shared<Gradient>(Gradient::Type::conical, std::move(colors), std::move(stops), tm, matrix);
  g->p[0] = start.dx, g->p[1] = start.dy, g->p[2] = std::max(0.0, startRadius);
  g->p[3] = end.dx, g->p[4] = end.dy, g->p[5] = std::max(0.0, endRadius);
  return Shader(Kind::conical, g);
}

Shader Shader::radial(Offset center, double radius, std::vector<Color> colors, std::vector<double> stops,
                      TileMode tm, const Matrix4* matrix, std::optional<Offset> focal, double focalRadius) {
  const bool simple = !focal || (*focal == center && focalRadius == 0);
  Shader s = twoPointConical(simple ? center : *focal, simple ? 0.0 : focalRadius, center, radius,
                             std::move(colors), std::move(stops), tm, matrix);
  s.kind_ = simple ? Kind::radial : Kind::conical;
  return s;
}

Shader Shader::sweep(Offset center, std::vector<Color> colors, std::vector<double> stops, TileMode tm,
                     double startAngle, double endAngle, const Matrix4* matrix) {
  auto g = std::make_shared<Gradient>(Gradient::Type::sweep, std::move(colors), std::move(stops), tm, matrix);
  g->p[0] = center.dx, g->p[1] = center.dy, g->p[2] = startAngle, g->p[3] = endAngle;
  return Shader(Kind::sweep, g);
}

Shader Shader::image(Image img, TileMode tmx, TileMode tmy, const Matrix4& matrix, FilterQuality quality) {
  return Shader(Kind::image, std::make_shared<ImageShader>(std::move(img), tmx, tmy, matrix, quality));
}

Shader Shader::custom(std::shared_ptr<const CustomShader> program) { return Shader(Kind::custom, std::move(program)); }

void Shader::shade(const QRect& r, const QTransform& deviceToLocal, std::uint8_t* out, int stride) const {
  if (r.isEmpty()) return;
  if (!impl_) {
    for (int y = 0; y < r.height(); ++y) std::memset(out + std::size_t(y) * stride, 0, std::size_t(r.width()) * 4);
    return;
  }
  const int rowsPerBand = std::max(1, 16384 / std::max(1, r.width()));
  parallelFor(r.height(), rowsPerBand, [&](int y0, int y1) {
    impl_->shade(QRect(r.x(), r.y() + y0, r.width(), y1 - y0), deviceToLocal, out + std::size_t(y0) * stride, stride);
  });
}

}  // namespace toolkit
