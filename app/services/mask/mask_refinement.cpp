#include "app/services/mask/mask_refinement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core/huge_pages.h"

namespace kestrune {

namespace mask_kernels {

// Box radii above this are refused: the 16-bit window sums stay exact in doubles.
constexpr int kMaxBoxRadius = 65535;
// Columns the maximum and minimum filters take down together (their scratch stays in cache).
constexpr int kStrip = 256;

// Lanes of the filters (split into narrower registers where the target has none this wide);
// the hot passes are also built for AVX2 and AVX-512, and the loader picks one.
using V32u8 = std::uint8_t __attribute__((vector_size(32)));
using V8d = double __attribute__((vector_size(64)));
using V8i = std::int32_t __attribute__((vector_size(32)));
using V8f = float __attribute__((vector_size(32)));
#if defined(__clang__) && __clang_major__ < 16
// clang before 16 refuses the clones' calls of the inline lane helpers, whose vectors are wider
// than the default target's registers: it builds the default kernels alone (the fuzz targets).
#define KESTRUNE_MASK_KERNEL
#else
#define KESTRUNE_MASK_KERNEL __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

template <typename V, typename T>
inline V loadLanes(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V, typename T>
inline void storeLanes(T* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

void requireSize(std::size_t size, int width, int height, const char* what) {
  if (width < 0 || height < 0 ||
      size != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument(std::string(what) + ": " + std::to_string(size) + " values do not make a " +
                                std::to_string(width) + " x " + std::to_string(height) + " plane");
  }
}

inline int clampIndex(long i, int n) { return static_cast<int>(std::clamp<long>(i, 0, n - 1)); }

inline std::size_t at(int x, int y, int width) { return static_cast<std::size_t>(y) * width + x; }

inline std::uint8_t roundToByte(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// ---- maximum and minimum filters (van Herk / Gil-Werman) ------------------------------

template <bool Dilate, typename T>
inline T pick(const T& a, const T& b) {
  if constexpr (Dilate) {
    return a > b ? a : b;
  } else {
    return a < b ? a : b;
  }
}

// out[x] = op(a[x], b[x]) over a row of n bytes, 32 lanes at a time.
template <bool Dilate>
inline void pickRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int n) {
  int x = 0;
  for (; x + 32 <= n; x += 32) storeLanes(out + x, pick<Dilate>(loadLanes<V32u8>(a + x), loadLanes<V32u8>(b + x)));
  for (; x < n; ++x) out[x] = pick<Dilate>(a[x], b[x]);
}

struct VhgwScratch {
  std::vector<std::uint8_t> line, ext, forward, backward;
  VhgwScratch(int len, int radius)
      : line(len + 2 * radius), ext(len + 2 * radius), forward(len + 2 * radius), backward(len + 2 * radius) {}
};

// The running maximum (or minimum) over [i - r, i + r] of s.line[0..n), written back into
// s.line, edges repeated beyond the ends: the line extended by r copies of its ends (length
// m = n + 2r) is cut into blocks of k = 2r + 1; forward runs from each block's start,
// backward from each block's end, and the window at i is op(backward[i], forward[i + 2r]).
template <bool Dilate>
void vhgwLine(VhgwScratch& s, int n, int r) {
  const int m = n + 2 * r;
  const int k = 2 * r + 1;
  std::uint8_t* ext = s.ext.data();
  std::fill(ext, ext + r, s.line[0]);
  std::copy(s.line.begin(), s.line.begin() + n, ext + r);
  std::fill(ext + r + n, ext + m, s.line[n - 1]);
  std::uint8_t* fw = s.forward.data();
  std::uint8_t* bw = s.backward.data();
  for (int b = 0; b < m; b += k) {
    const int end = std::min(b + k, m);
    fw[b] = ext[b];
    for (int i = b + 1; i < end; ++i) fw[i] = pick<Dilate>(fw[i - 1], ext[i]);
    bw[end - 1] = ext[end - 1];
    for (int i = end - 2; i >= b; --i) bw[i] = pick<Dilate>(bw[i + 1], ext[i]);
  }
  std::uint8_t* out = s.line.data();
  for (int i = 0; i < n; ++i) out[i] = pick<Dilate>(bw[i], fw[i + 2 * r]);
}

template <bool Dilate>
void vhgwRows(std::uint8_t* plane, int width, int height, int r) {
  VhgwScratch s(width, r);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + at(0, y, width);
    std::copy(row, row + width, s.line.begin());
    vhgwLine<Dilate>(s, width, r);
    std::copy(s.line.begin(), s.line.begin() + width, row);
  }
}

// The same filter down every column: a strip of columns at a time, one row of the strip per
// step, so that every step is a pass over contiguous bytes.
template <bool Dilate>
void vhgwColumns(std::uint8_t* plane, int width, int height, int r) {
  const int m = height + 2 * r;
  const int k = 2 * r + 1;
  std::vector<std::uint8_t> forward(static_cast<std::size_t>(m) * kStrip);
  std::vector<std::uint8_t> backward(static_cast<std::size_t>(m) * kStrip);
  for (int x0 = 0; x0 < width; x0 += kStrip) {
    const int sw = std::min(kStrip, width - x0);
    auto ext = [&](int i) { return plane + at(x0, clampIndex(i - r, height), width); };
    for (int i = 0; i < m; ++i) {
      std::uint8_t* f = forward.data() + static_cast<std::size_t>(i) * kStrip;
      if (i % k == 0) {
        std::copy(ext(i), ext(i) + sw, f);
      } else {
        pickRow<Dilate>(f - kStrip, ext(i), f, sw);
      }
    }
    for (int i = m - 1; i >= 0; --i) {
      std::uint8_t* b = backward.data() + static_cast<std::size_t>(i) * kStrip;
      if (i == m - 1 || (i + 1) % k == 0) {
        std::copy(ext(i), ext(i) + sw, b);
      } else {
        pickRow<Dilate>(b + kStrip, ext(i), b, sw);
      }
    }
    for (int y = 0; y < height; ++y) {
      pickRow<Dilate>(backward.data() + static_cast<std::size_t>(y) * kStrip,
                      forward.data() + static_cast<std::size_t>(y + 2 * r) * kStrip, plane + at(x0, y, width), sw);
    }
  }
}

KESTRUNE_MASK_KERNEL void maxColumns(std::uint8_t* plane, int width, int height, int r) {
  vhgwColumns<true>(plane, width, height, r);
}
KESTRUNE_MASK_KERNEL void minColumns(std::uint8_t* plane, int width, int height, int r) {
  vhgwColumns<false>(plane, width, height, r);
}

// A maximum (dilate) or minimum filter of the radius along rows or columns, in place.
void axisPass(std::uint8_t* plane, int width, int height, int radius, bool dilate, bool alongRows) {
  if (width < 1 || height < 1) return;
  const int len = alongRows ? width : height;
  if (radius >= len) radius = len - 1;
  if (radius <= 0) return;
  if (alongRows) {
    dilate ? vhgwRows<true>(plane, width, height, radius) : vhgwRows<false>(plane, width, height, radius);
  } else {
    dilate ? maxColumns(plane, width, height, radius) : minColumns(plane, width, height, radius);
  }
}

void squarePass(std::uint8_t* plane, int width, int height, int radius, bool dilate) {
  axisPass(plane, width, height, radius, dilate, true);
  axisPass(plane, width, height, radius, dilate, false);
}

struct Padded {
  int width = 0;
  int height = 0;
  AlphaPlane plane;
};

// The plane grown by `pad` pixels on every side, edge pixels repeated.
Padded padReplicate(const AlphaPlane& plane, int width, int height, int pad) {
  Padded p;
  p.width = width + 2 * pad;
  p.height = height + 2 * pad;
  p.plane = hugePageVector<std::uint8_t>(static_cast<std::size_t>(p.width) * p.height);
  for (int i = 0; i < p.height; ++i) {
    const std::uint8_t* src = plane.data() + at(0, clampIndex(i - pad, height), width);
    std::uint8_t* dst = p.plane.data() + at(0, i, p.width);
    std::fill(dst, dst + pad, src[0]);
    std::copy(src, src + width, dst + pad);
    std::fill(dst + pad + width, dst + p.width, src[width - 1]);
  }
  return p;
}

bool hasContour(const AlphaPlane& plane, int width, int height) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = plane.data() + at(0, y, width);
    const std::uint8_t* below = y + 1 < height ? row + width : nullptr;
    for (int x = 0; x < width; ++x) {
      const bool in = row[x] >= 128;
      if (x + 1 < width && (row[x + 1] >= 128) != in) return true;
      if (below && (below[x] >= 128) != in) return true;
    }
  }
  return false;
}

// ---- distance transforms (Felzenszwalb and Huttenlocher) -------------------------------

struct EnvelopeScratch {
  std::vector<int> v;
  std::vector<double> z;
  explicit EnvelopeScratch(int len) : v(len), z(len + 1) {}
};

// d[q] = min over p of (f[p] + (q - p)^2), for q in [0, n), by the lower envelope of the
// parabolas rooted at the samples.
void distance1d(const double* f, int n, double* d, EnvelopeScratch& s) {
  int* v = s.v.data();
  double* z = s.z.data();
  constexpr double inf = std::numeric_limits<double>::infinity();
  int k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (int q = 1; q < n; ++q) {
    const double fq = f[q] + static_cast<double>(q) * q;
    double sx;
    // z[0] is minus infinity, so the walk back stops at the first parabola at the latest.
    while (true) {
      const int p = v[k];
      sx = (fq - (f[p] + static_cast<double>(p) * p)) / (2.0 * (q - p));
      if (sx > z[k]) break;
      --k;
    }
    ++k;
    v[k] = q;
    z[k] = sx;
    z[k + 1] = inf;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    const double dq = static_cast<double>(q - v[k]);
    d[q] = dq * dq + f[v[k]];
  }
}

// The row pass of the transform over a field whose columns are done.
void rowTransform(double* field, int width, int height) {
  EnvelopeScratch s(width);
  std::vector<double> line(width);
  for (int y = 0; y < height; ++y) {
    double* row = field + at(0, y, width);
    std::copy(row, row + width, line.begin());
    distance1d(line.data(), width, row, s);
  }
}

// signedInsideField with the far value given (the padded plane's, where a caller skips the
// padding that cannot change any distance).
//
// Both transforms of the field (distances of outside pixels to the inside, and of inside
// pixels to the outside) start from the same column pass: for a function that is 0 at the
// sites and far elsewhere it is the squared distance to the nearest site in the column, and
// every pixel is a site of one of the two. So one pair of sweeps finds, for every pixel, the
// distance to the nearest pixel of the other side in its column, and each row then runs
// the envelope pass of both transforms.
std::vector<float> signedField(const AlphaPlane& plane, int width, int height, double far) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  auto out = hugePageVector<float>(n);
  if (n == 0) return out;
  constexpr std::int32_t none = INT32_MAX / 2;
  auto vertical = hugePageVector<std::int32_t>(n);
  for (int x = 0; x < width; ++x) vertical[x] = none;
  for (int y = 1; y < height; ++y) {
    const std::uint8_t* row = plane.data() + at(0, y, width);
    const std::uint8_t* above = row - width;
    const std::int32_t* prev = vertical.data() + at(0, y - 1, width);
    std::int32_t* cur = vertical.data() + at(0, y, width);
    for (int x = 0; x < width; ++x) {
      const bool flip = (row[x] >> 7) != (above[x] >> 7);
      cur[x] = flip ? 1 : std::min(prev[x] + 1, none);
    }
  }
  std::vector<std::int32_t> below(width, none);
  for (int y = height - 2; y >= 0; --y) {
    const std::uint8_t* row = plane.data() + at(0, y, width);
    const std::uint8_t* next = row + width;
    std::int32_t* cur = vertical.data() + at(0, y, width);
    for (int x = 0; x < width; ++x) {
      const bool flip = (row[x] >> 7) != (next[x] >> 7);
      below[x] = flip ? 1 : std::min(below[x] + 1, none);
      cur[x] = std::min(cur[x], below[x]);
    }
  }
  EnvelopeScratch scratch(width);
  std::vector<double> toInside(width), toOutside(width), dInside(width), dOutside(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = plane.data() + at(0, y, width);
    const std::int32_t* vert = vertical.data() + at(0, y, width);
    int insideCount = 0;
    for (int x = 0; x < width; ++x) {
      const bool inside = row[x] >= 128;
      const double d2 = vert[x] >= none ? far : static_cast<double>(vert[x]) * vert[x];
      toInside[x] = inside ? 0.0 : d2;
      toOutside[x] = inside ? d2 : 0.0;
      insideCount += inside;
    }
    if (insideCount < width) distance1d(toInside.data(), width, dInside.data(), scratch);
    if (insideCount > 0) distance1d(toOutside.data(), width, dOutside.data(), scratch);
    float* dst = out.data() + at(0, y, width);
    for (int x = 0; x < width; ++x) {
      dst[x] = row[x] >= 128 ? static_cast<float>(std::sqrt(dOutside[x]))
                             : static_cast<float>(1.0 - std::sqrt(dInside[x]));
    }
  }
  return out;
}

