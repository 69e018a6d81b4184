#pragma once
// What the history hooks and the document sessions do to an open layer-style edit.
#include <functional>

#include "app/state/layer_style_edit_provider.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Keeps the open edit's style on the layer; the edit stays open with `keepOpen`, else it
// ends. Returns at once when no edit is open.
void commitLayerStyleSession(toolkit::ProviderContainer& reader, bool keepOpen = false);

// Puts the layer's style back as it was when `edit` opened, then ends it through `end`.
void restoreAndEndLayerStyleSession(const std::function<void()>& end, const LayerStyleEdit& edit);

}  // namespace kestrune
