#pragma once
// The frame whose content is being placed, or none.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct FrameContentEdit {
  std::string frameLayerId;
  std::optional<std::string> slotId;

  bool operator==(const FrameContentEdit&) const = default;
};

// Never opened by this edition; the document sessions and the history hooks find it empty.
class FrameContentEditNotifier : public toolkit::StateNotifier<std::optional<FrameContentEdit>> {
 public:
  FrameContentEditNotifier() : toolkit::StateNotifier<std::optional<FrameContentEdit>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<FrameContentEditNotifier> frameContentEditProvider;

}  // namespace kestrune
