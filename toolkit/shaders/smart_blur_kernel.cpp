/*
 * Averages the samples in a disc around a pixel that resemble it, or, in the other mode, marks
 * pixels that stand out from a neighbour. The fragment and row entry points both expand the float
 * slots into a Plan, turn the fragment position into an image pixel by way of the band's top row,
 * and let shadePixel choose the mode. Likeness is judged on straight colour, while sums and output
 * stay premultiplied.
 */
#include "toolkit/shaders/smart_blur_kernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/shaders/texel_bilinear.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::kInv255;

using glsl::vec2;
using glsl::vec4;
using texel::Axis;
using texel::Source;
using U = SmartBlurUniforms;

// The sample grid of one draw: offsets from the pixel in grid steps.
struct Plan {
  U u;
  float step = 1;
  bool jitter = false;
  std::vector<std::pair<int, int>> cells;  // (i, j): offset (i, j) x step
};

// The spacing never drops below one texel, so a high quality on a small radius just visits every
// texel of the disc. Radius 10 at quality 4 gives step 2.5 and reach 4, which leaves 49 cells;
// radius 3 at quality 8 gives step 1 and 29 cells.
Plan planFor(const float* floats) {
  Plan p;
  p.u = U::fromSlots(floats);
  const float radius = std::max(0.0f, floats[4]);
  const float q = std::max(1.0f, std::round(floats[6]));
  p.step = std::max(1.0f, radius / q);
  p.jitter = floats[7] > 0.5f;
  const int reach = static_cast<int>(std::floor(radius / p.step));
  const float r2 = radius * radius;
  for (int j = -reach; j <= reach; ++j) {
    for (int i = -reach; i <= reach; ++i) {
      const float dx = static_cast<float>(i) * p.step, dy = static_cast<float>(j) * p.step;
      if (dx * dx + dy * dy <= r2) p.cells.emplace_back(i, j);
    }
  }
  if (p.cells.empty()) p.cells.emplace_back(0, 0);
  return p;
}

// Straight colour and alpha of a sample summed times 65536, in levels.
void straightLevels(const std::uint32_t* sum, float* out) {
  // Colour and alpha carry the same 65536 scale, so it cancels in the ratio and only alpha has to
  // be divided by it.
  const float a = static_cast<float>(sum[3]);
  for (int ch = 0; ch < 3; ++ch) out[ch] = a > 0 ? static_cast<float>(sum[ch]) * 255.0f / a : 0.0f;
  out[3] = a / 65536.0f;
}

// The limit is inclusive, and alpha counts as a fourth channel, so a fainter sample of the same
// colour can be rejected.
bool within(const float* a, const float* b, float threshold) {
  for (int ch = 0; ch < 4; ++ch) {
    if (std::abs(a[ch] - b[ch]) > threshold) return false;
  }
  return true;
}

void straightTexel(const std::uint8_t* t, float* out) {
  const float a = t[3];
  for (int ch = 0; ch < 3; ++ch) out[ch] = a > 0 ? std::min(255.0f, t[ch] * 255.0f / a) : 0.0f;
  out[3] = a;
}

void blurPixel(const Plan& p, const Source& s, const Sampler& noise, int x, int y, std::uint8_t* px) {
  float jx = 0, jy = 0;
  if (p.jitter && !noise.image().isNull()) {
    const Image& n = noise.image();
    const int nx = static_cast<int>(std::floor(static_cast<float>(x) + static_cast<float>(p.u.noiseOriginX)));
    const int ny = static_cast<int>(std::floor(static_cast<float>(y) + static_cast<float>(p.u.noiseOriginY)));
    const int w = n.width(), h = n.height();
    // The double remainder keeps negative positions inside the tile: in a 256-wide tile, -1 % 256
    // is -1, which becomes 255.
    const std::uint8_t* t = n.premultipliedData() + (static_cast<std::size_t>(((ny % h) + h) % h) * w + ((nx % w) + w) % w) * 4;
    // Dividing by 256 maps the byte to -0.5 up to just under 0.5 of a step; byte 128 gives no
    // shift.
    jx = (static_cast<float>(t[0]) / 256.0f - 0.5f) * p.step;
    jy = (static_cast<float>(t[1]) / 256.0f - 0.5f) * p.step;
  }
  float centre[4];
  straightTexel(s.texel(x, y), centre);
  const float threshold = static_cast<float>(p.u.threshold);
  // The totals need 64 bits: one sample reaches 255 x 65536, and 258 of those overflow 32 bits.
  std::uint64_t total[4] = {0, 0, 0, 0};
  std::uint64_t counted = 0;
  // On whole texels the bilinear read is skipped; the shift by 16 below gives plain bytes the same
  // scale as accumulated sums.
  const bool exact = jx == 0 && jy == 0 && p.step == 1;
  for (const auto& [i, j] : p.cells) {
    std::uint32_t sum[4] = {0, 0, 0, 0};
    if (exact) {
      const std::uint8_t* t = s.texel(x + i, y + j);
      for (int ch = 0; ch < 4; ++ch) sum[ch] = static_cast<std::uint32_t>(t[ch]) << 16;
    } else {
      const Axis ax = texel::locate(x, static_cast<float>(i) * p.step + jx);
      const Axis ay = texel::locate(y, static_cast<float>(j) * p.step + jy);
      texel::accumulate(s, ax, ay, sum);
    }
    // On the exact grid this cell is the centre texel itself, so the test is skipped; otherwise it
    // must pass like the others.
    if (!(i == 0 && j == 0 && exact)) {
      float sample[4];
      straightLevels(sum, sample);
      if (!within(sample, centre, threshold)) continue;
    }
    for (int ch = 0; ch < 4; ++ch) total[ch] += sum[ch];
    ++counted;
  }
  if (counted == 0) {
    // A jittered grid may miss the centre texel: then the pixel keeps its own value.
    const std::uint8_t* t = s.texel(x, y);
    for (int ch = 0; ch < 4; ++ch) px[ch] = t[ch];
    return;
  }
  const std::uint64_t div = counted << 16;
  // Adding half the divisor rounds to nearest in integers: samples 10 and 11 average 10.5 and
  // store 11.
  for (int ch = 0; ch < 4; ++ch) px[ch] = static_cast<std::uint8_t>((total[ch] * 2 + div) / (2 * div));
}

