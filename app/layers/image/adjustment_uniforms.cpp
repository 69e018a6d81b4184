/*
 * Turns one adjustment set into the flat array of 190 numbers that the kernel reads by fixed
 * offsets. Each toUniforms method packs one block, and adjustmentUniforms tests whether the block
 * is active, copies it to its offset and sets its flag where it has one. The array starts at zero,
 * so an inactive block needs a write only where its neutral value is something else.
 * needsShaderPath asks the same activity questions without building anything, so a new block has
 * to be added to both.
 */
#include "app/layers/image/adjustment_uniforms.h"

#include <algorithm>
#include <cmath>

#include "app/layers/image/adjustment_color_matrix.h"

namespace kestrune {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 1e-6;

// Set: at least 1e-6 from zero; a value that is not a number is not set.
bool isSet(double v) { return std::abs(v) >= kEpsilon; }
// Active unless at most 1e-6; a value that is not a number counts as active.
bool notAtMost(double v) { return !(v <= kEpsilon); }

// Fixes the type to double, so that calls can pass integer bounds such as 0 and 1, which
// std::clamp alone would reject beside a double.
double clamp(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

bool splitToneActive(const ImageAdjustments& set) { return set.splitTone && notAtMost(set.splitTone->strength); }
bool blackWhiteActive(const ImageAdjustments& set) { return set.blackWhite && notAtMost(set.blackWhite->amount); }
bool overlayActive(const ImageAdjustments& set) { return set.colorOverlay && notAtMost(set.colorOverlay->opacity); }

}  // namespace

// Stops at the first active value or block. Plain numbers count in either direction, so an
// exposure of -0.2 is enough. Brightness and contrast are not tested, and companion values such as
// grainSize or caAngle do not count by themselves: a set holding nothing else gives false.
bool ImageAdjustments::needsShaderPath() const {
  for (double v : {exposure, highlights, shadows, whites, blacks, sharpness, vignette, grainIntensity,
                   chromaticAberration, bokehRadius}) {
    if (isSet(v)) return true;
  }
  if (lutId) return true;
  if (toneCurves && !toneCurves->isIdentity()) return true;
  if (hsl && !hsl->isIdentity()) return true;
  if (selectiveColor && !selectiveColor->isIdentity()) return true;
  for (double v : {vibrance, clarity, texture, dehaze, saturation, hueShift, invert, posterizeLevels, threshold}) {
    if (isSet(v)) return true;
  }
  if (gradientMap && !gradientMap->isIdentity()) return true;
  if (splitToneActive(*this)) return true;
  if (channelMixer && !channelMixer->isIdentity()) return true;
  if (blackWhiteActive(*this)) return true;
  if (calibration && !calibration->isIdentity()) return true;
  return overlayActive(*this);
}

// Three runs of eight rather than eight triples: band 2 is found at slots 2, 10 and 18.
std::array<float, 24> ColorMixer::toUniforms() const {
  std::array<float, 24> u{};
  for (std::size_t i = 0; i < 8; ++i) {
    u[i] = static_cast<float>(h[i]);
    u[8 + i] = static_cast<float>(s[i]);
    u[16 + i] = static_cast<float>(l[i]);
  }
  return u;
}

// Four runs of nine, then the mode at slot 36. For index 4 the values sit at slots 4, 13, 22 and
// 31.
std::array<float, 37> SelectiveColor::toUniforms() const {
  std::array<float, 37> u{};
  for (std::size_t i = 0; i < 9; ++i) {
    u[i] = static_cast<float>(c[i]);
    u[9 + i] = static_cast<float>(m[i]);
    u[18 + i] = static_cast<float>(y[i]);
    u[27 + i] = static_cast<float>(k[i]);
  }
  u[36] = mode == SelectiveColorMode::absolute ? 1.0f : 0.0f;
  return u;
}

// Three colours of three channels fill slots 0 to 8, with strength at 9 and balance at 10. Values
// pass unclamped.
std::array<double, 11> SplitTone::toUniforms() const {
  return {s.r, s.g, s.b, m.r, m.g, m.b, h.r, h.g, h.b, strength, balance};
}

std::array<double, 8> SplitTone::toExtraUniforms() const {
  constexpr double kMidGrey = 128.0 / 255.0;
  // The g colour is stored as its distance from mid grey, so 128/255 in all channels gives zeros,
  // the same as the slots hold when the block is inactive.
  return {sLum, mLum, hLum, g.r - kMidGrey, g.g - kMidGrey, g.b - kMidGrey, gLum, blending};
}

// The amount leads and the eight weights follow. A block that is not copied leaves the amount slot
// at 0, which stands in for a flag.
std::array<double, 9> BlackWhiteMix::toUniforms() const {
  std::array<double, 9> u{};
  u[0] = clamp(amount, 0, 1);
  for (std::size_t i = 0; i < 8; ++i) u[1 + i] = clamp(w[i], -1, 1);
  return u;
}

// The angle goes from degrees to radians (90 becomes about 1.571). The blend mode travels as its
// enumerator's number, so renumbering that enum changes what the kernel receives.
std::array<double, 9> ColorOverlay::toUniforms() const {
  // The overlay's own angle constant, shorter than the fringing's.
  return {start.r, start.g, start.b, end.r, end.g, end.b, angle * 3.1415926535 / 180, opacity,
          static_cast<double>(static_cast<int>(blend))};
}

GradientMap::Uniforms GradientMap::toUniforms() const {
  Uniforms u;
  const std::vector<GradientMapStop> sorted = sortedStops();
  // Without stops the default uniforms go back; this also keeps size() - 1 below from wrapping
  // around.
  if (sorted.empty()) return u;
  for (std::size_t i = 0; i < kMaxStops; ++i) {
    // Slots past the last stop repeat it: stops at 0 and 1 give the positions 0, 1, 1 and so on.
    // Stops beyond kMaxStops are dropped.
    const GradientMapStop& stop = sorted[std::min(i, sorted.size() - 1)];
    u.positions[i] = static_cast<float>(stop.position);
    u.reds[i] = static_cast<float>(stop.color.r);
    u.greens[i] = static_cast<float>(stop.color.g);
    u.blues[i] = static_cast<float>(stop.color.b);
  }
  return u;
}

// Gives none when all six shifts are near zero, so the caller can leave the step out. Otherwise
// the shifted primaries become the columns of a row-major matrix, whose rows are then scaled to
// keep greys grey.
std::optional<std::array<double, 9>> CameraCalibration::matrix() const {
  const std::array<double, 6> p = primaries();
  if (std::all_of(p.begin(), p.end(), [](double v) { return std::abs(v) < kEpsilon; })) return std::nullopt;
  // The colour each primary turns into: its hue moved by 30 degrees a unit, fully saturated
  // at full value on the 8-bit grid, then pushed from its luminance by the saturation shift.
  std::array<std::array<double, 3>, 3> primary{};
  for (int i = 0; i < 3; ++i) {
    const double hueShift = clamp(p[i * 2], -1, 1);
    const double satShift = clamp(p[i * 2 + 1], -1, 1);
    double hue = std::fmod(i * 120.0 + hueShift * 30, 360.0);
    // fmod keeps the sign, so red moved by -1 gives -30 and has to wrap to 330 before a sector is
    // chosen.
    if (hue < 0) hue += 360;
    // The channel between the full one and the empty one. Red moved by +1 has hue 30, so x is 0.5
    // and the colour (1, 0.5, 0); rounding below makes the middle channel 128/255.
    const double x = 1 - std::abs(std::fmod(hue / 60, 2.0) - 1);
    std::array<double, 3> c;
    if (hue < 60) c = {1, x, 0};
    else if (hue < 120) c = {x, 1, 0};
    else if (hue < 180) c = {0, 1, x};
    else if (hue < 240) c = {0, x, 1};
    else if (hue < 300) c = {x, 0, 1};
    else c = {1, 0, x};
    for (double& v : c) v = std::round(v * 255) / 255;
    const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    // A shift of -1 halves the distance from luminance and +1 makes it one and a half times as
    // large. Channels may then leave 0..1 and are not clamped.
    const double k = satShift * 0.5 + 1;
    for (int ch = 0; ch < 3; ++ch) primary[i][ch] = y + (c[ch] - y) * k;
  }
  std::array<double, 9> m{};
  for (int row = 0; row < 3; ++row) {
    double sum = 0;
    for (int col = 0; col < 3; ++col) {
      m[row * 3 + col] = primary[col][row];
      sum += primary[col][row];
    }
    // Dividing by the row's sum makes equal inputs give equal outputs. With red at hue 30 the
    // green row is 0.502, 1, 0 and becomes about 0.334, 0.666, 0. A sum near zero is left
    // undivided.
    if (std::abs(sum) >= kEpsilon) {
      for (int col = 0; col < 3; ++col) m[row * 3 + col] /= sum;
    }
  }
  return m;
}

std::optional<Matrix3> multiply3x3(const std::optional<Matrix3>& a, const std::optional<Matrix3>& b) {
  if (!a) return b;
  if (!b) return a;
  Matrix3 p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += (*a)[i * 3 + k] * (*b)[k * 3 + j];
      p[i * 3 + j] = sum;
    }
  }
  return p;
}

