#include "toolkit/shaders/blur_directional_kernel.h"

#include <algorithm>
#include <cmath>

#include "toolkit/shaders/texel_bilinear.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::kInv255;

using glsl::vec2;
using glsl::vec4;

using U = DirectionalBlurUniforms;

using texel::accumulate;
using texel::Axis;
using texel::locate;
using texel::locateAbsolute;
using texel::Source;

// The texel-space position of the point at offset o from the fragment, as integer parts and
// remainders per axis.
void tapAxes(const U& u, vec2 fragCoord, float o, Axis& ax, Axis& ay) {
  const int mode = static_cast<int>(std::lround(u.mode));
  if (mode == U::translate) {
    const float px = fragCoord.x - 0.5f, py = fragCoord.y - 0.5f;
    const float bx = std::floor(px), by = std::floor(py);
    ax = locate(static_cast<int>(bx), (px - bx) + o * static_cast<float>(u.directionX));
    ay = locate(static_cast<int>(by), (py - by) + o * static_cast<float>(u.directionY));
    return;
  }
  const float cx = static_cast<float>(u.centerX), cy = static_cast<float>(u.centerY);
  const float dx = fragCoord.x - cx, dy = fragCoord.y - cy;
  float qx, qy;
  if (mode == U::spin) {
    const float c = std::cos(o), s = std::sin(o);
    qx = cx + c * dx - s * dy;
    qy = cy + s * dx + c * dy;
  } else {
    const float k = std::exp(o);
    qx = cx + dx * k;
    qy = cy + dy * k;
  }
  ax = locateAbsolute(qx - 0.5f);
  ay = locateAbsolute(qy - 0.5f);
}

// The jittered offset's fraction n in [0, 1) at a fragment.
float noiseAt(const Sampler& noise, vec2 fragCoord) {
  const Image& image = noise.image();
  if (image.isNull()) return 0.5f;
  const int w = image.width(), h = image.height();
  const int x = static_cast<int>(std::floor(fragCoord.x)), y = static_cast<int>(std::floor(fragCoord.y));
  const int nx = ((x % w) + w) % w, ny = ((y % h) + h) % h;
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(ny) * w + nx) * 4;
  return (static_cast<float>(p[0]) * 256.0f + static_cast<float>(p[1]) + 0.5f) / 65536.0f;
}

void shadeOne(const FragmentInputs& in, const U& u, vec2 fragCoord, std::uint8_t* px) {
  const Image& image = in.sampler(U::kSourceSampler).image();
  if (image.isNull()) {
    px[0] = px[1] = px[2] = px[3] = 0;
    return;
  }
  const Source source{image.premultipliedData(), image.width(), image.height()};
  std::uint32_t sum[4] = {0, 0, 0, 0};
  Axis ax, ay;
  const float a = static_cast<float>(u.tapA), b = static_cast<float>(u.tapB);
  if (u.jitter > 0.5) {
    const float n = noiseAt(in.sampler(U::kNoiseSampler), fragCoord);
    tapAxes(u, fragCoord, a + (b - a) * n, ax, ay);
    accumulate(source, ax, ay, sum);
    for (int ch = 0; ch < 4; ++ch) px[ch] = static_cast<std::uint8_t>((sum[ch] + 32768u) >> 16);
    return;
  }
  tapAxes(u, fragCoord, a, ax, ay);
  accumulate(source, ax, ay, sum);
  tapAxes(u, fragCoord, b, ax, ay);
  accumulate(source, ax, ay, sum);
  for (int ch = 0; ch < 4; ++ch) px[ch] = static_cast<std::uint8_t>((sum[ch] + 65536u) >> 17);
}

bool integral(double v) { return v == std::floor(v) && std::abs(v) < 8.0e6; }

