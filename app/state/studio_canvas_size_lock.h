#pragma once
// The studio canvas size lock: true while the app-icon studio or the studio frames work on the
// active document.
// While it holds, the tool state refuses the crop, slice and slice-select tools.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// The active document session's id alone, so that only a change of the active tab is heard.
extern const toolkit::Provider<std::optional<std::string>> activeDocumentSessionIdProvider;

extern const toolkit::Provider<bool> studioCanvasSizeLockedProvider;

}  // namespace kestrune
