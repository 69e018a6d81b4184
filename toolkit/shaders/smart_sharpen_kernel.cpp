/*
 * Sharpens a source by pushing each pixel away from a blurred copy, holding back where the
 * difference is small or where two tone images are dark or bright. The fragment and row entry
 * points both fetch one texel from each of the four images and pass them to sharpen, so the
 * arithmetic exists once. The row entry point walks the image memory directly when
 * straightRowStart accepts the row, and otherwise looks up and clamps every texel.
 */
#include "toolkit/shaders/smart_sharpen_kernel.h"
#include "toolkit/shaders/premultiplied.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

using premultiplied::kInv255;

using glsl::vec2;
using glsl::vec4;
using U = SmartSharpenUniforms;

struct Params {
  float amount, threshold, shadowFade, shadowWidth, lightFade, lightWidth;
};

// Slots 0 and 1, the size, are left out because the arithmetic doesn't use them.
Params paramsOf(const float* f) { return {f[2], f[3], f[4], f[5], f[6], f[7]}; }

// Straight colour 0..1 of a premultiplied texel (black where transparent).
void straight(const std::uint8_t* t, float* c) {
  const float a = t[3];
  for (int ch = 0; ch < 3; ++ch) c[ch] = a > 0 ? std::min(1.0f, static_cast<float>(t[ch]) / a) : 0.0f;
}

// A transparent texel counts as black here, so in the shadow image it brings the full shadow fade.
float luminance(const std::uint8_t* t) {
  float c[3];
  straight(t, c);
  return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// With one channel at 0.6 against a blur of 0.5, the others equal, and a threshold of 0.02, m is
// 0.1 and shrink 0.8; an amount of 1.5 without fades makes k 1.2 and the channel 0.72.
vec4 sharpen(const Params& p, const std::uint8_t* src, const std::uint8_t* removal, const std::uint8_t* shadow,
             const std::uint8_t* light) {
  const float alpha = src[3] * kInv255;
  if (!(alpha > 0)) return vec4(0.0f);
  float s[3], b[3], d[3];
  straight(src, s);
  straight(removal, b);
  float m = 0;
  for (int ch = 0; ch < 3; ++ch) {
    d[ch] = s[ch] - b[ch];
    m = std::max(m, std::abs(d[ch]));
  }
  // Returning the stored colour avoids a round trip through straight colour. With a threshold of 0
  // or more, it also keeps m above zero for the division below.
  if (!(m > p.threshold)) return {src[0] * kInv255, src[1] * kInv255, src[2] * kInv255, alpha};
  // One factor for all three channels keeps their differences in proportion.
  const float shrink = (m - p.threshold) / m;
  float fade = 1;
  if (p.shadowFade > 0 && p.shadowWidth > 0) {
    // A luminance of 0.1 at width 0.4 and fade 0.5 gives 1 - 0.5 x 0.75 = 0.625. The width test
    // above guards the division.
    fade *= 1 - p.shadowFade * glsl::clamp(1 - luminance(shadow) / p.shadowWidth, 0.0f, 1.0f);
  }
  if (p.lightFade > 0 && p.lightWidth > 0) {
    fade *= 1 - p.lightFade * glsl::clamp((luminance(light) - (1 - p.lightWidth)) / p.lightWidth, 0.0f, 1.0f);
  }
  const float k = p.amount * fade * shrink;
  vec4 out;
  // Clamping before multiplying by alpha keeps the premultiplied colour from exceeding alpha.
  out.x = glsl::clamp(s[0] + k * d[0], 0.0f, 1.0f) * alpha;
  out.y = glsl::clamp(s[1] + k * d[1], 0.0f, 1.0f) * alpha;
  out.z = glsl::clamp(s[2] + k * d[2], 0.0f, 1.0f) * alpha;
  out.w = alpha;
  return out;
}

// A null image reads as a clear texel with static storage, so the pointer stays valid after the
// return. Positions outside an image repeat its edge.
const std::uint8_t* texelOf(const Sampler& s, int x, int y) {
  static const std::uint8_t kClear[4] = {0, 0, 0, 0};
  const Image& image = s.image();
  if (image.isNull()) return kClear;
  x = std::clamp(x, 0, image.width() - 1);
  y = std::clamp(y, 0, image.height() - 1);
  return image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
}

}  // namespace

