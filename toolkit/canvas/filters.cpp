#include "toolkit/canvas/filters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "toolkit/canvas/blur_into.h"
#include "toolkit/canvas/parallel.h"

namespace toolkit {

// ---- colour filters ----

ColorFilter ColorFilter::mode(Color color, BlendMode mode) {
  ColorFilter f;
  f.kind_ = Kind::mode, f.color_ = color, f.mode_ = mode;
  return f;
}

ColorFilter ColorFilter::matrix(const std::array<double, 20>& m) {
  ColorFilter f;
  f.kind_ = Kind::matrix, f.matrix_ = m;
  return f;
}

ColorFilter ColorFilter::linearToSrgbGamma() {
  ColorFilter f;
  f.kind_ = Kind::linearToSrgbGamma;
  return f;
}

ColorFilter ColorFilter::srgbToLinearGamma() {
  ColorFilter f;
  f.kind_ = Kind::srgbToLinearGamma;
  return f;
}

ColorFilter ColorFilter::compose(const ColorFilter& outer, const ColorFilter& inner) {
  ColorFilter f;
  f.kind_ = Kind::compose;
  f.parts_ = std::make_shared<const std::pair<ColorFilter, ColorFilter>>(outer, inner);
  return f;
}

namespace {

std::array<std::uint8_t, 256> gammaLut(bool toSrgb) {
  std::array<std::uint8_t, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    const double v = toSrgb ? (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055)
                            : (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    lut[i] = std::uint8_t(std::clamp(std::lround(v * 255), 0L, 255L));
  }
  return lut;
}

inline void unpremul(const std::uint8_t* p, double out[4]) {
  const int a = p[3];
  for (int c = 0; c < 3; ++c) out[c] = a ? std::min(255.0, p[c] * 255.0 / a) : 0.0;
  out[3] = a;
}

inline void premulStore(const double in[4], std::uint8_t* p) {
  const double a = std::clamp(in[3], 0.0, 255.0);
  const long ai = std::lround(a);
  for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(std::clamp(in[c], 0.0, 255.0) * ai / 255.0));
  p[3] = std::uint8_t(ai);
}

}  // namespace

void ColorFilter::apply(std::uint8_t* px, std::size_t n) const {
  switch (kind_) {
    case Kind::mode: {
      const auto src = color_.premultipliedRgba();
      for (std::size_t i = 0; i < n; ++i) blendRow(mode_, src.data(), 0, nullptr, px + i * 4, 1);
      return;
    }
    case Kind::matrix: {
      const auto& m = matrix_;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = px + i * 4;
        double c[4], o[4];
        if (p[3] == 255) {
          // Opaque in and out (the common case of photographs): no division either way.
          const double r = p[0], g = p[1], b = p[2];
          for (int k = 0; k < 4; ++k) o[k] = m[k * 5] * r + m[k * 5 + 1] * g + m[k * 5 + 2] * b + m[k * 5 + 3] * 255.0 + m[k * 5 + 4];
          if (o[3] >= 254.5) {
            for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(int(std::clamp(o[k], 0.0, 255.0) + 0.5));
            continue;
          }
          premulStore(o, p);
          continue;
        }
        unpremul(p, c);
        for (int r = 0; r < 4; ++r)
          o[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3] + m[r * 5 + 4];
        premulStore(o, p);
      }
      return;
    }
    case Kind::linearToSrgbGamma:
    case Kind::srgbToLinearGamma: {
      static const auto toSrgb = gammaLut(true), toLinear = gammaLut(false);
      const auto& lut = kind_ == Kind::linearToSrgbGamma ? toSrgb : toLinear;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = px + i * 4;
        double c[4];
        unpremul(p, c);
        for (int k = 0; k < 3; ++k) c[k] = lut[std::lround(c[k])];
        premulStore(c, p);
      }
      return;
    }
    case Kind::compose:
      parts_->second.apply(px, n);
      parts_->first.apply(px, n);
      return;
  }
}

