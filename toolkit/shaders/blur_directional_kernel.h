#pragma once
// "shaders/blur_directional.frag": the mean of source samples taken along a motion through each
// output pixel p. An offset o names the point
//   translate: p + o x direction
//   spin:      p turned by o radians about the centre (x' = c + R(o)(p - c), y downwards)
//   zoom:      centre + (p - centre) x e^o
// so that the offsets of successive draws add up. With jitter off a pixel is the mean of the
// two samples at offsets a and b; with jitter on it is one sample at a + (b - a) x n, n in
// [0, 1) read from the noise texture at (x mod 256, y mod 256) as (256 red + green + 0.5) / 65536,
// so that one draw stands for the mean over the whole range a .. b.
//
// Samples are bilinear between the four nearest texel centres, clamped to the image edge, with
// 8-bit sub-texel weights (w in 0..256 a direction, rounded half away from zero) and integer
// sums; the mean is rounded half away from zero to 8 bits. Premultiplied in, premultiplied out.
//
// The row kernel walks untransformed translate rows straight over the source bytes and gives
// the same bytes as the per-fragment kernel.
#include <array>
#include <cstdint>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/texel_bilinear.h"

namespace toolkit {

// The program's float slots, in slot order.
struct DirectionalBlurUniforms {
  static constexpr const char* kAsset = "shaders/blur_directional.frag";
  static constexpr int kFloatCount = 10;
  static constexpr int kSamplerCount = 2;
  static constexpr int kSourceSampler = 0;  // bilinear
  static constexpr int kNoiseSampler = 1;   // 256 x 256, nearest

  enum Mode { translate = 0, spin = 1, zoom = 2 };

  double sourceWidth = 0;   // 0, pixels
  double sourceHeight = 0;  // 1, pixels
  double mode = 0;          // 2: 0 translate, 1 spin, 2 zoom
  double centerX = 0;       // 3, pixels (0 for translate)
  double centerY = 0;       // 4
  double directionX = 0;    // 5 (translate only; 0 otherwise)
  double directionY = 0;    // 6
  double tapA = 0;          // 7, in the motion's unit
  double tapB = 0;          // 8
  double jitter = 0;        // 9: 1 on, 0 off

  std::array<double, kFloatCount> slotValues() const;
  static DirectionalBlurUniforms fromSlots(const float* floats);
  bool operator==(const DirectionalBlurUniforms&) const = default;
};

void registerDirectionalBlurKernel();

// One draw's mean of the taps A and B (jitter off) over n bytes, four a pixel, as the rows of the
// program compute it: tap A weighs bytes a0[k] and a0[k + 4] by (256 - wxA, wxA) across and that
// against the same of a1 by (256 - wyA, wyA) down; tap B likewise; the mean is rounded half away
// from zero. a1 and b1 are not read where wyA and wyB are 0, nor the bytes k + 4 where wxA and
// wxB are 0.
void directionalTapMeans(const std::uint8_t* a0, const std::uint8_t* a1, const std::uint8_t* b0, const std::uint8_t* b1,
                         std::uint8_t* out, int n, int wxA, int wxB, int wyA, int wyB);
// One draw along a line of `count` pixels with the taps at texel offsets a and b of each pixel,
// the line's ends repeating: what a draw along an axis gives for one row (or, gathered, one
// column) of the source.
void directionalLinePass(const std::uint8_t* in, int count, texel::Axis a, texel::Axis b, std::uint8_t* out);

// The program's two entry points, for tests.
glsl::vec4 directionalBlurFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
void directionalBlurRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);

}  // namespace toolkit
