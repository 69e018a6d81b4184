// The adjustment kernel, "shaders/image_adjustments.frag": draws the source image (sampler 0)
// stretched over the painted rectangle, graded by the uniforms of adjustment_uniforms.h.
//
// Order of the blocks. First the ones that read the source around the pixel, in this order:
//   lens blur (a band of focus across the picture at the tilt angle, blurring with distance
//   from it), colour fringing (red and blue sampled apart along the angle, radially blended),
//   sharpness (1-pixel unsharp mask), texture (3-pixel detail), clarity (12-pixel local
//   contrast of the luminance, strongest in the midtones), dehaze (haze estimated from the
//   darkest channel around the pixel and taken out, or added for negative amounts).
// Then, on the straight (unpremultiplied) colour, each pixel by itself:
//    1 colour matrix (brightness, contrast, temperature, tint)
//    2 exposure (stops, in linear light)
//    3 highlights, shadows, whites, blacks (luminance-weighted lifts)
//    4 tone curves (sampler 3: texel i holds the curves' output for level i)
//    5 hue shift (degrees), saturation, vibrance (stronger on less saturated colours)
//    6 colour mixer: hue (30 degrees a unit), saturation and lightness per hue band
//    7 selective colour: cyan, magenta, yellow, black per colour range
//    8 channel mixer and calibration matrix, then the calibration's shadow tint (+ magenta)
//    9 split tone: shadow, midtone and highlight colours, their luminance, the global colour
//   10 colour overlay (photo filter): start to end colour along the angle, blended
//   11 gradient map: luminance through the sorted stops
//   12 black and white: grey from the luminance plus a weight per hue band
//   13 LUT (sampler 2, below)
//   14 invert, posterize, threshold
//   15 vignette (positive darkens the edge, negative lightens it)
//   16 grain (sampler 1, tiled, the same on every run)
// Hue bands of the mixer and the black-and-white weights, by index: red 0, orange 30,
// yellow 60, green 120, aqua 180, blue 240, purple 270, magenta 300 degrees, each blending
// linearly into its neighbours. Selective colour ranges, by index: reds, yellows, greens,
// cyans, blues, magentas, whites, neutrals, blacks.
//
// LUT layout: a cube of N levels (N = the LUT size uniform, 64) stored as tiles of N x N in
// rows of ceil(sqrt(N)) tiles (512 x 512 for 64); blue selects the tile in row-major order, red
// runs along x and green along y. Two tiles are read bilinearly and blended by blue. An image
// of another size is not a LUT and leaves the colour as it is.
#include <algorithm>
#include <cmath>

#include "app/layers/image/adjustment_uniforms.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

