#pragma once
// "shaders/smart_blur.frag": the threshold blur of Smart Blur and its edge pass, drawn in bands
// (the band's top image row in slot 2).
//
// Blur pass (edge flag 0): the sample grid covers the disc of the radius with a spacing of
// max(1, radius / q), q the quality's integer (samples across the radius); with jitter on, the
// whole grid moves by up to half a spacing each way per pixel, by the noise texture at
// (pixel + noise origin) mod 256 (red for x, green for y), so the pattern stays on the content.
// Samples are bilinear, 8-bit sub-texel weights, edges clamped. A sample counts when its
// straight colour and its alpha lie within the threshold (levels) of the centre pixel's in
// every channel; the result is the plain mean of the counted premultiplied samples (the centre
// always counts), rounded half away from zero. A threshold of 255 makes it a disc average.
//
// Edge pass (edge flag 1), over the blurred image: a pixel is an edge when one of its eight
// neighbours differs from it by more than the threshold in a straight colour channel or in
// alpha. Edge-only mode (slot 8 = 1) paints edges white and the rest black, overlay mode
// (slot 8 = 2) paints edges white over the blurred image; both keep the pixel's alpha.
#include <array>
#include <cstdint>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

struct SmartBlurUniforms {
  static constexpr const char* kAsset = "shaders/smart_blur.frag";
  static constexpr int kFloatCount = 11;
  static constexpr int kSamplerCount = 2;
  static constexpr int kSourceSampler = 0;  // the pass input, bilinear
  static constexpr int kNoiseSampler = 1;   // 256 x 256, nearest

  double width = 0;         // 0: of the filter's input image, pixels
  double height = 0;        // 1
  double bandTop = 0;       // 2: the band's top image row
  double edgePass = 0;      // 3: 1 in the edge pass, 0 in the blur pass
  double radius = 0;        // 4: pixels, at least 0
  double threshold = 0;     // 5: levels
  double quality = 0;       // 6: samples across the radius
  double jitter = 0;        // 7: 1 on, 0 off
  double edgeMode = 0;      // 8: 2 overlay edge, 1 edge only (and normal)
  double noiseOriginX = 0;  // 9: image pixels
  double noiseOriginY = 0;  // 10

  std::array<double, kFloatCount> slotValues() const;
  static SmartBlurUniforms fromSlots(const float* floats);
  bool operator==(const SmartBlurUniforms&) const = default;
};

void registerSmartBlurKernel();

// The program's two entry points, for tests.
glsl::vec4 smartBlurFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
void smartBlurRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);

}  // namespace toolkit
