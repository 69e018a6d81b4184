#include "toolkit/shaders/mockup_displace_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/texel_bilinear.h"

namespace toolkit {

namespace {

// Shifts beyond this many pixels read the clamped edge anyway; holding them keeps the texel
// arithmetic in range.
constexpr double kFarthestShift = 1e7;

// Where a texel-space coordinate falls, as texel::locateAbsolute finds it but in double
// precision: the lower texel and the 8-bit weight of the next one.
inline texel::Axis locate(double c) {
  if (!(c > -1e7)) c = -1e7;  // also not-a-number
  if (c > 1e7) c = 1e7;
  // floor(c) for |c| <= 1e7, without the library call.
  const double t = static_cast<double>(static_cast<int>(c));
  const double f = t > c ? t - 1 : t;
  int k = static_cast<int>(f);
  int w = static_cast<int>((c - f) * 256.0 + 0.5);
  if (w >= 256) {
    ++k;
    w = 0;
  }
  return {k, w};
}

// The values of one draw, read once per row. Sizes are those of the sampled images, so no read
// leaves their bytes; the size floats are for the program's GLSL form.
struct Displace {
  texel::Source src;
  texel::Source map;
  double left = 0, top = 0, width = 0, height = 0;
  double strength = 0;
  double mapPerPixel = 0;  // map columns per source pixel
  bool active = false;

  static Displace of(const FragmentInputs& in) {
    Displace d;
    const Image& source = in.sampler(0).image();
    const Image& map = in.sampler(1).image();
    if (source.premultipliedData()) d.src = texel::Source::of(source);
    if (map.premultipliedData()) d.map = texel::Source::of(map);
    d.left = in.uniform(2);
    d.top = in.uniform(3);
    d.width = in.uniform(4);
    d.height = in.uniform(5);
    d.strength = std::isfinite(in.uniform(8)) ? in.uniform(8) : 0.0;
    d.mapPerPixel = d.map.w / d.width;
    d.active = d.src.px && d.map.px && d.width > 0 && d.height > 0 && std::isfinite(d.left) &&
               std::isfinite(d.top) && std::isfinite(d.width) && std::isfinite(d.height);
    return d;
  }

  bool insideRows(double y) const { return active && y >= top && y < top + height; }
  bool insideColumns(double x) const { return x >= left && x < left + width; }
  texel::Axis mapRow(double y) const {
    return locate((y - top) / height * map.h - 0.5);
  }