namespace {

using toolkit::Sampler;
using toolkit::glsl::vec2;
using toolkit::glsl::vec3;
using toolkit::glsl::vec4;
namespace u = adjustment_uniform;
namespace g = toolkit::glsl;

constexpr vec3 kLumaWeights{0.2126f, 0.7152f, 0.0722f};
constexpr float kTwoPi = 6.2831853f;

float luma(vec3 c) { return g::dot(c, kLumaWeights); }
vec3 clamp01(vec3 c) { return g::clamp(c, 0.0f, 1.0f); }
float sat(float v) { return g::clamp(v, 0.0f, 1.0f); }

// The source at `uv`; one texel when the sample falls on a texel centre (the usual case when
// an image is graded at its own size), bilinear otherwise.
vec4 readSource(const Sampler& s, vec2 uv) {
  const vec2 size = s.size();
  const float px = uv.x * size.x - 0.5f, py = uv.y * size.y - 0.5f;
  const float rx = std::round(px), ry = std::round(py);
  if (std::abs(px - rx) < 1e-3f && std::abs(py - ry) < 1e-3f)
    return s.texelFetch(static_cast<int>(rx), static_cast<int>(ry));
  return s.texture(uv);
}

vec3 unpremultiply(vec4 p) { return p.w > 0 ? clamp01(p.rgb() / p.w) : vec3(0.0f); }

// Hue in degrees (0..360), saturation and lightness.
vec3 rgbToHsl(vec3 c) {
  const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
  const float l = (mx + mn) * 0.5f;
  const float d = mx - mn;
  if (d <= 1e-6f) return {0.0f, 0.0f, l};
  const float s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
  float h;
  if (mx == c.x) h = (c.y - c.z) / d + (c.y < c.z ? 6.0f : 0.0f);
  else if (mx == c.y) h = (c.z - c.x) / d + 2.0f;
  else h = (c.x - c.y) / d + 4.0f;
  return {h * 60.0f, s, l};
}

float hueToChannel(float p, float q, float t) {
  t = g::fract(t);
  if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

vec3 hslToRgb(vec3 hsl) {
  const float h = hsl.x / 360.0f, s = hsl.y, l = hsl.z;
  if (s <= 0) return vec3(l);
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  return {hueToChannel(p, q, h + 1.0f / 3.0f), hueToChannel(p, q, h), hueToChannel(p, q, h - 1.0f / 3.0f)};
}

// The two hue bands a hue lies between and the weight of the second.
struct BandBlend {
  int first = 0, second = 1;
  float t = 0;
};

BandBlend hueBands(float hue) {
  static constexpr float kCentres[9] = {0, 30, 60, 120, 180, 240, 270, 300, 360};
  hue = g::mod(hue, 360.0f);
  int k = 0;
  while (k < 7 && hue >= kCentres[k + 1]) ++k;
  const float t = (hue - kCentres[k]) / (kCentres[k + 1] - kCentres[k]);
  return {k, (k + 1) % 8, t};
}

float bandValue(const toolkit::FragmentInputs& in, int at, const BandBlend& b) {
  return g::mix(in.uniform(at + b.first), in.uniform(at + b.second), b.t);
}

// Rotates the hue by `degrees` keeping the luminance (the usual hue-rotation matrix).
vec3 rotateHue(vec3 c, float degrees) {
  const float th = degrees * 3.14159265f / 180.0f;
  const float cs = std::cos(th), sn = std::sin(th);
  return {c.x * (0.213f + 0.787f * cs - 0.213f * sn) + c.y * (0.715f - 0.715f * cs - 0.715f * sn) +
              c.z * (0.072f - 0.072f * cs + 0.928f * sn),
          c.x * (0.213f - 0.213f * cs + 0.143f * sn) + c.y * (0.715f + 0.285f * cs + 0.140f * sn) +
              c.z * (0.072f - 0.072f * cs - 0.283f * sn),
          c.x * (0.213f - 0.213f * cs - 0.787f * sn) + c.y * (0.715f - 0.715f * cs + 0.715f * sn) +
              c.z * (0.072f + 0.928f * cs + 0.072f * sn)};
}

float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float v) {
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// The average of `taps` samples on a ring of `radius` texels around uv.
vec4 ringAverage(const Sampler& s, vec2 uv, vec2 texel, float radius, int taps) {
  vec4 sum;
  for (int i = 0; i < taps; ++i) {
    const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(taps);
    sum += s.texture(uv + vec2(std::cos(a), std::sin(a)) * texel * radius);
  }
  return sum / static_cast<float>(taps);
}

// -- Blocks that read around the pixel -------------------------------------------------------

vec4 lensBlur(const toolkit::FragmentInputs& in, const Sampler& src, vec2 uv, vec2 texel, vec4 p) {
  const float amount = in.uniform(u::kBokehRadius);
  const float tilt = in.uniform(u::kBokehTilt);
  const float area = in.uniform(u::kBokehFocusArea);
  const vec2 focus{in.uniform(u::kBokehFocusArea + 1), in.uniform(u::kBokehFocusArea + 2)};
  const vec2 normal{-std::sin(tilt), std::cos(tilt)};
  const float away = std::abs(g::dot(uv - focus, normal));
  const float half = area * 0.5f;
  const float blur = g::smoothstep(half, half + 0.25f, away);
  const vec2 size = src.size();
  const float radius = blur * amount * 0.04f * std::min(size.x, size.y);
  if (radius < 0.5f) return p;
  // A disc of golden-angle taps.
  constexpr int kTaps = 24;
  vec4 sum = p;
  for (int i = 1; i < kTaps; ++i) {
    const float r = std::sqrt(static_cast<float>(i) / kTaps) * radius;
    const float a = static_cast<float>(i) * 2.3999632f;
    sum += src.texture(uv + vec2(std::cos(a), std::sin(a)) * texel * r);
  }
  return sum / static_cast<float>(kTaps);
}

vec4 fringe(const toolkit::FragmentInputs& in, const Sampler& src, vec2 uv, vec4 p) {
  const float amount = in.uniform(u::kChromaticAberration);
  const float angle = in.uniform(u::kCaAngle);
  const float radial = in.uniform(u::kCaRadial);
  const int samples = std::clamp(static_cast<int>(in.uniform(u::kCaSamples)), 3, 24);
  const vec2 linear{std::cos(angle), std::sin(angle)};
  const vec2 outward = (uv - vec2(0.5f)) * 2.0f;
  const vec2 offset = g::mix(linear, outward, radial) * (amount * 0.01f);
  float red = 0, blue = 0;
  for (int i = 0; i < samples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(samples - 1);
    red += src.texture(uv + offset * t).x;
    blue += src.texture(uv - offset * t).z;
  }
  red /= static_cast<float>(samples);
  blue /= static_cast<float>(samples);
  return {std::min(red, p.w), p.y, std::min(blue, p.w), p.w};
}

// -- The LUT ---------------------------------------------------------------------------------

vec3 lutTexel(const Sampler& lut, int tile, int tilesPerRow, int n, int x, int y) {
  const int ox = (tile % tilesPerRow) * n, oy = (tile / tilesPerRow) * n;
  return lut.texelFetch(ox + x, oy + y).rgb();
}

vec3 lutTile(const Sampler& lut, int tile, int tilesPerRow, int n, float fx, float fy) {
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
  const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  const vec3 a = lutTexel(lut, tile, tilesPerRow, n, x0, y0), b = lutTexel(lut, tile, tilesPerRow, n, x1, y0);
  const vec3 c = lutTexel(lut, tile, tilesPerRow, n, x0, y1), d = lutTexel(lut, tile, tilesPerRow, n, x1, y1);
  return g::mix(g::mix(a, b, tx), g::mix(c, d, tx), ty);
}

vec3 applyLut(const Sampler& lut, float sizeUniform, vec3 c, float strength) {
  const int n = static_cast<int>(sizeUniform + 0.5f);
  if (n < 2) return c;
  const int tilesPerRow = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  const int rows = (n + tilesPerRow - 1) / tilesPerRow;
  const vec2 size = lut.size();
  if (static_cast<int>(size.x) != tilesPerRow * n || static_cast<int>(size.y) != rows * n) return c;
  const float top = static_cast<float>(n - 1);
  const float b = c.z * top;
  const int b0 = static_cast<int>(b);
  const int b1 = std::min(b0 + 1, n - 1);
  const float fx = c.x * top, fy = c.y * top;
  const vec3 mapped = g::mix(lutTile(lut, b0, tilesPerRow, n, fx, fy), lutTile(lut, b1, tilesPerRow, n, fx, fy),
                             b - static_cast<float>(b0));
  return g::mix(c, mapped, strength);
}

// -- Per-pixel blocks ------------------------------------------------------------------------

vec3 toneRanges(const toolkit::FragmentInputs& in, vec3 c) {
  const float highlights = in.uniform(u::kExposure + 1), shadows = in.uniform(u::kExposure + 2);
  const float whites = in.uniform(u::kExposure + 3), blacks = in.uniform(u::kExposure + 4);
  if (highlights == 0 && shadows == 0 && whites == 0 && blacks == 0) return c;
  const float l = luma(c);
  const float lift = highlights * 0.3f * g::smoothstep(0.5f, 1.0f, l) +
                     shadows * 0.3f * (1.0f - g::smoothstep(0.0f, 0.5f, l)) +
                     whites * 0.25f * g::smoothstep(0.75f, 1.0f, l) +
                     blacks * 0.25f * (1.0f - g::smoothstep(0.0f, 0.25f, l));
  return clamp01(c + vec3(lift));
}

float curveChannel(const Sampler& strip, float v, int channel) {
  const float x = sat(v) * 255.0f;
  const int i0 = static_cast<int>(x);
  const int i1 = std::min(i0 + 1, 255);
  const float t = x - static_cast<float>(i0);
  const vec4 a = strip.texelFetch(i0, 0), b = strip.texelFetch(i1, 0);
  const float av = channel == 0 ? a.x : channel == 1 ? a.y : a.z;
  const float bv = channel == 0 ? b.x : channel == 1 ? b.y : b.z;
  return g::mix(av, bv, t);
}

vec3 colorMixer(const toolkit::FragmentInputs& in, vec3 c) {
  vec3 hsl = rgbToHsl(c);
  if (hsl.y <= 1e-5f) return c;  // greys have no band
  const BandBlend b = hueBands(hsl.x);
  const float hue = bandValue(in, u::kMixer, b);
  const float satChange = bandValue(in, u::kMixer + 8, b);
  const float light = bandValue(in, u::kMixer + 16, b);
  hsl.x = g::mod(hsl.x + hue * 30.0f, 360.0f);
  hsl.y = sat(hsl.y * (1.0f + satChange));
  hsl.z = sat(hsl.z + light * 0.5f * hsl.y);
  return hslToRgb(hsl);
}

vec3 selectiveColor(const toolkit::FragmentInputs& in, vec3 c) {
  const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
  const float mid = c.x + c.y + c.z - mx - mn;
  float w[9] = {};
  if (c.x == mx) w[0] = mx - mid;  // reds
  if (c.z == mn) w[1] = mid - mn;  // yellows
  if (c.y == mx) w[2] = mx - mid;  // greens
  if (c.x == mn) w[3] = mid - mn;  // cyans
  if (c.z == mx) w[4] = mx - mid;  // blues
  if (c.y == mn) w[5] = mid - mn;  // magentas
  w[6] = sat((mn - 0.5f) * 2.0f);                                        // whites
  w[7] = sat(1.0f - (std::abs(mx - 0.5f) + std::abs(mn - 0.5f)));       // neutrals
  w[8] = sat((0.5f - mx) * 2.0f);                                        // blacks
  const bool absolute = in.uniform(u::kSelectiveColor + 36) > 0.5f;
  float ink[3] = {0, 0, 0};  // cyan, magenta, yellow changes
  for (int r = 0; r < 9; ++r) {
    if (w[r] <= 0) continue;
    const float k = in.uniform(u::kSelectiveColor + 27 + r);
    for (int ch = 0; ch < 3; ++ch) ink[ch] += w[r] * (in.uniform(u::kSelectiveColor + ch * 9 + r) + k);
  }
  // Relative changes scale with the ink already there (1 - channel); absolute ones do not.
  const vec3 inkNow = vec3(1.0f) - c;
  return clamp01(vec3(c.x - ink[0] * (absolute ? 1.0f : inkNow.x), c.y - ink[1] * (absolute ? 1.0f : inkNow.y),
                      c.z - ink[2] * (absolute ? 1.0f : inkNow.z)));
}

vec3 splitTone(const toolkit::FragmentInputs& in, vec3 c) {
  const vec3 shadow = in.vec3At(u::kSplitTone) - vec3(0.5f);
  const vec3 midtone = in.vec3At(u::kSplitTone + 3) - vec3(0.5f);
  const vec3 highlight = in.vec3At(u::kSplitTone + 6) - vec3(0.5f);
  const float strength = in.uniform(u::kSplitTone + 9);
  const float balance = in.uniform(u::kSplitTone + 10);
  const float sLum = in.uniform(u::kSplitToneExtra), mLum = in.uniform(u::kSplitToneExtra + 1);
  const float hLum = in.uniform(u::kSplitToneExtra + 2);
  const vec3 global = in.vec3At(u::kSplitToneExtra + 3);
  const float gLum = in.uniform(u::kSplitToneExtra + 6);
  const float blending = sat(in.uniform(u::kSplitToneExtra + 7));
  const float l = luma(c);
  const float pivot = g::clamp(0.5f + balance * 0.25f, 0.05f, 0.95f);
  const float soft = 0.1f + blending * 0.4f;
  const float ws = 1.0f - g::smoothstep(pivot - soft, pivot, l);
  const float wh = g::smoothstep(pivot, pivot + soft, l);
  const float wm = std::max(0.0f, 1.0f - ws - wh);
  const vec3 tint = (shadow * ws + midtone * wm + highlight * wh) * strength;
  const float lift = (sLum * ws + mLum * wm + hLum * wh + gLum) * 0.5f;
  return clamp01(c + tint + global + vec3(lift));
}

float blendChannel(float base, float over, int mode) {
  switch (mode) {
    case 1:  // screen
      return 1 - (1 - base) * (1 - over);
    case 2: {  // soft light
      if (over <= 0.5f) return base - (1 - 2 * over) * base * (1 - base);
      const float d = base <= 0.25f ? ((16 * base - 12) * base + 4) * base : std::sqrt(base);
      return base + (2 * over - 1) * (d - base);
    }
    case 3:  // multiply
      return base * over;
    default:  // overlay
      return base < 0.5f ? 2 * base * over : 1 - 2 * (1 - base) * (1 - over);
  }
}

vec3 colorOverlay(const toolkit::FragmentInputs& in, vec3 c, vec2 uv) {
  const vec3 start = in.vec3At(u::kColorOverlay), end = in.vec3At(u::kColorOverlay + 3);
  const float angle = in.uniform(u::kColorOverlay + 6);
  const float opacity = sat(in.uniform(u::kColorOverlay + 7));
  const int mode = std::clamp(static_cast<int>(in.uniform(u::kColorOverlay + 8) + 0.5f), 0, 3);
  const vec2 dir{std::cos(angle), std::sin(angle)};
  const float reach = std::abs(dir.x) + std::abs(dir.y);
  const float t = sat(0.5f + g::dot(uv - vec2(0.5f), dir) / reach);
  const vec3 o = g::mix(start, end, t);
  const vec3 blended{blendChannel(c.x, o.x, mode), blendChannel(c.y, o.y, mode), blendChannel(c.z, o.z, mode)};
  return g::mix(c, blended, opacity);
}

vec3 gradientMap(const toolkit::FragmentInputs& in, vec3 c, int count) {
  const float l = luma(c);
  auto stopColor = [&](int i) {
    return vec3(in.uniform(u::kGradientMap + 5 + i), in.uniform(u::kGradientMap + 10 + i),
                in.uniform(u::kGradientMap + 15 + i));
  };
  auto position = [&](int i) { return in.uniform(u::kGradientMap + i); };
  vec3 mapped = stopColor(count - 1);
  if (l <= position(0)) {
    mapped = stopColor(0);
  } else {
    for (int i = 0; i + 1 < count; ++i) {
      if (l <= position(i + 1)) {
        const float span = position(i + 1) - position(i);
        const float t = span > 1e-6f ? (l - position(i)) / span : 1.0f;
        mapped = g::mix(stopColor(i), stopColor(i + 1), t);
        break;
      }
    }
  }
  return g::mix(c, mapped, in.uniform(u::kGradientMapAmount));
}

vec3 blackAndWhite(const toolkit::FragmentInputs& in, vec3 c, float amount) {
  const vec3 hsl = rgbToHsl(c);
  const float chroma = std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z});
  const float weight = chroma > 1e-5f ? bandValue(in, u::kBlackWhite + 1, hueBands(hsl.x)) : 0.0f;
  const float grey = sat(luma(c) + weight * chroma * 0.5f);
  return g::mix(c, vec3(grey), amount);
}

