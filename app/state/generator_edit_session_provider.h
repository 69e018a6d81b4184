#pragma once
// The generator layer being edited in the "generate" panel, or none.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct GeneratorEditSession {
  std::string layerId;

  bool operator==(const GeneratorEditSession&) const = default;
};

// Never opened by this edition; the document sessions and the history hooks find it empty.
class GeneratorEditSessionNotifier : public toolkit::StateNotifier<std::optional<GeneratorEditSession>> {
 public:
  GeneratorEditSessionNotifier() : toolkit::StateNotifier<std::optional<GeneratorEditSession>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<GeneratorEditSessionNotifier> generatorEditSessionProvider;

}  // namespace kestrune