std::pair<double, double> vignetteEdges(double midpoint, double feather) {
  // The general formula also gives 0.5 and 1.0 here, as centre 0.75 and half 0.25; returning early
  // makes the defaults free of rounding.
  if (std::abs(midpoint - 0.5) < kEpsilon && std::abs(feather - 0.5) < kEpsilon) return {0.5, 1.0};
  const double m = clamp(midpoint, 0, 1);
  const double f = clamp(feather, 0, 1);
  // The midpoint moves the centre between 0.5 and 1.0. Midpoint 1 with feather 0 gives a half
  // width of 0.025 and so the edges 0.975 and 1.025.
  const double centre = (m - 0.5) * 0.5 + 0.75;
  const double half = (f * 0.9 + 0.05) / 2;
  return {centre - half, std::max(centre + half, centre - half + 0.001)};
}

std::array<double, adjustment_uniform::kCount> adjustmentUniforms(const ImageAdjustments& set,
                                                                  const AdjustmentUniformInputs& in) {
  namespace u = adjustment_uniform;
  std::array<double, u::kCount> out{};
  // Copies as many values as the container holds, with no check against the layout: a block that
  // grows would run into the slots of the next one.
  auto put = [&out](int at, const auto& values) {
    for (std::size_t i = 0; i < values.size(); ++i) out[static_cast<std::size_t>(at) + i] = values[i];
  };

  out[u::kSize] = in.width;
  out[u::kSize + 1] = in.height;
  // The matrix leaves out hue and saturation because they travel in slots of their own, kHueShift
  // and kSaturation.
  put(u::kMatrix, composedMatrixFor(set, false));
  // Ten neighbouring slots in one go, so this order must match the offsets from kExposure to
  // kChromaticAberration.
  put(u::kExposure, std::array{set.exposure, set.highlights, set.shadows, set.whites, set.blacks, set.sharpness,
                               set.vignette, set.grainIntensity, set.grainSize, set.chromaticAberration});
  out[u::kLutStrength] = in.hasLut && in.lutIntensity > 0 ? clamp(in.lutIntensity, 0, 1) : 0;
  out[u::kLutSize] = in.lutSize;
  out[u::kCurveFlag] = in.hasCurveLut ? 1 : 0;

  if (set.hsl && !set.hsl->isIdentity()) {
    put(u::kMixer, set.hsl->toUniforms());
    out[u::kMixerFlag] = 1;
  }
  out[u::kVibrance] = set.vibrance;
  out[u::kClarity] = set.clarity;

  const std::optional<Matrix3> mixer =
      set.channelMixer && !set.channelMixer->isIdentity() ? std::optional<Matrix3>(set.channelMixer->m) : std::nullopt;
  // No identity test is needed, since matrix() itself gives none for unshifted primaries. As the
  // right-hand factor, the calibration acts before the mixer.
  const std::optional<Matrix3> calibration = set.calibration ? set.calibration->matrix() : std::nullopt;
  if (const std::optional<Matrix3> combined = multiply3x3(mixer, calibration)) {
    put(u::kColorMatrix3, *combined);
    out[u::kColorMatrix3Flag] = 1;
  } else {
    put(u::kColorMatrix3, Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1});
  }

  if (splitToneActive(set)) {
    put(u::kSplitTone, set.splitTone->toUniforms());
    out[u::kSplitToneFlag] = 1;
    put(u::kSplitToneExtra, set.splitTone->toExtraUniforms());
  } else {
    // Neutral split tone: the nine colour channels and the blending slot are 0.5, while strength,
    // balance and the rest stay 0.
    for (int i = 0; i < 9; ++i) out[u::kSplitTone + i] = 0.5;
    out[u::kSplitToneExtra + 7] = 0.5;
  }

  if (set.gradientMap && !set.gradientMap->isIdentity()) {
    const GradientMap::Uniforms g = set.gradientMap->toUniforms();
    put(u::kGradientMap, g.positions);
    put(u::kGradientMap + 5, g.reds);
    put(u::kGradientMap + 10, g.greens);
    put(u::kGradientMap + 15, g.blues);
    out[u::kGradientMapCount] = static_cast<double>(set.gradientMap->count());
    out[u::kGradientMapAmount] = clamp(set.gradientMap->amount, 0, 1);
  }

  // The overlay has no flag; when it is left out, its opacity slot stays 0.
  if (overlayActive(set)) put(u::kColorOverlay, set.colorOverlay->toUniforms());

  out[u::kCaAngle] = set.caAngle * kPi / 180;
  out[u::kCaRadial] = clamp(set.caRadialIntensity, 0, 1);
  // Sent as a whole number from 3 to 24: 7.6 becomes 8 and 0 becomes 3.
  out[u::kCaSamples] = std::round(clamp(set.caSamples, 3, 24));
  out[u::kBokehRadius] = clamp(set.bokehRadius, 0, 1);
  out[u::kBokehTilt] = set.bokehTilt * kPi / 180;
  out[u::kBokehFocusArea] = clamp(set.bokehFocusArea, 0, 1);
  out[u::kBokehFocusArea + 1] = clamp(set.bokehFocusX, 0, 1);
  out[u::kBokehFocusArea + 2] = clamp(set.bokehFocusY, 0, 1);
  out[u::kInvert] = set.invert;
  out[u::kPosterize] = set.posterizeLevels;
  out[u::kThreshold] = set.threshold;
  out[u::kHueShift] = set.hueShift;
  out[u::kSaturation] = clamp(set.saturation, -1, 1);
  const auto [inner, outer] = vignetteEdges(set.vignetteMidpoint, set.vignetteFeather);
  out[u::kVignetteEdges] = inner;
  out[u::kVignetteEdges + 1] = outer;
  out[u::kVignetteRoundness] = clamp(set.vignetteRoundness, -1, 1);
  out[u::kGrainRoughness] = clamp(set.grainRoughness, 0, 1);

  if (blackWhiteActive(set)) put(u::kBlackWhite, set.blackWhite->toUniforms());
  out[u::kTexture] = clamp(set.texture, -1, 1);
  out[u::kDehaze] = clamp(set.dehaze, -1, 1);
  out[u::kShadowTint] = set.calibration ? clamp(set.calibration->shadowTint, -1, 1) : 0;

  if (set.selectiveColor && !set.selectiveColor->isIdentity()) {
    put(u::kSelectiveColor, set.selectiveColor->toUniforms());
    out[u::kSelectiveColorFlag] = 1;
  }
  return out;
}

}  // namespace kestrune
