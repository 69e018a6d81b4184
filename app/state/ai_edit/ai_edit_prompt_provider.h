#pragma once
// Where the AI edit prompt points, while it is shown.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct AiEditPromptTarget {
  std::string layerId;
  std::optional<Rect> region;

  bool operator==(const AiEditPromptTarget&) const = default;
};

// Set to none on page loads, switches, opens and closes of tabs, and the last close.
class AiEditPromptNotifier : public toolkit::StateNotifier<std::optional<AiEditPromptTarget>> {
 public:
  AiEditPromptNotifier() : toolkit::StateNotifier<std::optional<AiEditPromptTarget>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<AiEditPromptNotifier> aiEditPromptProvider;

}  // namespace kestrune
