#pragma once
// The sky replacement being edited on a layer.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct SkyEditState {
  bool isOpen = false;
  std::optional<std::string> layerId;

  bool operator==(const SkyEditState&) const = default;
};

// No operations of its own; never opened by this edition.
class SkyEditNotifier : public toolkit::StateNotifier<SkyEditState> {
 public:
  SkyEditNotifier() : toolkit::StateNotifier<SkyEditState>(SkyEditState{}) {}

};

extern const toolkit::StateNotifierProvider<SkyEditNotifier> skyEditStateProvider;

}  // namespace kestrune