  // The source read bilinearly at (sx, sy), edges clamped, into `out` (premultiplied RGBA8).
  void sampleSource(double sx, double sy, std::uint8_t* out) const {
    const texel::Axis ax = locate(sx - 0.5), ay = locate(sy - 0.5);
    if (ax.i0 >= 0 && ay.i0 >= 0 && ax.i0 < src.w - 1 && ay.i0 < src.h - 1) {
      // All four texels inside: read in place, the columns mixed first in 16 bits (at most
      // 256 x 255), then the rows in 32: the integer sums texel::accumulate gives.
      const std::uint8_t* a = src.px + (static_cast<std::size_t>(ay.i0) * src.w + ax.i0) * 4;
      const std::uint8_t* c = a + static_cast<std::size_t>(src.w) * 4;
      const __m128i zero = _mm_setzero_si128();
      const __m128i upper = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
      const __m128i lower = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), zero);
      const auto wy1 = static_cast<short>(ay.w), wy0 = static_cast<short>(256 - ay.w);
      const auto wx1 = static_cast<short>(ax.w), wx0 = static_cast<short>(256 - ax.w);
      const __m128i columns = _mm_add_epi16(_mm_mullo_epi16(upper, _mm_set1_epi16(wy0)),
                                            _mm_mullo_epi16(lower, _mm_set1_epi16(wy1)));
      const __m128i weights = _mm_set_epi16(wx1, wx1, wx1, wx1, wx0, wx0, wx0, wx0);
      const __m128i low = _mm_mullo_epi16(columns, weights), high = _mm_mulhi_epu16(columns, weights);
      const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high));
      const __m128i levels = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
      const auto px = static_cast<std::uint32_t>(
          _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(levels, zero), zero)));
      std::memcpy(out, &px, 4);
    } else {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      texel::accumulate(src, ax, ay, sum);
      for (int ch = 0; ch < 4; ++ch) out[ch] = static_cast<std::uint8_t>((sum[ch] + 32768) >> 16);
    }
    out[0] = std::min(out[0], out[3]);
    out[1] = std::min(out[1], out[3]);
    out[2] = std::min(out[2], out[3]);
  }

  // The pixel at (x, y) moved by the map's red, green and alpha there (bilinear sums, each
  // level times 65536).
  void shiftedSample(double x, double y, std::uint32_t red, std::uint32_t green, std::uint32_t alpha,
                     std::uint8_t* out) const {
    // On premultiplied levels R = r8 A / 255 the shift (r8 - 128) / 127.5 * strength * A / 255
    // is (R - 128 A / 255) / 127.5 * strength.
    const double r = red / 65536.0, g = green / 65536.0, a = alpha / 65536.0;
    const double neutral = 128.0 / 255.0 * a;
    const double sx = x + std::clamp((r - neutral) / 127.5 * strength, -kFarthestShift, kFarthestShift);
    const double sy = y + std::clamp((g - neutral) / 127.5 * strength, -kFarthestShift, kFarthestShift);
    sampleSource(sx, sy, out);
  }

  // The output pixel at fragment (x, y) into `out` (premultiplied RGBA8); `mapY` is mapRow(y)
  // for a fragment inside the rect.
  void shadeAt(double x, double y, bool inside, texel::Axis mapY, std::uint8_t* out) const {
    if (!src.px) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    if (!inside) return sampleSource(x, y, out);
    std::uint32_t sum[4] = {0, 0, 0, 0};
    texel::accumulate(map, locate((x - left) * mapPerPixel - 0.5), mapY, sum);
    shiftedSample(x, y, sum[0], sum[1], sum[3], out);
  }

  void shade(double x, double y, std::uint8_t* out) const {
    const bool inside = insideRows(y) && insideColumns(x);
    shadeAt(x, y, inside, inside ? mapRow(y) : texel::Axis{}, out);
  }

  // A level row of `count` fragments from x0, `step` apart, at y inside the rect's rows: the
  // map's two rows are blended once for the columns the row reads, so that each fragment mixes
  // two blended columns (the same integer sums as four texels).
  void shadeLevelRowInside(double x0, double step, int count, double y, std::uint8_t* out) const {
    const texel::Axis mapY = mapRow(y);
    auto mapColumn = [&](double x) { return locate((x - left) * mapPerPixel - 0.5); };
    // The row's map columns: its positions move steadily, so its ends bound them.
    const int firstColumn = std::clamp(std::min(mapColumn(x0).i0, mapColumn(x0 + (count - 1) * step).i0), 0, map.w - 1);
    const int lastColumn =
        std::clamp(std::max(mapColumn(x0).i0, mapColumn(x0 + (count - 1) * step).i0) + 1, 0, map.w - 1);
    thread_local std::vector<std::uint32_t> blended;  // red, green, alpha per column, times 256
    blended.resize(static_cast<std::size_t>(lastColumn - firstColumn + 1) * 3);
    {
      const std::uint8_t* upper = map.texel(0, mapY.i0);
      const std::uint8_t* lower = map.texel(0, mapY.i0 + 1);
      const std::uint32_t wy1 = static_cast<std::uint32_t>(mapY.w), wy0 = 256 - wy1;
      for (int c = firstColumn; c <= lastColumn; ++c) {
        std::uint32_t* b = &blended[static_cast<std::size_t>(c - firstColumn) * 3];
        const std::uint8_t* u = upper + 4 * c;
        const std::uint8_t* l = lower + 4 * c;
        b[0] = wy0 * u[0] + wy1 * l[0];
        b[1] = wy0 * u[1] + wy1 * l[1];
        b[2] = wy0 * u[3] + wy1 * l[3];
      }
    }
    // In chunks: the map sums of every fragment, then the shifts two at a time (the same double
    // operations per fragment as shiftedSample), then the source reads. A fragment outside the
    // rect's columns has sums of 0 and so no shift.
    constexpr int kChunk = 64;
    alignas(16) double xs[kChunk], reds[kChunk], greens[kChunk], alphas[kChunk], sx[kChunk], sy[kChunk];
    const __m128d level = _mm_set1_pd(128.0 / 255.0), range = _mm_set1_pd(127.5), scale = _mm_set1_pd(strength);
    const __m128d lowest = _mm_set1_pd(-kFarthestShift), highest = _mm_set1_pd(kFarthestShift);
    const __m128d row = _mm_set1_pd(y);
    for (int first = 0; first < count; first += kChunk) {
      const int n = std::min(kChunk, count - first);
      for (int k = 0; k < n; ++k) {
        const double x = x0 + (first + k) * step;
        xs[k] = x;
        if (!insideColumns(x)) {
          reds[k] = greens[k] = alphas[k] = 0;
          continue;
        }
        const texel::Axis ax = mapColumn(x);
        const int c0 = std::clamp(ax.i0, firstColumn, lastColumn), c1 = std::clamp(ax.i0 + 1, firstColumn, lastColumn);
        const std::uint32_t* b0 = &blended[static_cast<std::size_t>(c0 - firstColumn) * 3];
        const std::uint32_t* b1 = &blended[static_cast<std::size_t>(c1 - firstColumn) * 3];
        const std::uint32_t wx1 = static_cast<std::uint32_t>(ax.w), wx0 = 256 - wx1;
        reds[k] = (wx0 * b0[0] + wx1 * b1[0]) / 65536.0;
        greens[k] = (wx0 * b0[1] + wx1 * b1[1]) / 65536.0;
        alphas[k] = (wx0 * b0[2] + wx1 * b1[2]) / 65536.0;
      }
      if (n % 2) xs[n] = reds[n] = greens[n] = alphas[n] = 0;
      for (int k = 0; k < n; k += 2) {
        const __m128d neutral = _mm_mul_pd(level, _mm_load_pd(alphas + k));
        auto shift = [&](const double* channel) {
          const __m128d v = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(_mm_load_pd(channel + k), neutral), range), scale);
          return _mm_min_pd(_mm_max_pd(v, lowest), highest);
        };
        _mm_store_pd(sx + k, _mm_add_pd(_mm_load_pd(xs + k), shift(reds)));
        _mm_store_pd(sy + k, _mm_add_pd(row, shift(greens)));
      }
      for (int k = 0; k < n; ++k) sampleSource(sx[k], sy[k], out + 4 * (first + k));
    }
  }
};

glsl::vec4 displaceKernel(const FragmentInputs& in, glsl::vec2 fragCoord) {
  std::uint8_t px[4];
  Displace::of(in).shade(fragCoord.x, fragCoord.y, px);
  return {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
}

void displaceRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const Displace d = Displace::of(in);
  if (row.stepY != 0) {
    for (int i = 0; i < row.count; ++i) d.shade(row.startX + i * row.stepX, row.startY + i * row.stepY, out + 4 * i);
    return;
  }
  // A level row: the map's row weights are the same for every fragment of it.
  const double y = row.startY;
  if (d.src.px && d.insideRows(y) && row.count > 0) return d.shadeLevelRowInside(row.startX, row.stepX, row.count, y, out);
  for (int i = 0; i < row.count; ++i) d.shadeAt(row.startX + i * row.stepX, y, false, texel::Axis{}, out + 4 * i);
}

}  // namespace

void registerMockupDisplaceKernel() {
  static const bool registered =
      registerFragmentKernel({"shaders/mockup_displace.frag", 9, 2, &displaceKernel, &displaceRow});
  (void)registered;
}

}  // namespace toolkit