Color ColorFilter::apply(Color c) const {
  auto p = c.premultipliedRgba();
  apply(p.data(), 1);
  double s[4];
  unpremul(p.data(), s);
  return Color::fromARGB(p[3], int(std::lround(s[0])), int(std::lround(s[1])), int(std::lround(s[2])));
}

// ---- blur ----

namespace {

inline int tileIndexRow(int i, int n, TileMode mode) {
  switch (mode) {
    case TileMode::clamp: return std::clamp(i, 0, n - 1);
    case TileMode::repeated: return ((i % n) + n) % n;
    case TileMode::mirror: {
      const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    case TileMode::decal: return i >= 0 && i < n ? i : -1;
  }
  return -1;
}

// Copies a row into `padded` with `pad` pixels on both sides filled by the tile mode.
template <int C>
void padRow(const std::uint8_t* row, int w, int pad, TileMode mode, std::uint8_t* padded) {
  std::memcpy(padded + std::size_t(pad) * C, row, std::size_t(w) * C);
  for (int i = -pad; i < 0; ++i) {
    const int s = tileIndexRow(i, w, mode);
    for (int c = 0; c < C; ++c) padded[(i + pad) * C + c] = s < 0 ? 0 : row[s * C + c];
  }
  for (int i = w; i < w + pad; ++i) {
    const int s = tileIndexRow(i, w, mode);
    for (int c = 0; c < C; ++c) padded[(i + pad) * C + c] = s < 0 ? 0 : row[s * C + c];
  }
}

struct Box {
  int lo, hi;  // window [x + lo, x + hi]
};

// Three boxes whose convolution approximates a Gaussian of sigma (the usual 3 sqrt(2 pi) / 4 rule).
std::array<Box, 3> boxesFor(double sigma) {
  int d = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
  d = std::max(d, 1);
  if (d % 2 == 1) {
    const int r = (d - 1) / 2;
    return {Box{-r, r}, Box{-r, r}, Box{-r, r}};
  }
  const int h = d / 2;
  return {Box{-h, h - 1}, Box{-h + 1, h}, Box{-h, h}};
}

std::vector<int> gaussKernel(double sigma, int& radius) {
  radius = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<double> w(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += w[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
  std::vector<int> k(w.size());
  int total = 0;
  for (std::size_t i = 0; i < w.size(); ++i) total += k[i] = int(std::lround(w[i] / sum * 65536));
  k[radius] += 65536 - total;  // exact unit gain
  return k;
}

// The kernel a blur of sigma runs: a true Gaussian below sigma 2, three boxes above; the
// radius is how far one output pixel reads (for the boxes, the widest of the three).
struct BlurKernel {
  bool gauss = false;
  int radius = 0;
  std::vector<int> kernel;
  std::array<Box, 3> boxes{};
};

BlurKernel blurKernelFor(double sigma) {
  BlurKernel k;
  k.gauss = sigma < 2.0;
  if (k.gauss) {
    k.kernel = gaussKernel(sigma, k.radius);
  } else {
    k.boxes = boxesFor(sigma);
    for (const Box& b : k.boxes) k.radius = std::max({k.radius, -b.lo, b.hi});
  }
  return k;
}

// Blurs each row of `data` (h rows, `stride` bytes apart, w pixels of C channels)
// horizontally. Rows are read from `src` (rows `srcStride` apart), which may be `data` itself:
// reading from another image spares a copy before the blur.
template <int C>
void blurRows(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* data, int w, int h, std::size_t stride,
              double sigma, TileMode mode) {
  if (sigma <= 0 || w <= 0) return;
  const BlurKernel plan = blurKernelFor(sigma);
  const bool gauss = plan.gauss;
  const int radius = plan.radius;
  const std::vector<int>& kernel = plan.kernel;
  const std::array<Box, 3>& boxes = plan.boxes;
  if (gauss) {
    const int pad = radius;
    parallelFor(h, 8, [&](int y0, int y1) {
      std::vector<std::uint8_t> a(std::size_t(w + 2 * pad) * C);
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = data + std::size_t(y) * stride;
        padRow<C>(src + std::size_t(y) * srcStride, w, pad, mode, a.data());
        for (int x = 0; x < w; ++x) {
          int acc[C] = {};
          const std::uint8_t* p = a.data() + std::size_t(x) * C;
          for (int k = 0; k <= 2 * radius; ++k)
            for (int c = 0; c < C; ++c) acc[c] += kernel[k] * p[k * C + c];
          for (int c = 0; c < C; ++c) row[x * C + c] = std::uint8_t(std::min(255, (acc[c] + 32768) >> 16));
        }
      }
    });
    return;
  }
  // The row is extended once by the tile mode far enough for all three passes, so what the
  // first pass spreads past the border is still there for the next (exact for decal too).
  int extend = 0;
  for (const Box& bx : boxes) extend += std::max(-bx.lo, bx.hi);
  const int margin = radius + 1;  // zeros the sliding window may read past the extension
  const int span = w + 2 * extend;
  parallelFor(h, 8, [&](int y0, int y1) {
    std::vector<std::uint8_t> a(std::size_t(span + 2 * margin) * C, 0), b(a.size(), 0);
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = data + std::size_t(y) * stride;
      padRow<C>(src + std::size_t(y) * srcStride, w, extend, mode, a.data() + std::size_t(margin) * C);
      std::uint8_t* in = a.data() + std::size_t(margin) * C;
      std::uint8_t* out = b.data() + std::size_t(margin) * C;
      for (const Box& bx : boxes) {
        const int size = bx.hi - bx.lo + 1;
        const std::uint64_t inv = ((std::uint64_t(1) << 32) + size / 2) / size;
        std::uint32_t sum[C] = {};
        for (int k = bx.lo; k <= bx.hi; ++k)
          for (int c = 0; c < C; ++c) sum[c] += in[k * C + c];
        for (int x = 0; x < span; ++x) {
          for (int c = 0; c < C; ++c) {
            out[x * C + c] = std::uint8_t((sum[c] * inv + (std::uint64_t(1) << 31)) >> 32);
            sum[c] += in[(x + bx.hi + 1) * C + c];
            sum[c] -= in[(x + bx.lo) * C + c];
          }
        }
        std::swap(in, out);
      }
      std::memcpy(row, in + std::size_t(extend) * C, std::size_t(w) * C);
    }
  });
}

// Blurs the columns of `data` in place with the same arithmetic as blurRows applies to a row,
// so a column comes out exactly as that row blur of it would. The columns go in strips of
// kLanes bytes side by side: each step down a strip reads and writes one short run of every
// row (no transposed copy of the image), and the lanes of a strip are summed together.
template <int C>
void blurColumns(std::uint8_t* data, int w, int h, std::size_t stride, double sigma, TileMode mode) {
  if (sigma <= 0 || w <= 0 || h <= 0) return;
  constexpr int kLanes = 64;  // bytes of one strip: whole pixels for C = 1 and C = 4
  const BlurKernel plan = blurKernelFor(sigma);
  const bool gauss = plan.gauss;
  const int radius = plan.radius;
  const std::vector<int>& kernel = plan.kernel;
  const std::array<Box, 3>& boxes = plan.boxes;
  int extend = radius;  // rows gathered past each end by the tile mode
  if (!gauss) {
    extend = 0;
    for (const Box& bx : boxes) extend += std::max(-bx.lo, bx.hi);
  }
  const int margin = gauss ? 0 : radius + 1;
  const int span = h + 2 * extend;
  const std::size_t rowBytes = std::size_t(w) * C;
  const int strips = int((rowBytes + kLanes - 1) / kLanes);
  parallelFor(strips, 1, [&](int s0, int s1) {
    // Strip rows kLanes bytes apart: [margin zeros][span gathered rows][margin zeros].
    std::vector<std::uint8_t> a(std::size_t(span + 2 * margin) * kLanes, 0), b(a.size(), 0);
    for (int s = s0; s < s1; ++s) {
      const std::size_t x0 = std::size_t(s) * kLanes;
      const std::size_t lanes = std::min<std::size_t>(kLanes, rowBytes - x0);
      std::uint8_t* gathered = a.data() + std::size_t(margin) * kLanes;
      for (int i = 0; i < span; ++i) {
        const int y = tileIndexRow(i - extend, h, mode);
        std::uint8_t* to = gathered + std::size_t(i) * kLanes;
        if (y < 0) std::memset(to, 0, kLanes);
        else std::memcpy(to, data + std::size_t(y) * stride + x0, lanes);
      }
      if (gauss) {
        for (int y = 0; y < h; ++y) {
          int acc[kLanes] = {};
          for (int k = 0; k <= 2 * radius; ++k) {
            const int wk = kernel[k];
            const std::uint8_t* p = gathered + std::size_t(y + k) * kLanes;
            for (int l = 0; l < kLanes; ++l) acc[l] += wk * p[l];
          }
          std::uint8_t* row = data + std::size_t(y) * stride + x0;
          for (std::size_t l = 0; l < lanes; ++l) row[l] = std::uint8_t(std::min(255, (acc[l] + 32768) >> 16));
        }
        continue;
      }
      std::uint8_t* in = gathered;
      std::uint8_t* out = b.data() + std::size_t(margin) * kLanes;
      for (const Box& bx : boxes) {
        const int size = bx.hi - bx.lo + 1;
        const std::uint64_t inv = ((std::uint64_t(1) << 32) + size / 2) / size;
        std::uint32_t sum[kLanes] = {};
        for (int k = bx.lo; k <= bx.hi; ++k) {
          const std::uint8_t* p = in + std::ptrdiff_t(k) * kLanes;
          for (int l = 0; l < kLanes; ++l) sum[l] += p[l];
        }
        for (int y = 0; y < span; ++y) {
          std::uint8_t* o = out + std::size_t(y) * kLanes;
          const std::uint8_t* enter = in + std::ptrdiff_t(y + bx.hi + 1) * kLanes;
          const std::uint8_t* leave = in + std::ptrdiff_t(y + bx.lo) * kLanes;
          for (int l = 0; l < kLanes; ++l) {
            o[l] = std::uint8_t((sum[l] * inv + (std::uint64_t(1) << 31)) >> 32);
            sum[l] += enter[l];
            sum[l] -= leave[l];
          }
        }
        std::swap(in, out);
      }
      for (int y = 0; y < h; ++y)
        std::memcpy(data + std::size_t(y) * stride + x0, in + std::size_t(y + extend) * kLanes, lanes);
    }
  });
}

template <typename T>
void transpose(const std::uint8_t* src, std::size_t srcStride, int w, int h, std::uint8_t* dst, std::size_t dstStride) {
  constexpr int kBlock = 32;
  const int blocksY = (h + kBlock - 1) / kBlock;
  parallelFor(blocksY, 2, [&](int b0, int b1) {
    for (int by = b0 * kBlock; by < std::min(h, b1 * kBlock); by += kBlock)
      for (int bx = 0; bx < w; bx += kBlock)
        for (int y = by; y < std::min(h, by + kBlock); ++y) {
          const T* s = reinterpret_cast<const T*>(src + std::size_t(y) * srcStride);
          for (int x = bx; x < std::min(w, bx + kBlock); ++x)
            reinterpret_cast<T*>(dst + std::size_t(x) * dstStride)[y] = s[x];
        }
  });
}

// Blurs `img` in place; with `from`, the rows are read from that image of the same size and
// format instead (the result still lands in `img`).
template <int C>
void blurImage(QImage& img, double sx, double sy, TileMode mode, const QImage* from = nullptr) {
  const int w = img.width(), h = img.height();
  if (from && sx <= 0) {
    parallelFor(h, 16, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) std::memcpy(img.scanLine(y), from->constScanLine(y), std::size_t(w) * C);
    });
  } else if (sx > 0) {
    const QImage& source = from ? *from : img;
    const std::uint8_t* src = from ? source.constBits() : img.bits();
    blurRows<C>(src, source.bytesPerLine(), img.bits(), w, h, img.bytesPerLine(), sx, mode);
  }
  blurColumns<C>(img.bits(), w, h, img.bytesPerLine(), sy, mode);
}

