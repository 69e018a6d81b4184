/*
 * Ends a solo by writing the saved visibilities back through the document notifier, then clearing
 * its own state.
 */
#include "app/state/layer_solo_provider.h"

#include "app/state/editor_document_notifier.h"

namespace kestrune {

void LayerSoloNotifier::restoreAndClear() {
  if (!state().soloedLayerId) return;
  // The copy keeps the saved values independent of this notifier's state while the document is
  // being changed.
  const std::map<std::string, bool> saved = state().savedVisibility;
  container_->notifier(editorDocumentProvider).applyVisibility([&saved](const EditorLayer& layer) {
    auto it = saved.find(layer.id);
    return std::optional<bool>(it != saved.end() ? it->second : layer.isVisible);
  });
  setState(LayerSoloState{});
}

const toolkit::StateNotifierProvider<LayerSoloNotifier> layerSoloProvider(
    [](toolkit::Ref& ref) { return std::make_unique<LayerSoloNotifier>(ref.container()); }, "layerSolo");

}  // namespace kestrune
