#pragma once
// Where the pointer is over the canvas, in canvas units, or none.
#include <optional>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Set to none on page loads and the last close.
class CursorPositionNotifier : public toolkit::StateNotifier<std::optional<Point>> {
 public:
  CursorPositionNotifier() : toolkit::StateNotifier<std::optional<Point>>(std::nullopt) {}

};

extern const toolkit::StateNotifierProvider<CursorPositionNotifier> cursorPositionProvider;

}  // namespace kestrune