template <int C>
void morphRows(std::uint8_t* data, int w, int h, std::size_t stride, int r, bool dilate) {
  if (r <= 0) return;
  parallelFor(h, 8, [&](int y0, int y1) {
    std::vector<std::uint8_t> out(std::size_t(w) * C);
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = data + std::size_t(y) * stride;
      for (int x = 0; x < w; ++x) {
        const int a = std::max(0, x - r), b = std::min(w - 1, x + r);
        for (int c = 0; c < C; ++c) {
          std::uint8_t v = row[a * C + c];
          for (int k = a + 1; k <= b; ++k) v = dilate ? std::max(v, row[k * C + c]) : std::min(v, row[k * C + c]);
          out[x * C + c] = v;
        }
      }
      std::memcpy(row, out.data(), out.size());
    }
  });
}

template <int C>
void morphImage(QImage& img, int rx, int ry, bool dilate) {
  using T = std::conditional_t<C == 4, std::uint32_t, std::uint8_t>;
  const int w = img.width(), h = img.height();
  morphRows<C>(img.bits(), w, h, img.bytesPerLine(), rx, dilate);
  if (ry <= 0) return;
  std::vector<std::uint8_t> t(std::size_t(w) * h * C);
  transpose<T>(img.constBits(), img.bytesPerLine(), w, h, t.data(), std::size_t(h) * C);
  morphRows<C>(t.data(), h, w, std::size_t(h) * C, ry, dilate);
  transpose<T>(t.data(), std::size_t(h) * C, h, w, img.bits(), img.bytesPerLine());
}

}  // namespace