// The mean of two taps that each weigh two bytes by (256 - w, w), over n bytes: (hA + hB + 256)
// >> 9 with hA = (256 - wA) p0 + wA p1 at most 65280, so in 16 bits as the floor of their
// half (an average rounded up, less the dropped odd bit) plus 128, shifted by 8. Whole-texel
// taps (both weights 0) are the byte average rounded up.
[[gnu::always_inline]] inline void twoTapMeans(const std::uint8_t* pa0, const std::uint8_t* pa1,
                                               const std::uint8_t* pb0, const std::uint8_t* pb1, std::uint8_t* o,
                                               int n, int wA, int wB) {
  if (wA == 0 && wB == 0) {
    for (int k = 0; k < n; ++k) o[k] = static_cast<std::uint8_t>((pa0[k] + pb0[k] + 1) >> 1);
    return;
  }
  const std::uint16_t a1 = static_cast<std::uint16_t>(wA), a0 = static_cast<std::uint16_t>(256 - wA);
  const std::uint16_t b1 = static_cast<std::uint16_t>(wB), b0 = static_cast<std::uint16_t>(256 - wB);
  for (int k = 0; k < n; ++k) {
    const std::uint16_t hA = static_cast<std::uint16_t>(a0 * pa0[k] + a1 * pa1[k]);
    const std::uint16_t hB = static_cast<std::uint16_t>(b0 * pb0[k] + b1 * pb1[k]);
    const std::uint16_t half = static_cast<std::uint16_t>(((hA + hB + 1) >> 1) - ((hA ^ hB) & 1));
    o[k] = static_cast<std::uint8_t>((half + 128u) >> 8);
  }
}

// The columns of a translate row whose texels lie inside the image: n bytes, four per pixel.
// Plain loops the compiler turns into vector code, cloned for AVX2 where the processor has it.
__attribute__((target_clones("avx2", "default"))) void interior(const std::uint8_t* a0, const std::uint8_t* a1,
                                                                 const std::uint8_t* b0, const std::uint8_t* b1,
                                                                 std::uint8_t* o, int n, int wxA, int wxB, int wyA,
                                                                 int wyB) {
  if (wyA == 0 && wyB == 0) {
    // Along rows: (256 hA + 256 hB + 65536) >> 17 == (hA + hB + 256) >> 9.
    twoTapMeans(a0, a0 + 4, b0, b0 + 4, o, n, wxA, wxB);
    return;
  }
  if (wxA == 0 && wxB == 0) {
    twoTapMeans(a0, a1, b0, b1, o, n, wyA, wyB);
    return;
  }
  const std::uint32_t xa1 = static_cast<std::uint32_t>(wxA), xa0 = 256 - xa1;
  const std::uint32_t xb1 = static_cast<std::uint32_t>(wxB), xb0 = 256 - xb1;
  const std::uint32_t ya1 = static_cast<std::uint32_t>(wyA), ya0 = 256 - ya1;
  const std::uint32_t yb1 = static_cast<std::uint32_t>(wyB), yb0 = 256 - yb1;
  for (int k = 0; k < n; ++k) {
    const std::uint32_t va = ya0 * (xa0 * a0[k] + xa1 * a0[k + 4]) + ya1 * (xa0 * a1[k] + xa1 * a1[k + 4]);
    const std::uint32_t vb = yb0 * (xb0 * b0[k] + xb1 * b0[k + 4]) + yb1 * (xb0 * b1[k] + xb1 * b1[k + 4]);
    o[k] = static_cast<std::uint8_t>((va + vb + 65536u) >> 17);
  }
}

}  // namespace

void directionalTapMeans(const std::uint8_t* a0, const std::uint8_t* a1, const std::uint8_t* b0, const std::uint8_t* b1,
                         std::uint8_t* out, int n, int wxA, int wxB, int wyA, int wyB) {
  interior(a0, a1, b0, b1, out, n, wxA, wxB, wyA, wyB);
}

void directionalLinePass(const std::uint8_t* in, int count, texel::Axis a, texel::Axis b, std::uint8_t* out) {
  if (count <= 0) return;
  // Pixels whose four texels lie inside the line: i with 0 <= i + k and i + k + 1 < count.
  const int lo = std::clamp(std::max(-a.i0, -b.i0), 0, count);
  const int hi = std::clamp(std::min(count - 1 - a.i0, count - 1 - b.i0), lo, count);
  const Source line{in, count, 1};
  auto edge = [&](int i) {
    std::uint32_t sum[4] = {0, 0, 0, 0};
    accumulate(line, {a.i0 + i, a.w}, {0, 0}, sum);
    accumulate(line, {b.i0 + i, b.w}, {0, 0}, sum);
    for (int ch = 0; ch < 4; ++ch) out[i * 4 + ch] = static_cast<std::uint8_t>((sum[ch] + 65536u) >> 17);
  };
  for (int i = 0; i < lo; ++i) edge(i);
  for (int i = hi; i < count; ++i) edge(i);
  if (hi > lo) {
    interior(in + static_cast<std::ptrdiff_t>(lo + a.i0) * 4, nullptr, in + static_cast<std::ptrdiff_t>(lo + b.i0) * 4,
             nullptr, out + static_cast<std::ptrdiff_t>(lo) * 4, (hi - lo) * 4, a.w, b.w, 0, 0);
  }
}

