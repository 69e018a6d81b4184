#pragma once
// Tone mappers and colour-grading builders of the API. This Filament has a
// tone-mapping enumeration instead of tone-mapper objects and fewer grading
// settings: a tone mapper is a description that the build turns into the closest
// curve Filament has, and the settings Filament lacks are kept with the builder
// and the grading (exposure is applied through the camera when a view renders).
#include <cstdint>
#include <optional>

#include <filament/ColorGrading.h>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane::rendering {

enum class ToneMapperKind : int32_t {
  aces,
  acesLegacy,
  agx,
  displayRange,
  filmic,
  generic,
  linear,
  pbrNeutral,
};

struct ToneMapper {
  ToneMapperKind kind = ToneMapperKind::acesLegacy;
  uint8_t agxLook = 0;
  float contrast = 1.55f;
  float midGrayIn = 0.18f;
  float midGrayOut = 0.215f;
  float hdrMax = 10.0f;
};

struct ColorGradingBuilder {
  filament::ColorGrading::Builder builder;
  std::optional<ToneMapper> toneMapper;
  float exposure = 0.0f;
  float contrast = 1.0f;
  float saturation = 1.0f;
  float vibrance = 1.0f;
  float nightAdaptation = 0.0f;
  float temperature = 0.0f;
  float tint = 0.0f;
  int32_t format = 0;       // 0 integer, 1 floating point
  uint8_t dimensions = 32;  // LUT entries per side
  bool gamutMapping = false;
  bool luminanceScaling = false;
};

// Tone mappers are compared on a grey ramp of linear scene values 2^-6 .. 2^4.
constexpr int kRampPoints = 11;
CORVANE_API float rampInput(int index);
CORVANE_API float referenceResponse(const ToneMapper& mapper, float linear);  // linear out
CORVANE_API float srgbEncode(float linear);

// This Filament's curves that can stand in for a tone mapper it lacks, by their
// ToneMapping numbers: linear, ACES legacy, ACES, filmic, EVILS and Reinhard. The
// display-range curve is a false-colour debugging aid and never stands in.
constexpr int kCandidateCurves[] = {0, 1, 2, 3, 4, 5};

// Display value (sRGB-encoded, 0 to 1) that this Filament renders for the grey
// ramp point `index` through the curve `curve` (one of kCandidateCurves), with the
// default grading otherwise, no dithering and an 8-bit colour target. The values
// were measured by rendering the ramp; a test renders it again and compares.
CORVANE_API float measuredDisplayResponse(int curve, int index);

// Filament's curve for the mapper: its own for ACES, ACES legacy, filmic, linear and
// display range; for the others the candidate curve whose measured display response
// is nearest (least squares over the ramp) to the display encoding of the mapper's
// reference formula. Each substitution is logged once.
CORVANE_API filament::ColorGrading::ToneMapping closestToneMapping(const ToneMapper& mapper);

// Exposure (stops) a grading was built with; 0 for an unknown grading.
CORVANE_API void noteGradingExposure(const TColorGrading* grading, float exposure);
CORVANE_API float gradingExposure(const TColorGrading* grading);
CORVANE_API void forgetGrading(const TColorGrading* grading);

// Applies the exposure of the view's grading to its camera for one render and
// restores the camera afterwards.
class CORVANE_API ScopedGradingExposure {
 public:
  explicit ScopedGradingExposure(TView* view);
  ~ScopedGradingExposure();
  ScopedGradingExposure(const ScopedGradingExposure&) = delete;
  ScopedGradingExposure& operator=(const ScopedGradingExposure&) = delete;

 private:
  TCamera* camera_ = nullptr;
  float sensitivity_ = 0.0f;
};

}  // namespace corvane::rendering