double farValue(double width, double height) { return width * width + height * height + 1; }

// ---- extended box blurs ----------------------------------------------------------------
//
// Every pass runs over lines of kLanes samples side by side: a band of kLanes rows (one row
// in each lane) for the passes along rows, a strip of kLanes columns for the passes of the
// float field down columns (the 16-bit feather takes its columns a row at a time, in
// ColumnBox16). A line holds doubles, extended by r + 1 positions on either side with its end
// samples repeated (the clamped indices); all three passes of an axis run on the line while
// it is in cache, one line buffer feeding the other, before it goes back to the plane.

constexpr int kLanes = 8;

template <typename T>
struct LaneLine {
  int n;
  int r;
  std::vector<T> line, next;
  LaneLine(int length, int radius)
      : n(length), r(radius), line(static_cast<std::size_t>(length + 2 * radius + 2) * kLanes),
        next(static_cast<std::size_t>(length + 2 * radius + 2) * kLanes) {}
  int extended() const { return n + 2 * r + 2; }
  T* sample(int i) { return line.data() + static_cast<std::size_t>(i + r + 1) * kLanes; }
  // Repeats the end samples of `line` into its extension.
  void pad() {
    const T* first = sample(0);
    const T* last = sample(n - 1);
    for (int p = 0; p < r + 1; ++p) std::copy(first, first + kLanes, line.data() + static_cast<std::size_t>(p) * kLanes);
    for (int p = r + 1 + n; p < extended(); ++p)
      std::copy(last, last + kLanes, line.data() + static_cast<std::size_t>(p) * kLanes);
  }
  // After a pass wrote `next`: it becomes the line.
  void advance() {
    std::swap(line, next);
    pad();
  }
};