float vignetteDistance(vec2 uv, float width, float height, float roundness) {
  const vec2 p = (uv - vec2(0.5f)) * 2.0f;  // -1..1, the corners at (+-1, +-1)
  if (roundness >= 0) {
    // 0: an ellipse fitted to the rectangle; 1: a circle in pixels.
    const float longer = std::max(width, height);
    const vec2 circle{width / longer, height / longer};
    const vec2 scale = g::mix(vec2(1.0f), circle, roundness);
    return g::length(p * scale) / g::length(scale);
  }
  // Towards -1 the shape squares off (a superellipse of rising exponent).
  const float e = 2.0f - roundness * 6.0f;
  return std::pow(std::pow(std::abs(p.x), e) + std::pow(std::abs(p.y), e), 1.0f / e) / std::pow(2.0f, 1.0f / e);
}

float grainNoise(const Sampler& noise, vec2 at) {
  const vec2 size = noise.size();
  const int w = std::max(static_cast<int>(size.x), 1), h = std::max(static_cast<int>(size.y), 1);
  const float fx = std::floor(at.x), fy = std::floor(at.y);
  const int x0 = static_cast<int>(g::mod(fx, static_cast<float>(w)));
  const int y0 = static_cast<int>(g::mod(fy, static_cast<float>(h)));
  const int x1 = (x0 + 1) % w, y1 = (y0 + 1) % h;
  const float tx = at.x - fx, ty = at.y - fy;
  const float a = noise.texelFetch(x0, y0).x, b = noise.texelFetch(x1, y0).x;
  const float c = noise.texelFetch(x0, y1).x, d = noise.texelFetch(x1, y1).x;
  return g::mix(g::mix(a, b, tx), g::mix(c, d, tx), ty);
}

