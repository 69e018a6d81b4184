#pragma once
// A crop waiting for the user to confirm it.
#include <optional>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PendingCropConfirmation {
  Rect rect;
  std::optional<double> rotationDegrees;

  bool operator==(const PendingCropConfirmation&) const = default;
};

// Set to none on every page load and when the last tab closes.
class CropConfirmationNotifier : public toolkit::StateNotifier<std::optional<PendingCropConfirmation>> {
 public:
  CropConfirmationNotifier() : toolkit::StateNotifier<std::optional<PendingCropConfirmation>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<CropConfirmationNotifier> cropConfirmationProvider;

}  // namespace kestrune