namespace {

// Untransformed translate rows without jitter: both taps sit at the same texel offset and
// weights for every pixel of the row, so the row is a fixed two-tap filter over source rows.
void translateRow(const U& u, const Source& s, int x0, int y, int count, std::uint8_t* out) {
  const float a = static_cast<float>(u.tapA), b = static_cast<float>(u.tapB);
  const float dx = static_cast<float>(u.directionX), dy = static_cast<float>(u.directionY);
  const Axis axA = locate(x0, a * dx), ayA = locate(y, a * dy);
  const Axis axB = locate(x0, b * dx), ayB = locate(y, b * dy);
  const std::uint8_t* rowA0 = s.texel(0, ayA.i0);
  const std::uint8_t* rowA1 = s.texel(0, ayA.i0 + 1);
  const std::uint8_t* rowB0 = s.texel(0, ayB.i0);
  const std::uint8_t* rowB1 = s.texel(0, ayB.i0 + 1);
  // Columns whose four texels of both taps lie inside the image: i with 0 <= i0 and i0 + 1 < w.
  const int kA = axA.i0 - x0, kB = axB.i0 - x0;
  const int lo = std::clamp(std::max(-kA, -kB) - x0, 0, count);
  const int hi = std::clamp(std::min(s.w - 1 - kA, s.w - 1 - kB) - x0, lo, count);
  auto edge = [&](int i) {
    std::uint32_t sum[4] = {0, 0, 0, 0};
    accumulate(s, {axA.i0 + i, axA.w}, ayA, sum);
    accumulate(s, {axB.i0 + i, axB.w}, ayB, sum);
    for (int ch = 0; ch < 4; ++ch) out[i * 4 + ch] = static_cast<std::uint8_t>((sum[ch] + 65536u) >> 17);
  };
  for (int i = 0; i < lo; ++i) edge(i);
  for (int i = hi; i < count; ++i) edge(i);
  const int n = (hi - lo) * 4;
  if (n <= 0) return;
  const std::uint8_t* a0 = rowA0 + static_cast<std::ptrdiff_t>(x0 + lo + kA) * 4;
  const std::uint8_t* a1 = rowA1 + static_cast<std::ptrdiff_t>(x0 + lo + kA) * 4;
  const std::uint8_t* b0 = rowB0 + static_cast<std::ptrdiff_t>(x0 + lo + kB) * 4;
  const std::uint8_t* b1 = rowB1 + static_cast<std::ptrdiff_t>(x0 + lo + kB) * 4;
  std::uint8_t* o = out + static_cast<std::ptrdiff_t>(lo) * 4;
  interior(a0, a1, b0, b1, o, n, axA.w, axB.w, ayA.w, ayB.w);
}

}  // namespace

std::array<double, U::kFloatCount> DirectionalBlurUniforms::slotValues() const {
  return {sourceWidth, sourceHeight, mode, centerX, centerY, directionX, directionY, tapA, tapB, jitter};
}

DirectionalBlurUniforms DirectionalBlurUniforms::fromSlots(const float* f) {
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
}

vec4 directionalBlurFragment(const FragmentInputs& in, vec2 fragCoord) {
  std::uint8_t px[4];
  shadeOne(in, U::fromSlots(in.floats), fragCoord, px);
  return {px[0] * kInv255, px[1] * kInv255, px[2] * kInv255, px[3] * kInv255};
}

void directionalBlurRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const U u = U::fromSlots(in.floats);
  const Image& image = in.sampler(U::kSourceSampler).image();
  const bool straight = row.stepX == 1 && row.stepY == 0 && integral(row.startX - 0.5) && integral(row.startY - 0.5);
  if (straight && !image.isNull() && std::lround(u.mode) == U::translate && !(u.jitter > 0.5)) {
    translateRow(u, {image.premultipliedData(), image.width(), image.height()},
                 static_cast<int>(row.startX - 0.5), static_cast<int>(row.startY - 0.5), row.count, out);
    return;
  }
  for (int i = 0; i < row.count; ++i) {
    const vec2 fragCoord(QPointF(row.startX + i * row.stepX, row.startY + i * row.stepY));
    shadeOne(in, u, fragCoord, out + static_cast<std::ptrdiff_t>(i) * 4);
  }
}

void registerDirectionalBlurKernel() {
  static const bool registered = registerFragmentKernel(
      {U::kAsset, U::kFloatCount, U::kSamplerCount, &directionalBlurFragment, &directionalBlurRow});
  (void)registered;
}

}  // namespace toolkit