vec4 gradePixel(const toolkit::FragmentInputs& in, vec2 fragCoord) {
  const float width = in.uniform(u::kSize), height = in.uniform(u::kSize + 1);
  if (!(width > 0) || !(height > 0)) return {};
  const Sampler& src = in.sampler(u::kSourceSampler);
  const vec2 uv{fragCoord.x / width, fragCoord.y / height};
  vec4 p = readSource(src, uv);

  // Blocks that read around the pixel.
  const vec2 srcSize = src.size();
  const vec2 texel{1.0f / std::max(srcSize.x, 1.0f), 1.0f / std::max(srcSize.y, 1.0f)};
  if (in.uniform(u::kBokehRadius) > 0) p = lensBlur(in, src, uv, texel, p);
  if (std::abs(in.uniform(u::kChromaticAberration)) >= 1e-6f) p = fringe(in, src, uv, p);
  if (p.w <= 0) return {};
  vec3 c = unpremultiply(p);
  const float a = p.w;
  if (const float sharpness = in.uniform(u::kSharpness); sharpness != 0) {
    const vec3 around = unpremultiply(ringAverage(src, uv, texel, 1.0f, 4));
    c = clamp01(c + (c - around) * sharpness);
  }
  if (const float texture = in.uniform(u::kTexture); texture != 0) {
    const vec3 around = unpremultiply(ringAverage(src, uv, texel, 3.0f, 8));
    c = clamp01(c + (c - around) * (texture * 0.8f));
  }
  if (const float clarity = in.uniform(u::kClarity); clarity != 0) {
    const float l = luma(c);
    const float around = luma(unpremultiply(ringAverage(src, uv, texel, 12.0f, 8)));
    const float midtones = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f);
    c = clamp01(c + vec3((l - around) * clarity * midtones));
  }
  if (const float dehaze = in.uniform(u::kDehaze); dehaze != 0) {
    float dark = std::min({c.x, c.y, c.z});
    for (int i = 0; i < 4; ++i) {
      const float ang = kTwoPi * static_cast<float>(i) / 4.0f;
      const vec3 s = unpremultiply(src.texture(uv + vec2(std::cos(ang), std::sin(ang)) * texel * 6.0f));
      dark = std::min(dark, std::min({s.x, s.y, s.z}));
    }
    if (dehaze > 0) {
      const float haze = dehaze * 0.9f * dark;
      c = clamp01((c - vec3(haze)) / std::max(1.0f - haze, 0.1f));
    } else {
      c = g::mix(c, vec3(0.85f), -dehaze * 0.5f);
    }
  }

  // 1 colour matrix, offsets in 0..255 units.
  {
    const float* m = in.floats + u::kMatrix;
    const float r = c.x * 255.0f, gg = c.y * 255.0f, b = c.z * 255.0f, al = a * 255.0f;
    c = clamp01(vec3(m[0] * r + m[1] * gg + m[2] * b + m[3] * al + m[4], m[5] * r + m[6] * gg + m[7] * b + m[8] * al + m[9],
                     m[10] * r + m[11] * gg + m[12] * b + m[13] * al + m[14]) /
                255.0f);
  }
  // 2 exposure
  if (const float exposure = in.uniform(u::kExposure); exposure != 0) {
    const float gain = std::exp2(exposure);
    c = clamp01(vec3(linearToSrgb(sat(srgbToLinear(c.x) * gain)), linearToSrgb(sat(srgbToLinear(c.y) * gain)),
                     linearToSrgb(sat(srgbToLinear(c.z) * gain))));
  }
  // 3 tone ranges
  c = toneRanges(in, c);
  // 4 tone curves
  if (in.uniform(u::kCurveFlag) > 0.5f) {
    const Sampler& strip = in.sampler(u::kCurveSampler);
    c = vec3(curveChannel(strip, c.x, 0), curveChannel(strip, c.y, 1), curveChannel(strip, c.z, 2));
  }
  // 5 hue, saturation, vibrance
  if (const float hue = in.uniform(u::kHueShift); hue != 0) c = clamp01(rotateHue(c, hue));
  if (const float saturation = in.uniform(u::kSaturation); saturation != 0) {
    const float l = luma(c);
    c = clamp01(vec3(l) + (c - vec3(l)) * (1.0f + saturation));
  }
  if (const float vibrance = in.uniform(u::kVibrance); vibrance != 0) {
    const float l = luma(c);
    const float chroma = std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z});
    c = clamp01(vec3(l) + (c - vec3(l)) * (1.0f + vibrance * (1.0f - chroma)));
  }
  // 6 colour mixer
  if (in.uniform(u::kMixerFlag) > 0.5f) c = colorMixer(in, c);
  // 7 selective colour
  if (in.uniform(u::kSelectiveColorFlag) > 0.5f) c = selectiveColor(in, c);
  // 8 channel mixer and calibration, shadow tint
  if (in.uniform(u::kColorMatrix3Flag) > 0.5f) {
    const float* m = in.floats + u::kColorMatrix3;
    c = clamp01(vec3(m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
                     m[6] * c.x + m[7] * c.y + m[8] * c.z));
  }
  if (const float tint = in.uniform(u::kShadowTint); tint != 0) {
    const float shade = (1.0f - luma(c)) * (1.0f - luma(c));
    c = clamp01(c + vec3(0.04f, -0.08f, 0.04f) * (tint * shade));
  }
  // 9 split tone
  if (in.uniform(u::kSplitToneFlag) > 0.5f) c = splitTone(in, c);
  // 10 colour overlay
  if (in.uniform(u::kColorOverlay + 7) > 1e-6f) c = colorOverlay(in, c, uv);
  // 11 gradient map
  if (const int count = static_cast<int>(in.uniform(u::kGradientMapCount) + 0.5f); count >= 1)
    c = gradientMap(in, c, std::min(count, 5));
  // 12 black and white
  if (const float amount = in.uniform(u::kBlackWhite); amount > 0) c = blackAndWhite(in, c, amount);
  // 13 LUT
  if (const float strength = in.uniform(u::kLutStrength); strength > 0)
    c = clamp01(applyLut(in.sampler(u::kLutSampler), in.uniform(u::kLutSize), c, strength));
  // 14 invert, posterize, threshold
  if (const float invert = sat(in.uniform(u::kInvert)); invert > 0) c = g::mix(c, vec3(1.0f) - c, invert);
  if (const float levels = in.uniform(u::kPosterize); levels >= 1e-6f) {
    const float steps = std::max(std::round(levels), 2.0f) - 1.0f;
    c = vec3(std::round(c.x * steps), std::round(c.y * steps), std::round(c.z * steps)) / steps;
  }
  if (const float threshold = in.uniform(u::kThreshold); threshold > 0)
    c = vec3(luma(c) >= sat(threshold) ? 1.0f : 0.0f);
  // 15 vignette
  if (const float vignette = g::clamp(in.uniform(u::kVignette), -1.0f, 1.0f); vignette != 0) {
    const float d = vignetteDistance(uv, width, height, in.uniform(u::kVignetteRoundness));
    const float w = g::smoothstep(in.uniform(u::kVignetteEdges), in.uniform(u::kVignetteEdges + 1), d);
    c = vignette > 0 ? c * (1.0f - vignette * w) : g::mix(c, vec3(1.0f), -vignette * w);
  }
  // 16 grain
  if (const float grain = in.uniform(u::kGrainIntensity); grain > 0) {
    const float size = std::max(in.uniform(u::kGrainSize), 0.25f);
    const vec2 at = fragCoord / size;
    const Sampler& noise = in.sampler(u::kNoiseSampler);
    const float smooth = grainNoise(noise, at);
    const float rough = grainNoise(noise, vec2(std::floor(at.x), std::floor(at.y)));
    const float n = g::mix(smooth, rough, in.uniform(u::kGrainRoughness)) - 0.5f;
    const float l = luma(c);
    const float weight = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f) * 0.5f;
    c = clamp01(c + vec3(n * grain * 0.5f * weight));
  }
  return {c * a, a};
}

}  // namespace

void registerImageAdjustmentsKernel() {
  static const bool registered = toolkit::registerFragmentKernel(
      {ImageAdjustmentsShader::kAssetName, u::kCount, u::kSamplerCount, &gradePixel});
  (void)registered;
}

}  // namespace kestrune
