#include "toolkit/shaders/mockup_displace_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
  const double f = std::floor(c);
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

  // The output pixel at fragment (x, y) into `out` (premultiplied RGBA8); `mapY` is mapRow(y)
  // for a fragment inside the rect.
  void shadeAt(double x, double y, bool inside, texel::Axis mapY, std::uint8_t* out) const {
    if (!src.px) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    double sx = x, sy = y;
    if (inside) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      texel::accumulate(map, locate((x - left) * mapPerPixel - 0.5), mapY, sum);
      // On premultiplied levels R = r8 A / 255 the shift (r8 - 128) / 127.5 * strength * A / 255
      // is (R - 128 A / 255) / 127.5 * strength.
      const double r = sum[0] / 65536.0, g = sum[1] / 65536.0, a = sum[3] / 65536.0;
      const double neutral = 128.0 / 255.0 * a;
      sx += std::clamp((r - neutral) / 127.5 * strength, -kFarthestShift, kFarthestShift);
      sy += std::clamp((g - neutral) / 127.5 * strength, -kFarthestShift, kFarthestShift);
    }
    std::uint32_t sum[4] = {0, 0, 0, 0};
    texel::accumulate(src, locate(sx - 0.5), locate(sy - 0.5), sum);
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + 32768) >> 16);
    out[0] = std::min(out[0], out[3]);
    out[1] = std::min(out[1], out[3]);
    out[2] = std::min(out[2], out[3]);
  }

  void shade(double x, double y, std::uint8_t* out) const {
    const bool inside = insideRows(y) && insideColumns(x);
    shadeAt(x, y, inside, inside ? mapRow(y) : texel::Axis{}, out);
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
  const bool rows = d.insideRows(y);
  const texel::Axis mapY = rows ? d.mapRow(y) : texel::Axis{};
  for (int i = 0; i < row.count; ++i) {
    const double x = row.startX + i * row.stepX;
    d.shadeAt(x, y, rows && d.insideColumns(x), mapY, out + 4 * i);
  }
}

}  // namespace

void registerMockupDisplaceKernel() {
  static const bool registered =
      registerFragmentKernel({"shaders/mockup_displace.frag", 9, 2, &displaceKernel, &displaceRow});
  (void)registered;
}

}  // namespace toolkit
