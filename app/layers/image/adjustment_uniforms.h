#pragma once
// The adjustment kernel's inputs: the 190 float uniforms that one adjustment set, the size of
// the painted rectangle and the textures at hand give, in the kernel's fixed order. The
// builder (ImageAdjustmentsShader::buildShader) and the kernel both read the layout below.
//
// Colours are 0..1 channel values; the colour matrix keeps its offsets in 0..255 units. A flag
// is 1 when its block carries data; an inactive block holds its neutral values.
#include <array>
#include <optional>
#include <utility>

#include "app/layers/image/image_adjustments.h"

namespace kestrune {

namespace adjustment_uniform {
constexpr int kSize = 0;            // width, height of the painted rectangle
constexpr int kMatrix = 2;          // 20: the colour matrix without hue and saturation
constexpr int kExposure = 22;       // then highlights, shadows, whites, blacks
constexpr int kSharpness = 27;
constexpr int kVignette = 28;
constexpr int kGrainIntensity = 29;
constexpr int kGrainSize = 30;
constexpr int kChromaticAberration = 31;
constexpr int kLutStrength = 32;
constexpr int kLutSize = 33;
constexpr int kCurveFlag = 34;
constexpr int kMixer = 35;  // 24: hue, saturation, luminance per band
constexpr int kMixerFlag = 59;
constexpr int kVibrance = 60;
constexpr int kClarity = 61;
constexpr int kColorMatrix3 = 62;  // 9: channel mixer and calibration combined
constexpr int kColorMatrix3Flag = 71;
constexpr int kSplitTone = 72;  // 11
constexpr int kSplitToneFlag = 83;
constexpr int kGradientMap = 84;  // 20: positions, reds, greens, blues
constexpr int kGradientMapCount = 104;
constexpr int kGradientMapAmount = 105;
constexpr int kColorOverlay = 106;  // 9
constexpr int kCaAngle = 115;
constexpr int kCaRadial = 116;
constexpr int kCaSamples = 117;
constexpr int kBokehRadius = 118;
constexpr int kBokehTilt = 119;
constexpr int kBokehFocusArea = 120;  // then focus x, focus y
constexpr int kInvert = 123;
constexpr int kPosterize = 124;
constexpr int kThreshold = 125;
constexpr int kHueShift = 126;
constexpr int kSaturation = 127;
constexpr int kVignetteEdges = 128;  // inner, outer
constexpr int kVignetteRoundness = 130;
constexpr int kGrainRoughness = 131;
constexpr int kSplitToneExtra = 132;  // 8
constexpr int kBlackWhite = 140;      // 9
constexpr int kTexture = 149;
constexpr int kDehaze = 150;
constexpr int kShadowTint = 151;
constexpr int kSelectiveColor = 152;  // 37
constexpr int kSelectiveColorFlag = 189;
constexpr int kCount = 190;

// The image samplers.
constexpr int kSourceSampler = 0;
constexpr int kNoiseSampler = 1;
constexpr int kLutSampler = 2;
constexpr int kCurveSampler = 3;
constexpr int kSamplerCount = 4;
}  // namespace adjustment_uniform

using Matrix3 = std::array<double, 9>;

// a x b (a colour passes through b first, then a); either side may be none, which gives the
// other; none when both are.
std::optional<Matrix3> multiply3x3(const std::optional<Matrix3>& a, const std::optional<Matrix3>& b);

// The vignette's inner and outer edge (as fractions of the distance from the centre to a
// corner) for a midpoint and a feather; the defaults give (0.5, 1.0). The outer edge stays at
// least 0.001 beyond the inner one; the edges may leave 0..1.
std::pair<double, double> vignetteEdges(double midpoint, double feather);

// What the painter hands beside the set.
struct AdjustmentUniformInputs {
  double width = 0;
  double height = 0;
  bool hasCurveLut = false;
  bool hasLut = false;
  double lutIntensity = 0;  // the set's when the LUT image is at hand, else 0
  double lutSize = 64;
};

std::array<double, adjustment_uniform::kCount> adjustmentUniforms(const ImageAdjustments& set,
                                                                  const AdjustmentUniformInputs& inputs);

}  // namespace kestrune