void edgePixel(const Plan& p, const Source& s, int x, int y, std::uint8_t* px) {
  const std::uint8_t* c = s.texel(x, y);
  float centre[4];
  straightTexel(c, centre);
  const float threshold = static_cast<float>(p.u.threshold);
  bool edge = false;
  for (int j = -1; j <= 1 && !edge; ++j) {
    for (int i = -1; i <= 1 && !edge; ++i) {
      if (i == 0 && j == 0) continue;
      float n[4];
      straightTexel(s.texel(x + i, y + j), n);
      edge = !within(n, centre, threshold);
    }
  }
  const std::uint8_t a = c[3];
  if (edge) {
    // Premultiplied white has every channel equal to alpha.
    px[0] = px[1] = px[2] = px[3] = a;
  } else if (p.u.edgeMode > 1.5) {
    for (int ch = 0; ch < 4; ++ch) px[ch] = c[ch];
  } else {
    px[0] = px[1] = px[2] = 0;
    px[3] = a;
  }
}

void shadePixel(const Plan& p, const FragmentInputs& in, int x, int y, std::uint8_t* px) {
  const Image& image = in.sampler(U::kSourceSampler).image();
  if (image.isNull()) {
    px[0] = px[1] = px[2] = px[3] = 0;
    return;
  }
  const Source s = Source::of(image);
  if (p.u.edgePass > 0.5) {
    edgePixel(p, s, x, y, px);
  } else {
    blurPixel(p, s, in.sampler(U::kNoiseSampler), x, y, px);
  }
}

// The image pixel of a fragment of the band.
void pixelOf(const U& u, vec2 fragCoord, int& x, int& y) {
  x = static_cast<int>(std::floor(fragCoord.x));
  y = static_cast<int>(std::floor(fragCoord.y + static_cast<float>(u.bandTop)));
}

}  // namespace

// The order here is the slot numbering: fromSlots mirrors it, and planFor indexes slots 4, 6 and 7
// directly, so all three must change together.
std::array<double, U::kFloatCount> SmartBlurUniforms::slotValues() const {
  return {width, height, bandTop, edgePass, radius, threshold, quality, jitter, edgeMode, noiseOriginX, noiseOriginY};
}

SmartBlurUniforms SmartBlurUniforms::fromSlots(const float* f) {
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

vec4 smartBlurFragment(const FragmentInputs& in, vec2 fragCoord) {
  const Plan p = planFor(in.floats);
  int x, y;
  pixelOf(p.u, fragCoord, x, y);
  std::uint8_t px[4];
  shadePixel(p, in, x, y, px);
  return {px[0] * kInv255, px[1] * kInv255, px[2] * kInv255, px[3] * kInv255};
}

void smartBlurRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  // One plan serves the whole row, since the uniforms don't vary along it; the fragment entry
  // point builds its own per call.
  const Plan p = planFor(in.floats);
  for (int i = 0; i < row.count; ++i) {
    const vec2 fragCoord(QPointF(row.startX + i * row.stepX, row.startY + i * row.stepY));
    int x, y;
    pixelOf(p.u, fragCoord, x, y);
    shadePixel(p, in, x, y, out + static_cast<std::ptrdiff_t>(i) * 4);
  }
}

void registerSmartBlurKernel() {
  static const bool registered =
      registerFragmentKernel({U::kAsset, U::kFloatCount, U::kSamplerCount, &smartBlurFragment, &smartBlurRow});
  (void)registered;
}

}  // namespace toolkit