// This order must match fromSlots and the indices in paramsOf.
std::array<double, U::kFloatCount> SmartSharpenUniforms::slotValues() const {
  return {width, height, amount, noiseThreshold, shadowFade, shadowTonalWidth, highlightFade, highlightTonalWidth};
}

SmartSharpenUniforms SmartSharpenUniforms::fromSlots(const float* f) {
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

vec4 smartSharpenFragment(const FragmentInputs& in, vec2 fragCoord) {
  const int x = static_cast<int>(std::floor(fragCoord.x)), y = static_cast<int>(std::floor(fragCoord.y));
  return sharpen(paramsOf(in.floats), texelOf(in.sampler(0), x, y), texelOf(in.sampler(1), x, y),
                 texelOf(in.sampler(2), x, y), texelOf(in.sampler(3), x, y));
}

namespace {

// The first texel of a row of `count` that lies on the texel centres of one row of every image,
// stepping one texel at a time (the draw of a whole image onto its own size); -1 when it does not.
int straightRowStart(const FragmentInputs& in, const FragmentRow& row) {
  if (row.count <= 0 || row.stepX != 1 || row.stepY != 0) return -1;
  const double fx = std::floor(row.startX), fy = std::floor(row.startY);
  if (row.startX - fx != 0.5 || row.startY - fy != 0.5 || fx < 0 || fy < 0) return -1;
  // All four images must cover the row, because rowOf doesn't clamp: a start at 10 with 90 texels
  // needs each to be at least 100 wide.
  for (int s = 0; s < U::kSamplerCount; ++s) {
    const Image& image = in.sampler(s).image();
    if (image.isNull() || fx + row.count > image.width() || fy >= image.height()) return -1;
  }
  return static_cast<int>(fx);
}

// Call this only after straightRowStart has accepted the row; it checks neither for a null image
// nor for the bounds.
const std::uint8_t* rowOf(const Sampler& s, int x, int y) {
  const Image& image = s.image();
  return image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
}

}  // namespace

void smartSharpenRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const Params p = paramsOf(in.floats);
  // Along texel centres every pixel reads the texel under it in each image: straight through the
  // rows, with no clamping a texel.
  if (const int x0 = straightRowStart(in, row); x0 >= 0) {
    const int y = static_cast<int>(std::floor(row.startY));
    const std::uint8_t* src = rowOf(in.sampler(0), x0, y);
    const std::uint8_t* removal = rowOf(in.sampler(1), x0, y);
    const std::uint8_t* shadow = rowOf(in.sampler(2), x0, y);
    const std::uint8_t* light = rowOf(in.sampler(3), x0, y);
    for (int i = 0; i < row.count; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * 4;
      storeFragment(sharpen(p, src + at, removal + at, shadow + at, light + at), out + at);
    }
    return;
  }
  for (int i = 0; i < row.count; ++i) {
    // Each position is worked out from the row's start, so rounding errors don't build up from
    // step to step.
    const vec2 fragCoord(QPointF(row.startX + i * row.stepX, row.startY + i * row.stepY));
    const int x = static_cast<int>(std::floor(fragCoord.x)), y = static_cast<int>(std::floor(fragCoord.y));
    storeFragment(sharpen(p, texelOf(in.sampler(0), x, y), texelOf(in.sampler(1), x, y),
                          texelOf(in.sampler(2), x, y), texelOf(in.sampler(3), x, y)),
                  out + static_cast<std::ptrdiff_t>(i) * 4);
  }
}

void registerSmartSharpenKernel() {
  static const bool registered =
      registerFragmentKernel({U::kAsset, U::kFloatCount, U::kSamplerCount, &smartSharpenFragment, &smartSharpenRow});
  (void)registered;
}

}  // namespace toolkit