void gaussianBlur(QImage& image, double sigmaX, double sigmaY, TileMode tileMode) {
  if (image.isNull()) return;
  if (!(sigmaX > 0)) sigmaX = 0;
  if (!(sigmaY > 0)) sigmaY = 0;
  if (sigmaX == 0 && sigmaY == 0) return;
  if (image.depth() == 8) blurImage<1>(image, sigmaX, sigmaY, tileMode);
  else if (image.depth() == 32) blurImage<4>(image, sigmaX, sigmaY, tileMode);
}

void gaussianBlur(const QImage& source, QImage& target, double sigmaX, double sigmaY, TileMode tileMode) {
  if (source.isNull() || target.size() != source.size() || target.depth() != source.depth()) return;
  if (!(sigmaX > 0)) sigmaX = 0;
  if (!(sigmaY > 0)) sigmaY = 0;
  if (source.depth() == 8) blurImage<1>(target, sigmaX, sigmaY, tileMode, &source);
  else if (source.depth() == 32) blurImage<4>(target, sigmaX, sigmaY, tileMode, &source);
}

void morphology(QImage& image, int radiusX, int radiusY, bool dilate) {
  if (image.isNull()) return;
  if (image.depth() == 8) morphImage<1>(image, std::max(0, radiusX), std::max(0, radiusY), dilate);
  else if (image.depth() == 32) morphImage<4>(image, std::max(0, radiusX), std::max(0, radiusY), dilate);
}