inline V8d lanesAt(const double* line, long position) { return loadLanes<V8d>(line + position * kLanes); }
inline V8d lanesAt(const float* line, long position) {
  return __builtin_convertvector(loadLanes<V8f>(line + position * kLanes), V8d);
}

// One 16-bit extended box pass over a line (of 16-bit integers held as doubles):
//   out[j] = (sum * 65536 + a * outer + g / 2) / g,   g = 65536 (2r + 1) + 2a,
// with sum the 2r + 1 samples at clamped j - r .. j + r and outer the pair at j -+ (r + 1).
// The integers stay below 2^53, so doubles carry them exactly. The quotient is the double
// estimate num * (1 / g), which is off by at most 2^-36 while the fraction of an inexact
// quotient is at least 1 / g > 2^-34 from the next integer: only an exact quotient can come
// out one too low, and its remainder tells.
KESTRUNE_MASK_KERNEL void boxLine16(const double* in, double* out, int n, int r, std::int64_t a) {
  const double g = static_cast<double>(65536LL * (2 * r + 1) + 2 * a);
  const V8d gv = V8d{} + g, inverse = V8d{} + 1.0 / g;
  const V8d half = V8d{} + static_cast<double>((65536LL * (2 * r + 1) + 2 * a) / 2);
  const V8d weight = V8d{} + static_cast<double>(a);
  const V8d one = V8d{} + 1.0, zero = V8d{};
  V8d sum = zero;
  for (int p = 1; p <= 2 * r + 1; ++p) sum += lanesAt(in, p);
  for (int j = 0; j < n; ++j) {
    const V8d up = lanesAt(in, j + 2 * r + 2);
    const V8d num = sum * 65536.0 + weight * (lanesAt(in, j) + up) + half;
    V8d q = __builtin_convertvector(__builtin_convertvector(num * inverse, V8i), V8d);
    q += num - q * gv >= gv ? one : zero;
    storeLanes(out + static_cast<std::size_t>(j + r + 1) * kLanes, q);
    sum += up - lanesAt(in, j + 1);
  }
}

