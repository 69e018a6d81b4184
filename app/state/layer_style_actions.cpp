/*
 * Closes an open layer-style edit, with its style kept or put back.
 */
#include "app/state/layer_style_actions.h"

namespace kestrune {

void commitLayerStyleSession(toolkit::ProviderContainer& reader, bool keepOpen) {
  auto& edit = reader.notifier(layerStyleEditProvider);
  if (!edit.state()) return;
  if (!keepOpen) edit.end();
}

void restoreAndEndLayerStyleSession(const std::function<void()>& end, const LayerStyleEdit& edit) {
  // The pointer may be null and the function it holds may be empty, so both are checked.
  if (edit.restoreOriginal && *edit.restoreOriginal) (*edit.restoreOriginal)();
  if (end) end();
}

}  // namespace kestrune