// ---- image filters ----

ImageFilter ImageFilter::blur(double sigmaX, double sigmaY, TileMode tileMode) {
  ImageFilter f;
  f.kind_ = Kind::blur, f.a_ = std::max(0.0, sigmaX), f.b_ = std::max(0.0, sigmaY), f.tile_ = tileMode;
  return f;
}

ImageFilter ImageFilter::matrix(const Matrix4& m, FilterQuality quality) {
  ImageFilter f;
  f.kind_ = Kind::matrix, f.matrix_ = m, f.quality_ = quality;
  return f;
}

ImageFilter ImageFilter::dilate(double rx, double ry) {
  ImageFilter f;
  f.kind_ = Kind::dilate, f.a_ = std::max(0.0, rx), f.b_ = std::max(0.0, ry);
  return f;
}

ImageFilter ImageFilter::erode(double rx, double ry) {
  ImageFilter f;
  f.kind_ = Kind::erode, f.a_ = std::max(0.0, rx), f.b_ = std::max(0.0, ry);
  return f;
}

ImageFilter ImageFilter::colorFilter(const ColorFilter& filter) {
  ImageFilter f;
  f.kind_ = Kind::colorFilter, f.color_ = std::make_shared<const ColorFilter>(filter);
  return f;
}

ImageFilter ImageFilter::compose(const ImageFilter& outer, const ImageFilter& inner) {
  ImageFilter f;
  f.kind_ = Kind::compose;
  f.parts_ = std::make_shared<const std::pair<ImageFilter, ImageFilter>>(outer, inner);
  return f;
}