// One float extended box pass over a line, with double arithmetic:
//   out[j] = (alpha (outer pair) + sum) / (2r + 1 + 2 alpha),
// the window sum started from the samples at clamped -r .. r in that order and then carried
// by adding the difference of the entering and the leaving sample; the field holds floats
// between passes.
KESTRUNE_MASK_KERNEL void boxLineFloat(const float* in, float* out, int n, int r, double alpha) {
  const V8d alphaV = V8d{} + alpha, norm = V8d{} + (2 * r + 1 + 2 * alpha);
  V8d sum = V8d{};
  for (int p = 1; p <= 2 * r + 1; ++p) sum += lanesAt(in, p);
  for (int j = 0; j < n; ++j) {
    const V8d up = lanesAt(in, j + 2 * r + 2);
    const V8d total = alpha != 0 ? alphaV * (lanesAt(in, j) + up) + sum : sum;
    storeLanes(out + static_cast<std::size_t>(j + r + 1) * kLanes, __builtin_convertvector(total / norm, V8f));
    sum += up - lanesAt(in, j + 1);
  }
}

// Three passes along the rows of `from`, then three down the columns of their result.
// `pass` runs one pass over a line; `read` turns a sample of `from` into a line sample;
// `write` (samples, x, y, count) stores the finished samples of one row of a strip. The
// row results are kept as strips of kLanes columns (each strip's rows one after another),
// so a strip's line is filled by one copy; a band of rows goes into the strips as 8 x 8
// tiles.
template <typename From, typename T, typename L, typename Pass, typename Read, typename Write>
void threeBoxesPerAxis(const From* from, int width, int height, int r, Pass pass, Read read, Write write) {
  const int strips = (width + kLanes - 1) / kLanes;
  const std::size_t stripSize = static_cast<std::size_t>(height) * kLanes;
  std::unique_ptr<T[]> tiled(new T[stripSize * strips]);  // every sample is written before it is read
  adviseHugePages(tiled.get(), stripSize * strips * sizeof(T));
  LaneLine<L> rows(width, r);
  for (int y0 = 0; y0 < height; y0 += kLanes) {
    const From* src[kLanes];
    for (int l = 0; l < kLanes; ++l) src[l] = from + at(0, std::min(y0 + l, height - 1), width);
    for (int x0 = 0; x0 < width; x0 += kLanes) {  // 8 x 8 tiles, each within the cache
      const int count = std::min(kLanes, width - x0);
      L* tile = rows.sample(x0);
      for (int l = 0; l < kLanes; ++l)
        for (int c = 0; c < count; ++c) tile[c * kLanes + l] = read(src[l][x0 + c]);
    }
    rows.pad();
    for (int k = 0; k < 3; ++k) {
      pass(rows.line.data(), rows.next.data(), width, r);
      rows.advance();
    }
    const int bandRows = std::min(kLanes, height - y0);
    for (int strip = 0; strip < strips; ++strip) {
      const int x0 = strip * kLanes;
      const int lanes = std::min(kLanes, width - x0);
      T* tile = tiled.get() + strip * stripSize + static_cast<std::size_t>(y0) * kLanes;
      for (int l = 0; l < bandRows; ++l)
        for (int c = 0; c < kLanes; ++c) tile[l * kLanes + c] = static_cast<T>(rows.sample(x0 + std::min(c, lanes - 1))[l]);
    }
  }
  LaneLine<L> columns(height, r);
  for (int strip = 0; strip < strips; ++strip) {
    const T* source = tiled.get() + strip * stripSize;
    std::copy(source, source + stripSize, columns.sample(0));  // widens to the line's type
    columns.pad();
    for (int k = 0; k < 3; ++k) {
      pass(columns.line.data(), columns.next.data(), height, r);
      columns.advance();
    }
    const int x0 = strip * kLanes;
    const int lanes = std::min(kLanes, width - x0);
    for (int y = 0; y < height; ++y) write(columns.sample(y), x0, y, lanes);
  }
}

