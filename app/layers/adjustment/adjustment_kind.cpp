/*
 * Converts adjustment kinds to stored tokens and back, and reduces an adjustment set to the
 * members one kind keeps. The static tables drive both halves, and the spans handed out point into
 * them, so they stay valid for the whole run. sanitizeFor starts from a default set and first
 * copies the fields and sub-models the tables list for the kind. A second switch then handles the
 * members the tables do not carry and may overwrite what the first step copied, so the two steps
 * must stay in this order.
 */
#include "app/layers/adjustment/adjustment_kind.h"

#include <array>
#include <memory>
#include <vector>

namespace kestrune {

namespace {

using K = AdjustmentKind;
using F = AdjustmentField;
using S = AdjustmentSubModel;

// The lookups go by value and not by position, except that the first entry is also the answer for
// a kind the table does not hold.
constexpr std::array<std::pair<K, std::string_view>, 17> kTokens{{
    {K::brightnessContrast, "brightnessContrast"},
    {K::levels, "levels"},
    {K::curves, "curves"},
    {K::exposure, "exposure"},
    {K::vibrance, "vibrance"},
    {K::hueSaturation, "hueSaturation"},
    {K::colorBalance, "colorBalance"},
    {K::blackAndWhite, "blackAndWhite"},
    {K::photoFilter, "photoFilter"},
    {K::channelMixer, "channelMixer"},
    {K::gradientMap, "gradientMap"},
    {K::colorLookup, "colorLookup"},
    {K::invert, "invert"},
    {K::posterize, "posterize"},
    {K::threshold, "threshold"},
    {K::calibration, "calibration"},
    {K::selectiveColor, "selectiveColor"},
}};

// Has to follow the order of the enumerators. With fewer than 17 values the rest would silently be
// filled with the zero enumerator, brightnessContrast.
constexpr std::array<K, 17> kKinds{K::brightnessContrast, K::levels, K::curves, K::exposure, K::vibrance,
                                   K::hueSaturation, K::colorBalance, K::blackAndWhite, K::photoFilter,
                                   K::channelMixer, K::gradientMap, K::colorLookup, K::invert, K::posterize,
                                   K::threshold, K::calibration, K::selectiveColor};

constexpr std::array<F, 2> kBrightnessContrastFields{F::brightness, F::contrast};
constexpr std::array<F, 2> kExposureFields{F::exposure, F::blacks};
constexpr std::array<F, 2> kVibranceFields{F::vibrance, F::saturation};
constexpr std::array<F, 2> kHueSaturationFields{F::hueShift, F::saturation};

constexpr std::array<S, 1> kToneCurves{S::toneCurves};
constexpr std::array<S, 1> kHsl{S::hsl};
constexpr std::array<S, 1> kSplitTone{S::splitTone};
constexpr std::array<S, 1> kChannelMixer{S::channelMixer};
constexpr std::array<S, 1> kGradientMap{S::gradientMap};
constexpr std::array<S, 1> kColorOverlay{S::colorOverlay};
constexpr std::array<S, 1> kLut{S::lut};
constexpr std::array<S, 1> kSelectiveColor{S::selectiveColor};

// The red, green and blue weights add up to 1, so white stays white when it is turned to grey.
const std::array<double, 3> kDefaultGreyWeights{0.3, 0.59, 0.11};

}  // namespace

std::span<const AdjustmentKind> allAdjustmentKinds() { return kKinds; }

std::string_view adjustmentKindToken(AdjustmentKind kind) {
  for (const auto& [k, token] : kTokens) {
    if (k == kind) return token;
  }
  return kTokens.front().second;
}

std::optional<AdjustmentKind> adjustmentKindFromToken(std::string_view token) {
  for (const auto& [k, name] : kTokens) {
    if (name == token) return k;
  }
  return std::nullopt;
}

AdjustmentKind adjustmentKindOrDefault(std::optional<std::string_view> token) {
  if (!token) return K::brightnessContrast;
  return adjustmentKindFromToken(*token).value_or(K::brightnessContrast);
}

std::span<const AdjustmentField> scalarFieldsFor(AdjustmentKind kind) {
  switch (kind) {
    case K::brightnessContrast: return kBrightnessContrastFields;
    case K::exposure: return kExposureFields;
    case K::vibrance: return kVibranceFields;
    case K::hueSaturation: return kHueSaturationFields;
    // Kinds without plain scalar fields; invert, posterize and threshold do have a number each,
    // but sanitizeFor copies it in its last switch.
    default: return {};
  }
}

std::span<const AdjustmentSubModel> subModelsFor(AdjustmentKind kind) {
  switch (kind) {
    case K::levels:
    case K::curves: return kToneCurves;
    case K::hueSaturation: return kHsl;
    case K::colorBalance: return kSplitTone;
    // The mixer listed for blackAndWhite is only provisional: sanitizeFor later either clears it
    // or replaces it with a monochrome one.
    case K::blackAndWhite:
    case K::channelMixer: return kChannelMixer;
    case K::photoFilter: return kColorOverlay;
    case K::gradientMap: return kGradientMap;
    case K::colorLookup: return kLut;
    case K::selectiveColor: return kSelectiveColor;
    default: return {};
  }
}

ImageAdjustmentsPtr sanitizeFor(AdjustmentKind kind, const ImageAdjustments& source) {
  ImageAdjustmentFields out;
  for (AdjustmentField field : scalarFieldsFor(kind)) {
    // The field is reached through a pointer to member, so a new scalar in the tables needs no
    // extra case here.
    double ImageAdjustmentFields::*member = adjustmentFieldMember(field);
    out.*member = source.*member;
  }
  for (AdjustmentSubModel sub : subModelsFor(kind)) {
    switch (sub) {
      case S::toneCurves: out.toneCurves = source.toneCurves; break;
      case S::hsl: out.hsl = source.hsl; break;
      case S::splitTone: out.splitTone = source.splitTone; break;
      case S::channelMixer: out.channelMixer = source.channelMixer; break;
      case S::gradientMap: out.gradientMap = source.gradientMap; break;
      case S::colorOverlay: out.colorOverlay = source.colorOverlay; break;
      // The intensity has no meaning without its table, so both travel as one sub-model.
      case S::lut:
        out.lutId = source.lutId;
        out.lutIntensity = source.lutIntensity;
        break;
      case S::selectiveColor: out.selectiveColor = source.selectiveColor; break;
    }
  }
  switch (kind) {
    case K::invert: out.invert = source.invert; break;
    case K::posterize: out.posterizeLevels = source.posterizeLevels; break;
    case K::threshold: out.threshold = source.threshold; break;
    case K::calibration: out.calibration = source.calibration; break;
    case K::blackAndWhite:
      // The negated comparison lets a NaN amount count as active, which a plain "greater than"
      // would not. An amount of 0.7 keeps the mix; 0 or a negative one falls to the mixer branch.
      if (source.blackWhite && !(source.blackWhite->amount <= 1e-6)) {
        out.blackWhite = source.blackWhite;
        out.channelMixer = nullptr;
      } else {
        // An identity mixer counts as no mixer, so the default grey weights are used instead of
        // its own first row.
        const bool mixed = source.channelMixer && !source.channelMixer->isIdentity();
        const std::array<double, 3> weights = mixed ? source.channelMixer->monochromeWeights() : kDefaultGreyWeights;
        // A first row of 0.5, 0.4, 0.1 becomes all three rows, and a second pass reads the same
        // row back.
        out.channelMixer = std::make_shared<const ChannelMixer>(ChannelMixer::monochrome(weights));
      }
      break;
    case K::levels:
      if (source.levels) {
        // Clamping comes before the identity test, so out-of-range levels such as an input range
        // of -0.5 to 1.5 are recognised as having no effect.
        const ToneLevels clamped{source.levels->rgb.clamped(), source.levels->r.clamped(), source.levels->g.clamped(),
                                 source.levels->b.clamped()};
        if (clamped.isIdentity()) {
          out.levels = nullptr;
          // The curves copied by the first step have to go as well, or they would still grade the
          // image.
          out.toneCurves = nullptr;
        } else {
          out.levels = std::make_shared<const ToneLevels>(clamped);
          // Replaces any curves of the source, so levels and curves cannot disagree.
          out.toneCurves = std::make_shared<const ToneCurves>(clamped.toCurves());
        }
      }
      break;
    default: break;
  }
  return ImageAdjustments::create(std::move(out));
}

}  // namespace kestrune