double ImageFilter::outset() const {
  switch (kind_) {
    case Kind::blur: return 3 * std::max(a_, b_);
    case Kind::dilate: return std::max(a_, b_);
    case Kind::compose: return parts_->first.outset() + parts_->second.outset();
    default: return 0;
  }
}

QImage ImageFilter::apply(const QImage& src, const QTransform& l2d, QPoint origin) const {
  const double sx = std::hypot(l2d.m11(), l2d.m12()), sy = std::hypot(l2d.m21(), l2d.m22());
  switch (kind_) {
    case Kind::blur: {
      const double bx = a_ * sx > 0 ? a_ * sx : 0, by = b_ * sy > 0 ? b_ * sy : 0;
      if ((bx == 0 && by == 0) || (src.depth() != 8 && src.depth() != 32)) return src;
      // The first pass reads the source and writes the copy: no serial copy before it.
      QImage out(src.size(), src.format());
      if (out.isNull()) return src;
      gaussianBlur(src, out, bx, by, tile_);
      return out;
    }
    case Kind::dilate:
    case Kind::erode: {
      QImage out = src.copy();
      morphology(out, int(std::lround(a_ * sx)), int(std::lround(b_ * sy)), kind_ == Kind::dilate);
      return out;
    }
    case Kind::colorFilter: {
      QImage out(src.size(), src.format());
      if (out.isNull() || out.depth() != 32) return src;
      const std::size_t rowBytes = std::size_t(out.width()) * 4;
      parallelFor(out.height(), 16, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          std::memcpy(out.scanLine(y), src.constScanLine(y), rowBytes);
          color_->apply(out.scanLine(y), std::size_t(out.width()));
        }
      });
      return out;
    }
    case Kind::matrix: {
      // The filter's matrix works in local space: device -> local -> matrix -> device.
      QImage out(src.size(), src.format());
      out.fill(Qt::transparent);
      QPainter p(&out);
      p.setRenderHint(QPainter::SmoothPixmapTransform, quality_ != FilterQuality::none);
      const QTransform toLayer = QTransform::fromTranslate(-origin.x(), -origin.y());
      const QTransform fromLayer = QTransform::fromTranslate(origin.x(), origin.y());
      p.setTransform(fromLayer * l2d.inverted() * matrix_.toQt() * l2d * toLayer);
      p.drawImage(0, 0, src);
      return out;
    }
    case Kind::compose:
      return parts_->first.apply(parts_->second.apply(src, l2d, origin), l2d, origin);
  }
  return src;
}

}  // namespace toolkit
