#pragma once
// The open paint-brush session of the canvas editor, or none.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct PaintBrushSession {
  std::string layerId;
  int strokeCount = 0;

  bool operator==(const PaintBrushSession&) const = default;
};

// Never opened by this edition; the document sessions and the history hooks find it empty.
class PaintBrushSessionNotifier : public toolkit::StateNotifier<std::optional<PaintBrushSession>> {
 public:
  PaintBrushSessionNotifier() : toolkit::StateNotifier<std::optional<PaintBrushSession>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<PaintBrushSessionNotifier> paintBrushSessionProvider;

}  // namespace kestrune