// One 16-bit extended box step down every column at once, for output row j:
//   out[x] = (sum[x] * 65536 + a * (lo[x] + hi[x]) + g / 2) / g,   g = 65536 (2r + 1) + 2a,
// lo and hi being the rows at clamped j -+ (r + 1) and sum[x] the window of rows at clamped
// j - r .. j + r; then the window moves on a row (hi enters, `leave`, the row at j - r, goes).
// The quotient as in boxLine16.
KESTRUNE_MASK_KERNEL void boxRow16(double* sum, const double* lo, const double* hi, const double* leave, double* out,
                                   int n, int r, std::int64_t a) {
  const std::int64_t gi = 65536LL * (2 * r + 1) + 2 * a;
  const double g = static_cast<double>(gi);
  const V8d gv = V8d{} + g, inverse = V8d{} + 1.0 / g, half = V8d{} + static_cast<double>(gi / 2);
  const V8d weight = V8d{} + static_cast<double>(a), one = V8d{} + 1.0, zero = V8d{};
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    const V8d s = loadLanes<V8d>(sum + x);
    const V8d h = loadLanes<V8d>(hi + x);
    const V8d num = s * 65536.0 + weight * (loadLanes<V8d>(lo + x) + h) + half;
    V8d q = __builtin_convertvector(__builtin_convertvector(num * inverse, V8i), V8d);
    q += num - q * gv >= gv ? one : zero;
    storeLanes(out + x, q);
    storeLanes(sum + x, s + h - loadLanes<V8d>(leave + x));
  }
  for (; x < n; ++x) {
    const auto s = static_cast<std::int64_t>(sum[x]);
    const auto outer = static_cast<std::int64_t>(lo[x]) + static_cast<std::int64_t>(hi[x]);
    out[x] = static_cast<double>((s * 65536 + a * outer + gi / 2) / gi);
    sum[x] += hi[x] - leave[x];
  }
}

using V8u8 = std::uint8_t __attribute__((vector_size(8)));
using V8u = std::uint32_t __attribute__((vector_size(32)));

