#pragma once
// The review of layers an AI run proposes, while one is shown.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct MagicLayerReview {
  std::string sourceLayerId;
  std::vector<std::string> proposedLayerIds;

  bool operator==(const MagicLayerReview&) const = default;
};

// Reset on every page load and when the last tab closes.
class MagicLayerReviewNotifier : public toolkit::StateNotifier<std::optional<MagicLayerReview>> {
 public:
  MagicLayerReviewNotifier() : toolkit::StateNotifier<std::optional<MagicLayerReview>>(std::nullopt) {}
  // Ends the review.
  void restore() { setState(std::nullopt); }
};

extern const toolkit::StateNotifierProvider<MagicLayerReviewNotifier> magicLayerReviewProvider;

}  // namespace kestrune
