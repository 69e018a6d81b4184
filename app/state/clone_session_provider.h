#pragma once
// The open clone-stamp session of the canvas editor, or none: a texture patch that copies
// pixels from a source point.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct TexturePatchSession {
  std::string layerId;
  std::optional<Point> sourcePoint;
  int strokeCount = 0;

  bool operator==(const TexturePatchSession&) const = default;
};

// The notifier of texture-patch sessions; the clone session is one of them.
class TexturePatchSessionNotifier : public toolkit::StateNotifier<std::optional<TexturePatchSession>> {
 public:
  TexturePatchSessionNotifier() : toolkit::StateNotifier<std::optional<TexturePatchSession>>(std::nullopt) {}
};

// No operations of its own; never opened by this edition.
class CloneSessionNotifier : public TexturePatchSessionNotifier {};

extern const toolkit::StateNotifierProvider<CloneSessionNotifier> cloneSessionProvider;

}  // namespace kestrune
