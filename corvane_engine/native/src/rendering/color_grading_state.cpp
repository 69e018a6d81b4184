/*
 * Chooses the Filament tone curve for a requested tone mapper and carries a grading's exposure to
 * the camera for one render. Mappers that Filament has a curve for map straight to it; for the
 * others a reference formula is run over a grey ramp, sRGB-encoded and scored against a table of
 * rendered responses. Exposures sit in one mutex-guarded map keyed by the grading's address, which
 * is never dereferenced there. A grading's entry must be noted before its view is scoped and
 * forgotten when the grading goes, or a later grading at the same address would inherit it.
 */
#include "rendering/color_grading_state.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <filament/Camera.h>
#include <filament/View.h>

#include "rendering/log.h"
#include "rendering/view_state.h"

namespace corvane::rendering {
namespace {

struct Gradings {
  std::mutex lock;
  std::unordered_map<const TColorGrading*, float> exposure;
};
Gradings& gradings() {
  static Gradings* instance = new Gradings;  // outlives tasks draining at unload
  return *instance;
}

float agxResponse(float v) {
  // Grey stays grey through the inset and outset matrices; the log encoding and
  // the sigmoid fit give the display value, which is then linearised.
  constexpr float minEv = -12.47393f;
  constexpr float maxEv = 4.026069f;
  // The floor keeps log2 away from zero and negative input. Grey 0.18 gives -2.474, which the next
  // line turns into 10.0 / 16.5 = 0.606.
  float x = std::clamp(std::log2(std::max(v, 1e-10f)), minEv, maxEv);
  x = (x - minEv) / (maxEv - minEv);
  const float x2 = x * x;
  const float x4 = x2 * x2;
  float y = 15.5f * x4 * x2 - 40.14f * x4 * x + 31.96f * x4 - 6.868f * x2 * x + 0.4298f * x2 +
            0.1191f * x - 0.00232f;
  // At x = 0 the polynomial is -0.00232, and pow of a negative base with exponent 2.2 would be
  // NaN.
  y = std::clamp(y, 0.0f, 1.0f);
  return std::pow(y, 2.2f);
}

float pbrNeutralResponse(float v) {
  constexpr float startCompression = 0.8f - 0.04f;
  // Both branches give 0.04 at v = 0.08, so the toe joins without a step. Further up, v = 1
  // becomes 0.96 and is compressed to 1 - 0.0576 / 0.44 = 0.869.
  const float offset = v < 0.08f ? v - 6.25f * v * v : 0.04f;
  v -= offset;
  if (v < startCompression) return v;
  const float d = 1.0f - startCompression;
  const float newPeak = 1.0f - d * d / (v + d - startCompression);
  return newPeak;  // a grey's colour and its peak coincide
}

float genericResponse(const ToneMapper& m, float v) {
  // x^c * s / (x^c + k), through (midGrayIn, midGrayOut) and reaching 1 at hdrMax.
  const float c = std::max(m.contrast, 1e-5f);
  const float midIn = std::clamp(m.midGrayIn, 1e-5f, 1.0f);
  const float midOut = std::clamp(m.midGrayOut, 1e-5f, 1.0f);
  const float hdrMax = std::max(m.hdrMax, 1.0f);
  const float a = std::pow(midIn, c);
  const float b = std::pow(hdrMax, c);
  const float denominator = a - midOut * b;
  // No finite k exists here. With contrast 1, midpoint 0.5 to 0.5 and hdrMax 1, the wanted curve
  // is the clipped identity itself.
  if (std::abs(denominator) < 1e-12f) return std::min(v, 1.0f);
  // Solves the midpoint condition for k, then s makes the curve 1 at hdrMax. The default mapper
  // gives a = 0.0701, b = 35.5, k = 0.258 and s = 1.007, which takes 0.18 to 0.215.
  const float k = a * b * (midOut - 1.0f) / denominator;
  const float s = (b + k) / b;
  const float xc = std::pow(std::max(v, 0.0f), c);
  return std::clamp(s * xc / (xc + k), 0.0f, 1.0f);
}

const char* kindName(ToneMapperKind kind) {
  switch (kind) {
    case ToneMapperKind::agx: return "AgX";
    case ToneMapperKind::pbrNeutral: return "PBR neutral";
    case ToneMapperKind::generic: return "generic";
    default: return "?";
  }
}

const char* curveName(int curve) {
  static const char* const names[] = {"linear", "ACES legacy", "ACES", "filmic",
                                      "EVILS", "Reinhard", "display range"};
  // The index is not checked: curve must be 0 to 6, in ToneMapping order.
  return names[curve];
}

}  // namespace

float rampInput(int index) { return std::ldexp(1.0f, index - 6); }

float srgbEncode(float linear) {
  linear = std::clamp(linear, 0.0f, 1.0f);
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float referenceResponse(const ToneMapper& mapper, float linear) {
  switch (mapper.kind) {
    case ToneMapperKind::agx: return agxResponse(linear);
    case ToneMapperKind::pbrNeutral: return pbrNeutralResponse(linear);
    case ToneMapperKind::generic: return genericResponse(mapper, linear);
    default: return std::min(linear, 1.0f);
  }
}

namespace {

// Rendered grey responses, 8-bit display values at the ramp points 2^-6 .. 2^4:
// a grey skybox of each ramp value through a grading with only the curve set,
// post-processing on, no anti-aliasing, no dithering, into an RGBA8 target.
constexpr uint8_t kMeasured[6][kRampPoints] = {
    {30, 47, 68, 97, 136, 188, 249, 255, 255, 255, 255},   // linear
    {16, 32, 58, 99, 151, 199, 227, 239, 245, 247, 248},   // ACES legacy
    {9, 20, 38, 68, 113, 166, 209, 232, 242, 246, 248},    // ACES
    {17, 36, 67, 112, 163, 205, 232, 246, 252, 255, 255},  // filmic
    {14, 33, 61, 102, 154, 203, 234, 248, 252, 254, 255},  // EVILS
    {30, 46, 66, 92, 123, 156, 188, 214, 232, 241, 247},   // Reinhard
};

}  // namespace

float measuredDisplayResponse(int curve, int index) {
  // Display range, curve 6, has no measured row and so also answers 0.
  if (curve < 0 || curve > 5 || index < 0 || index >= kRampPoints) return 0.0f;
  return float(kMeasured[curve][index]) / 255.0f;
}

filament::ColorGrading::ToneMapping closestToneMapping(const ToneMapper& mapper) {
  using TM = filament::ColorGrading::ToneMapping;
  switch (mapper.kind) {
    case ToneMapperKind::aces: return TM::ACES;
    case ToneMapperKind::acesLegacy: return TM::ACES_LEGACY;
    case ToneMapperKind::filmic: return TM::FILMIC;
    case ToneMapperKind::linear: return TM::LINEAR;
    case ToneMapperKind::displayRange: return TM::DISPLAY_RANGE;
    default: break;
  }
  int best = 0;
  float bestError = INFINITY;
  for (int curve : kCandidateCurves) {
    float error = 0.0f;
    for (int i = 0; i < kRampPoints; ++i) {
      const float d = measuredDisplayResponse(curve, i) - srgbEncode(referenceResponse(mapper, rampInput(i)));
      error += d * d;
    }
    // Strictly less, so a tie goes to the earlier candidate; a NaN error never wins, which leaves
    // linear if every score is NaN.
    if (error < bestError) {
      bestError = error;
      best = curve;
    }
  }
  static std::once_flag logged[3][7];  // once per substitution
  // All generic mappers share slot 2, so a second one with other parameters that lands on the same
  // curve logs nothing.
  const int slot = mapper.kind == ToneMapperKind::agx ? 0 : mapper.kind == ToneMapperKind::pbrNeutral ? 1 : 2;
  std::call_once(logged[slot][best], [&] {
    logLine("WARNING - the %s tone mapper is not available in this Filament; the %s curve is used",
            kindName(mapper.kind), curveName(best));
  });
  return static_cast<TM>(best);
}

void noteGradingExposure(const TColorGrading* grading, float exposure) {
  std::lock_guard g(gradings().lock);
  gradings().exposure[grading] = exposure;
}

float gradingExposure(const TColorGrading* grading) {
  std::lock_guard g(gradings().lock);
  auto it = gradings().exposure.find(grading);
  return it == gradings().exposure.end() ? 0.0f : it->second;
}

void forgetGrading(const TColorGrading* grading) {
  std::lock_guard g(gradings().lock);
  gradings().exposure.erase(grading);
}

ScopedGradingExposure::ScopedGradingExposure(TView* view) {
  const TColorGrading* grading = view->getColorGrading();
  if (!grading) return;
  const float stops = gradingExposure(grading);
  TCamera* camera = withViewState(view, [](ViewState& s) { return s.camera; });
  // Returning before camera_ is set makes the destructor a no-op.
  if (stops == 0.0f || !camera) return;
  camera_ = camera;
  sensitivity_ = camera->getSensitivity();
  // One stop more exposure is twice the sensitivity (EV100 one lower).
  camera->setExposure(camera->getAperture(), camera->getShutterSpeed(),
                      sensitivity_ * std::exp2(stops));
}

// Aperture and shutter speed are read back from the camera, so changes made to them during the
// render survive, while sensitivity returns to the saved value. The camera must outlive this
// object.
ScopedGradingExposure::~ScopedGradingExposure() {
  if (camera_) camera_->setExposure(camera_->getAperture(), camera_->getShutterSpeed(), sensitivity_);
}

}  // namespace corvane::rendering
