#pragma once
// What an adjustment layer (or an adjust smart filter) does, and the members of an adjustment
// set each kind keeps: a set is always reduced to them by sanitizeFor.
#include <optional>
#include <span>
#include <string_view>

#include "app/layers/image/adjustment_field.h"
#include "app/layers/image/image_adjustments.h"

namespace kestrune {

// Stored by token, the value's name.
enum class AdjustmentKind {
  brightnessContrast,
  levels,
  curves,
  exposure,
  vibrance,
  hueSaturation,
  colorBalance,
  blackAndWhite,
  photoFilter,
  channelMixer,
  gradientMap,
  colorLookup,
  invert,
  posterize,
  threshold,
  calibration,
  selectiveColor,
};

// The structured members a kind may keep.
enum class AdjustmentSubModel {
  toneCurves,
  hsl,
  splitTone,
  channelMixer,
  gradientMap,
  colorOverlay,
  lut,  // lutId with lutIntensity
  selectiveColor,
};

std::span<const AdjustmentKind> allAdjustmentKinds();
std::string_view adjustmentKindToken(AdjustmentKind kind);
// The kind whose token is exactly `token` (case-sensitive); none for any other text.
std::optional<AdjustmentKind> adjustmentKindFromToken(std::string_view token);
// How a stored layer reads its kind: a missing or unknown token is brightnessContrast.
AdjustmentKind adjustmentKindOrDefault(std::optional<std::string_view> token);

// The scalar fields and the sub-models a kind keeps.
std::span<const AdjustmentField> scalarFieldsFor(AdjustmentKind kind);
std::span<const AdjustmentSubModel> subModelsFor(AdjustmentKind kind);

// A new set holding only what `kind` keeps of `source`, everything else at its default. The
// levels kind clamps its levels and derives its tone curves from them (levels that clamp to
// the identity leave neither); the black-and-white kind keeps an active black-and-white mix, or
// else makes a monochrome channel mixer from the source mixer's first row (0.3, 0.59, 0.11 by
// default). Sanitizing a sanitized set changes no value.
ImageAdjustmentsPtr sanitizeFor(AdjustmentKind kind, const ImageAdjustments& source);

}  // namespace kestrune
