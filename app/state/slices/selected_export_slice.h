#pragma once
// Which export slice is selected: a slice id or none, none at start.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

class SelectedExportSliceId : public toolkit::StateNotifier<std::optional<std::string>> {
 public:
  SelectedExportSliceId() : StateNotifier(std::nullopt) {}
  // Sets the selection when it differs from the current one.
  void select(std::optional<std::string> sliceId) { setState(std::move(sliceId)); }
};

extern const toolkit::StateNotifierProvider<SelectedExportSliceId> selectedExportSliceIdProvider;

}  // namespace kestrune
