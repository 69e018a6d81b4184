#pragma once
// The bucket fill in progress.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct FillSessionState {
  std::optional<std::string> layerId;
  std::optional<Point> seed;
  std::optional<double> tolerance;

  bool operator==(const FillSessionState&) const = default;
};

// Reset on page loads and the last close.
class FillSessionNotifier : public toolkit::StateNotifier<FillSessionState> {
 public:
  FillSessionNotifier() : toolkit::StateNotifier<FillSessionState>(FillSessionState{}) {}
  // Sets the empty record and answers it.
  FillSessionState resetSession() {
    setState(FillSessionState{});
    return state();
  }
};

extern const toolkit::StateNotifierProvider<FillSessionNotifier> fillSessionProvider;

}  // namespace kestrune
