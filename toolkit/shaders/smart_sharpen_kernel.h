#pragma once
// "shaders/smart_sharpen.frag": the source sharpened against the blur it is to remove, with the
// sharpening faded in the shadows and the highlights. All four images are read at the pixel
// (nearest); colours are compared straight, 0..1.
//
//   d      = source - removal blur, per channel
//   m      = the largest |d| of the three channels; below the noise threshold t nothing
//            changes, above it d shrinks to d x (m - t) / m, so the step is continuous
//   shadow = fade_s x clamp(1 - L_s / width_s, 0, 1), L_s the luminance of the shadow tone
//            blur (0.299 R + 0.587 G + 0.114 B): full at black, gone at the tonal width
//   light  = fade_h x clamp((L_h - (1 - width_h)) / width_h, 0, 1), L_h that of the
//            highlight tone blur: full at white, gone below 1 - the tonal width
//   out    = clamp(source + amount x (1 - shadow) x (1 - light) x d, 0, 1), at the source's
//            alpha (a tone with no fade or no width fades nothing)
#include <array>
#include <cstdint>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

struct SmartSharpenUniforms {
  static constexpr const char* kAsset = "shaders/smart_sharpen.frag";
  static constexpr int kFloatCount = 8;
  static constexpr int kSamplerCount = 4;
  static constexpr int kSourceSampler = 0;
  static constexpr int kRemovalSampler = 1;
  static constexpr int kShadowSampler = 2;
  static constexpr int kHighlightSampler = 3;

  double width = 0;                // 0, pixels
  double height = 0;               // 1
  double amount = 0;               // 2: 1 = 100 %
  double noiseThreshold = 0;       // 3: 0 .. 24 / 255
  double shadowFade = 0;           // 4
  double shadowTonalWidth = 0;     // 5
  double highlightFade = 0;        // 6
  double highlightTonalWidth = 0;  // 7

  std::array<double, kFloatCount> slotValues() const;
  static SmartSharpenUniforms fromSlots(const float* floats);
  bool operator==(const SmartSharpenUniforms&) const = default;
};

void registerSmartSharpenKernel();

// The program's two entry points, for tests.
glsl::vec4 smartSharpenFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
void smartSharpenRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);

}  // namespace toolkit