// Transposes 8 x 8 lanes in place (m[i][j] becomes m[j][i]): the 4 x 4 blocks trade places,
// then the 2 x 2 blocks within them, then single lanes.
template <typename V>
[[gnu::always_inline]] inline void transpose8(V (&m)[8]) {
  V t[8];
  for (int i = 0; i < 4; ++i) {
    t[i] = __builtin_shufflevector(m[i], m[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    t[i + 4] = __builtin_shufflevector(m[i], m[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
  for (int i : {0, 1, 4, 5}) {
    m[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    m[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (int i = 0; i < 8; ++i) m[i] = t[i];
}

// kLanes rows of bytes into a lane line (sample x holds src[0][x] .. src[7][x]), each byte
// as its 16-bit value v * 257.
KESTRUNE_MASK_KERNEL void bandToLanes(const std::uint8_t* const* src, int width, double* samples) {
  int x = 0;
  for (; x + kLanes <= width; x += kLanes) {
    V8d m[kLanes];
    for (int l = 0; l < kLanes; ++l) m[l] = __builtin_convertvector(loadLanes<V8u8>(src[l] + x), V8d) * 257.0;
    transpose8(m);
    for (int c = 0; c < kLanes; ++c) storeLanes(samples + static_cast<std::size_t>(x + c) * kLanes, m[c]);
  }
  for (; x < width; ++x)
    for (int l = 0; l < kLanes; ++l) samples[static_cast<std::size_t>(x) * kLanes + l] = src[l][x] * 257.0;
}

// The other way: lane l of a lane line into row l of `rows` (width samples each).
KESTRUNE_MASK_KERNEL void lanesToBand(const double* samples, int width, double* rows) {
  int x = 0;
  for (; x + kLanes <= width; x += kLanes) {
    V8d m[kLanes];
    for (int c = 0; c < kLanes; ++c) m[c] = loadLanes<V8d>(samples + static_cast<std::size_t>(x + c) * kLanes);
    transpose8(m);
    for (int l = 0; l < kLanes; ++l) storeLanes(rows + static_cast<std::size_t>(l) * width + x, m[l]);
  }
  for (; x < width; ++x)
    for (int l = 0; l < kLanes; ++l) rows[static_cast<std::size_t>(l) * width + x] = samples[static_cast<std::size_t>(x) * kLanes + l];
}

// 16-bit values (held as doubles) to bytes, (w + 128) / 257 computed as (w + 128) * 65281 >>
// 24: 65281 / 2^24 exceeds 1/257 by too little to move the quotient of any value below 65664.
KESTRUNE_MASK_KERNEL void wideToBytes(const double* wide, std::uint8_t* bytes, int n) {
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    const V8u w = __builtin_convertvector(__builtin_convertvector(loadLanes<V8d>(wide + x), V8i), V8u);
    storeLanes(bytes + x, __builtin_convertvector(((w + 128u) * 65281u) >> 24, V8u8));
  }
  for (; x < n; ++x) bytes[x] = static_cast<std::uint8_t>(((static_cast<std::uint32_t>(wide[x]) + 128u) * 65281u) >> 24);
}

// The 16-bit extended box pass down the columns of a plane whose rows come in one at a
// time, top to bottom; each output row goes on (into the next pass's rows, or to the sink)
// as soon as the rows below it that it reads have come. It keeps the last 2r + 3 rows, the
// oldest of which no later output row reads, and the window sum of every column.
class ColumnBox16 {
 public:
  ColumnBox16(int width, int height, int r, std::int64_t a, ColumnBox16* next,
              std::function<void(const double*)> sink = {})
      : width_(width), height_(height), r_(r), cap_(2 * r + 3), a_(a), next_(next),
        ring_(static_cast<std::size_t>(std::min(cap_, height)) * width), out_(next ? 0 : width), sum_(width),
        sink_(std::move(sink)) {}

  // Where the next row goes; commit() takes it in.
  double* slot() { return ring_.data() + static_cast<std::size_t>(received_ % cap_) * width_; }
  void commit() {
    ++received_;
    // Output row j reads down to row j + r + 1 (clamped).
    while (emitted_ < height_ && std::min(emitted_ + r_ + 1, height_ - 1) < received_) emitRow(emitted_++);
  }

 private:
  const double* row(long i) const {
    return ring_.data() + static_cast<std::size_t>(clampIndex(i, height_) % cap_) * width_;
  }

  void emitRow(int j) {
    if (j == 0) {
      std::fill(sum_.begin(), sum_.end(), 0.0);
      for (int i = -r_; i <= r_; ++i) {
        const double* in = row(i);
        for (int x = 0; x < width_; ++x) sum_[x] += in[x];
      }
    }
    double* dst = next_ ? next_->slot() : out_.data();
    boxRow16(sum_.data(), row(long(j) - r_ - 1), row(long(j) + r_ + 1), row(long(j) - r_), dst, width_, r_, a_);
    if (next_) {
      next_->commit();
    } else {
      sink_(dst);
    }
  }

  int width_, height_, r_, cap_;
  std::int64_t a_;
  ColumnBox16* next_;
  std::vector<double> ring_, out_, sum_;
  int received_ = 0, emitted_ = 0;
  std::function<void(const double*)> sink_;
};

// The three-box Gaussian of a plane in 16-bit fixed point, each result byte (wide + 128) / 257.
// The rows go through their three passes a band of kLanes rows at a time, and each finished
// row straight on into the three column passes, which hold only the rows they still read.
AlphaPlane gaussianBytes(const AlphaPlane& plane, int width, int height, double variance) {
  const ExtendedBox e = extendedBoxFor(variance / 3);
  const std::int64_t a = std::llround(e.alpha * 65536);
  const int r = e.radius;
  auto out = hugePageVector<std::uint8_t>(plane.size());
  int y = 0;
  ColumnBox16 third(width, height, r, a, nullptr,
                    [&](const double* row) { wideToBytes(row, out.data() + at(0, y++, width), width); });
  ColumnBox16 second(width, height, r, a, &third);
  ColumnBox16 first(width, height, r, a, &second);
  LaneLine<double> rows(width, r);
  std::vector<double> band(static_cast<std::size_t>(kLanes) * width);
  for (int y0 = 0; y0 < height; y0 += kLanes) {
    const std::uint8_t* src[kLanes];
    for (int l = 0; l < kLanes; ++l) src[l] = plane.data() + at(0, std::min(y0 + l, height - 1), width);
    bandToLanes(src, width, rows.sample(0));
    rows.pad();
    for (int k = 0; k < 3; ++k) {
      boxLine16(rows.line.data(), rows.next.data(), width, r, a);
      rows.advance();
    }
    lanesToBand(rows.sample(0), width, band.data());
    for (int l = 0; l < std::min(kLanes, height - y0); ++l) {
      const double* row = band.data() + static_cast<std::size_t>(l) * width;
      std::copy(row, row + width, first.slot());
      first.commit();
    }
  }
  return out;
}

// Three extended box passes along rows, then three along columns, on a float field.
void gaussianFloatInPlace(std::vector<float>& field, int width, int height, double variance) {
  if (!(variance > 0) || width < 1 || height < 1) return;
  const ExtendedBox e = extendedBoxFor(variance / 3);
  threeBoxesPerAxis<float, float, float>(
      field.data(), width, height, e.radius,
      [alpha = e.alpha](const float* in, float* o, int n, int r) { boxLineFloat(in, o, n, r, alpha); },
      [](float v) { return v; },
      [&](const float* s, int x, int y, int count) { std::copy(s, s + count, field.data() + at(x, y, width)); });
}

}  // namespace mask_kernels

#undef KESTRUNE_MASK_KERNEL

AlphaPlane MaskRefineService::apply(AlphaPlane plane, int width, int height, double feather,
                                   const MaskRefineOptions& options) {
  mask_kernels::requireSize(plane.size(), width, height, "mask refinement");
  if (std::isfinite(options.threshold) && options.threshold != 50) plane = applyThreshold(plane, options.threshold);
  if (options.contractExpand != 0) {
    const int radius = options.contractExpand == INT_MIN ? INT_MAX : std::abs(options.contractExpand);
    plane = expandContractMask(plane, width, height, radius, options.contractExpand > 0);
  }
  if (options.smooth > 0) plane = smoothMaskEdges(plane, width, height, options.smooth);
  if (feather > 0) plane = gaussianBlurMask(plane, width, height, feather * (1 + feather) / 3);
  return plane;
}

AlphaPlane MaskRefineService::applyThreshold(const AlphaPlane& plane, double threshold) {
  const double c = std::clamp(threshold * 2.55, 0.0, 255.0);
  const double lo = std::clamp(c - 32, 0.0, 255.0);
  const double hi = std::clamp(c + 32, 0.0, 255.0);
  const double span = std::clamp(hi - lo, 1.0, 255.0);
  std::uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    if (v <= lo) {
      table[v] = 0;
    } else if (v >= hi) {
      table[v] = 255;
    } else {
      const double x = (v - lo) / span;
      table[v] = static_cast<std::uint8_t>(std::lround(x * x * (3 - 2 * x) * 255));
    }
  }
  auto out = hugePageVector<std::uint8_t>(plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) out[i] = table[plane[i]];
  return out;
}

AlphaPlane expandContractMask(const AlphaPlane& plane, int width, int height, int radius, bool expand) {
  mask_kernels::requireSize(plane.size(), width, height, "contract/expand");
  if (radius < 1 || width < 1 || height < 1) return plane;
  if (radius <= 3) {
    AlphaPlane out = hugePageCopy(plane);
    mask_kernels::squarePass(out.data(), width, height, radius, expand);
    return out;
  }
  // Round growth from the distance field of the plane padded by replicated edges. Padding
  // changes no distance of a pixel of the plane (the nearest site of a replica is the pixel
  // it repeats, which is nearer), only the far value of a plane without sites, so the field
  // is taken on the plane itself with the padded plane's far value.
  const double ew = estimateEdgeWidth(plane, width, height);
  const double pad = static_cast<double>(radius) + std::ceil(ew) + 2;
  const std::vector<float> field =
      mask_kernels::signedField(plane, width, height, mask_kernels::farValue(width + 2 * pad, height + 2 * pad));
  const double shift = expand ? radius : -static_cast<double>(radius);
  auto out = hugePageVector<std::uint8_t>(plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const double f = std::clamp((field[i] + shift - 0.5) / ew + 0.5, 0.0, 1.0);
    const auto g = static_cast<std::uint8_t>(std::lround(f * 255));
    out[i] = expand ? std::max(plane[i], g) : std::min(plane[i], g);
  }
  return out;
}

AlphaPlane smoothMaskEdges(const AlphaPlane& plane, int width, int height, double smooth) {
  mask_kernels::requireSize(plane.size(), width, height, "smooth edges");
  const double s = std::clamp(smooth, 0.0, 100.0);
  if (!(s > 0) || width <= 0 || height <= 0 || !mask_kernels::hasContour(plane, width, height)) return plane;
  const double ew = estimateEdgeWidth(plane, width, height);
  const double sigma = s / 4;
  const int b = static_cast<int>(std::ceil(3.5 * sigma));
  const int c = static_cast<int>(std::ceil(ew));
  const int pad = b + c + 2;
  const mask_kernels::Padded padded = mask_kernels::padReplicate(plane, width, height, pad);
  const int pw = padded.width;
  const int ph = padded.height;
  std::vector<float> field = mask_kernels::signedField(padded.plane, pw, ph, mask_kernels::farValue(pw, ph));
  const float limit = static_cast<float>(b + c + 3);
  for (float& v : field) v = std::clamp(v, -limit, limit);
  mask_kernels::gaussianFloatInPlace(field, pw, ph, sigma * sigma);
  const int reach = static_cast<int>(std::ceil(2 * sigma + ew));
  AlphaPlane lowest = hugePageCopy(padded.plane);
  mask_kernels::squarePass(lowest.data(), pw, ph, reach, false);
  AlphaPlane highest = hugePageCopy(padded.plane);
  mask_kernels::squarePass(highest.data(), pw, ph, reach, true);
  auto out = hugePageVector<std::uint8_t>(plane.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const std::size_t p = static_cast<std::size_t>(y + pad) * pw + (x + pad);
      const double v = plane[i];
      const double w = std::min<int>(highest[p], 255 - lowest[p]);
      const double a = std::clamp((w - 200) / 40, 0.0, 1.0);
      if (a == 0) {
        out[i] = plane[i];
        continue;
      }
      const double edge = std::clamp((field[p] - 0.5) / ew + 0.5, 0.0, 1.0);
      out[i] = mask_kernels::roundToByte(v + (edge * 255 - v) * a);
    }
  }
  return out;
}

AlphaPlane gaussianBlurMask(const AlphaPlane& plane, int width, int height, double variance) {
  mask_kernels::requireSize(plane.size(), width, height, "feather");
  if (!(variance > 0) || width < 1 || height < 1) return plane;
  return mask_kernels::gaussianBytes(plane, width, height, variance);
}

ExtendedBox extendedBoxFor(double variance) {
  if (!(variance > 0)) return {};
  double r = std::floor((std::sqrt(12 * variance + 1) - 1) / 2);
  if (!(r <= mask_kernels::kMaxBoxRadius)) {
    throw std::invalid_argument("extended box: a variance of " + std::to_string(variance) +
                                " needs a radius above " + std::to_string(mask_kernels::kMaxBoxRadius));
  }
  r = std::max(0.0, r);
  while ((r + 1) * (r + 2) / 3 <= variance) ++r;
  while (r > 0 && r * (r + 1) / 3 > variance) --r;
  const double c = 2 * ((r + 1) * (r + 1) - variance);
  const double alpha = c > 0 ? std::clamp((2 * r + 1) * (variance - r * (r + 1) / 3) / c, 0.0, 1.0) : 1.0;
  return {alpha, static_cast<int>(r)};
}

std::vector<float> signedInsideField(const AlphaPlane& plane, int width, int height) {
  mask_kernels::requireSize(plane.size(), width, height, "signed field");
  return mask_kernels::signedField(plane, width, height, mask_kernels::farValue(width, height));
}

void squaredDistanceTransformInPlace(std::vector<double>& field, int width, int height) {
  mask_kernels::requireSize(field.size(), width, height, "distance transform");
  if (width < 1 || height < 1) return;
  // Columns, a strip at a time copied out into contiguous lines.
  {
    mask_kernels::EnvelopeScratch s(height);
    const int sw = std::min(mask_kernels::kStrip / 16, width);
    std::vector<double> lines(static_cast<std::size_t>(height) * sw), result(height);
    for (int x0 = 0; x0 < width; x0 += sw) {
      const int n = std::min(sw, width - x0);
      for (int y = 0; y < height; ++y) {
        const double* src = field.data() + static_cast<std::size_t>(y) * width + x0;
        for (int x = 0; x < n; ++x) lines[static_cast<std::size_t>(x) * height + y] = src[x];
      }
      for (int x = 0; x < n; ++x) {
        mask_kernels::distance1d(lines.data() + static_cast<std::size_t>(x) * height, height, result.data(), s);
        for (int y = 0; y < height; ++y) field[static_cast<std::size_t>(y) * width + x0 + x] = result[y];
      }
    }
  }
  mask_kernels::rowTransform(field.data(), width, height);
}

double estimateEdgeWidth(const AlphaPlane& plane, int width, int height) {
  mask_kernels::requireSize(plane.size(), width, height, "edge width");
  double sum = 0;
  std::size_t count = 0;
  for (int y = 1; y + 1 < height; ++y) {
    const std::uint8_t* row = plane.data() + static_cast<std::size_t>(y) * width;
    for (int x = 1; x + 1 < width; ++x) {
      const int v = row[x];
      if (v <= 12 || v >= 243) continue;
      const double gx = (row[x + 1] - row[x - 1]) / 2.0;
      const double gy = (row[x + width] - row[x - width]) / 2.0;
      const double g = std::sqrt(gx * gx + gy * gy);
      if (g >= 1) {
        ++count;
        sum += g;
      }
    }
  }
  if (count == 0) return 1;
  return std::clamp(255 / (sum / static_cast<double>(count)), 1.0, 32.0);
}

}  // namespace kestrune
