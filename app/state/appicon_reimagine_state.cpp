/*
 * Takes a previewed icon design back out of the document and ends the trial session. A cancel
 * computes the baseline from the live document and the session's records, writes it to the
 * document notifier, resets the studio design and then clears the preview. The AI panel is reached
 * through two bindable functions held as statics here, so this code does not depend on the panel
 * itself.
 */
#include "app/state/appicon_reimagine_state.h"

#include <algorithm>

#include "app/state/appicon_studio_state.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor_document_notifier.h"

namespace kestrune {
namespace {

// The static is created on first use, so binding works at any time; an empty function means that
// nothing is bound.
std::function<void()>& panelClose() {
  static std::function<void()> close;
  return close;
}

std::function<bool()>& panelShowsLooks() {
  static std::function<bool()> showsLooks;
  return showsLooks;
}

bool isManagedGroup(const EditorLayer& layer) {
  return layer.groupChildren() != nullptr && (layer.name == "Tile" || layer.name == "Border");
}

}  // namespace

AppIconReimagineSession AppIconReimagineSession::copyWith(const Changes& c) const {
  AppIconReimagineSession next = *this;
  if (c.baseDesign) next.baseDesign = *c.baseDesign;
  if (c.seed) next.seed = *c.seed;
  // An empty `preview` in the changes means "leave as is", so removal needs its own flag.
  if (c.clearPreview) next.preview.reset();
  else if (c.preview) next.preview = *c.preview;
  return next;
}

EditorDocumentState AppIconReimagineSession::baselineOf(const EditorDocumentState& state) const {
  LayerList::Items layers;
  for (const EditorLayerPtr& layer : state.layers) {
    if (!layer) continue;
    if (isManagedGroup(*layer)) continue;
    EditorLayerPtr kept = layer;
    // The first baseline layer with the same id wins. One whose id is no longer in the document is
    // not added back here.
    for (const EditorLayerPtr& base : baselineLayers) {
      if (base && base->id == layer->id) {
        kept = base;
        break;
      }
    }
    layers.push_back(std::move(kept));
  }
  // Each index counts in the list as it stands after filtering and the earlier insertions, so
  // order matters. From {glyph}, (tile, 0) and then (border, 2) give tile, glyph, border.
  for (const auto& [layer, index] : baselineInsertions) {
    const int clamped = std::clamp(index, 0, static_cast<int>(layers.size()));
    layers.insert(layers.begin() + clamped, layer);
  }
  return state.copyWith({.layers = LayerList(std::move(layers))});
}

void AppIconReimagineNotifier::setPreview(std::optional<AppIconDesignState> preview) {
  if (!state()) return;
  if (!preview) setState(state()->copyWith({.clearPreview = true}));
  else setState(state()->copyWith({.preview = *preview}));
}

const toolkit::StateNotifierProvider<AppIconReimagineNotifier> appIconReimagineProvider(
    [](toolkit::Ref&) { return std::make_unique<AppIconReimagineNotifier>(); }, "appIconReimagine");

EditorDocumentState appIconDocumentAtBaseline(toolkit::ProviderContainer& reader,
                                              const AppIconReimagineSession& session) {
  return session.baselineOf(reader.notifier(editorDocumentProvider).state());
}

void cancelAppIconReimaginePreview(toolkit::ProviderContainer& reader) {
  AppIconReimagineNotifier& reimagine = reader.notifier(appIconReimagineProvider);
  if (!reimagine.state() || !reimagine.state()->preview) return;
  // A copy, so state changes made below cannot alter the session being restored.
  const AppIconReimagineSession session = *reimagine.state();
  reader.notifier(editorDocumentProvider).replaceState(appIconDocumentAtBaseline(reader, session));
  reader.notifier(appIconStudioProvider).setDesign(session.baseDesign);
  // With the preview gone, a second cancel returns early instead of restoring again.
  reimagine.setPreview(std::nullopt);
}

void cancelAppIconReimagineSession(toolkit::ProviderContainer& reader) {
  // This must come first, because end() discards the baseline it needs.
  cancelAppIconReimaginePreview(reader);
  reader.notifier(appIconReimagineProvider).end();
}

void restoreAndEndAppIconReimagineSession(const EditorDocumentState& document, const std::function<void()>& end,
                                          const std::function<void(EditorDocumentState)>& replaceState,
                                          const AppIconReimagineSession& session,
                                          const std::function<void(const AppIconDesignState&)>& setDesign) {
  if (session.preview) {
    replaceState(session.baselineOf(document));
    setDesign(session.baseDesign);
  }
  end();
}

void closeAppIconAiPanel() {
  if (panelClose()) panelClose()();
  else closeFloatingPanel("appicon-ai");
}

// Binding an empty function unbinds the panel again.
void bindAppIconAiPanelClose(std::function<void()> close) { panelClose() = std::move(close); }

// The first test matters: calling an empty std::function throws.
bool appIconAiPanelShowsLooks() { return panelShowsLooks() && panelShowsLooks()(); }

void bindAppIconAiPanelShowsLooks(std::function<bool()> showsLooks) { panelShowsLooks() = std::move(showsLooks); }

}  // namespace kestrune
