/*
 * Keeps the live document and puts two steps before each publication: text is wrapped around its
 * obstacles, and the document's light is put into effect. Renaming, swapping, visibility changes
 * and newly traced contours all end in this class's setState, so none of them skips those steps.
 * Cached effect passes are dropped before the state that makes them stale is published.
 */
#include "app/state/editor_document_notifier.h"

#include "app/services/effects/layer_effect_cache.h"
#include "app/services/image/wrap_contour_cache.h"

namespace kestrune {

namespace {

// The cached effect passes of every group in the tree, at any depth.
void _invalidateGroupEffectCaches(const LayerList& layers) {
  for (const auto& layer : layers) {
    if (const LayerList* children = layer->groupChildren()) {
      LayerEffectCache::instance().invalidateLayer(layer->id);
      _invalidateGroupEffectCaches(*children);
    }
  }
}

LayerList rebuildWithVisibility(const LayerList& layers, const EditorDocumentNotifier::VisibilityRule& rule) {
  LayerList::Items rebuilt;
  rebuilt.reserve(layers.size());
  for (const auto& layer : layers) {
    const std::optional<bool> visible = rule ? rule(*layer) : std::nullopt;
    if (const LayerList* children = layer->groupChildren()) {
      // A hidden group does not hide its children: each gets its own answer from the rule, and an
      // empty rule answers none for every layer.
      rebuilt.push_back(layer->withGroupChildren(rebuildWithVisibility(*children, rule))->withVisibility(visible));
    } else {
      rebuilt.push_back(layer->withVisibility(visible));
    }
  }
  return LayerList(std::move(rebuilt));
}

}  // namespace

// The base takes the default document directly, so wrapping and the light are first applied at the
// first setState.
EditorDocumentNotifier::EditorDocumentNotifier() : StateNotifier(EditorDocumentState::defaultState()) {
  wrapListener_ = WrapContourCache::instance().addListener([this] {
    if (mounted()) setState(state());
  });
}

// The listener captures this, so it must leave the shared cache before the object goes.
EditorDocumentNotifier::~EditorDocumentNotifier() { WrapContourCache::instance().removeListener(wrapListener_); }

void EditorDocumentNotifier::setState(EditorDocumentState next) {
  // The list is replaced only when wrapping changed it; otherwise the layers keep their identity,
  // on which document equality rests.
  if (LayerList wrapped = applyTextWrapCached(next.layers); !wrapped.sameAs(next.layers)) {
    next = next.copyWith({.layers = std::move(wrapped)});
  }
  // Set before publishing, or a listener reading the light in effect would get the previous
  // document's.
  GlobalLightScope::setCurrent(next.globalLight);
  StateNotifier::setState(std::move(next));
}

void EditorDocumentNotifier::replaceState(EditorDocumentState next) {
  LayerEffectCache::instance().clear();
  setState(std::move(next));
}

void EditorDocumentNotifier::setName(const std::string& name) {
  if (state().name == name) return;
  setState(state().copyWith({.name = name}));
}

void EditorDocumentNotifier::applyVisibility(const VisibilityRule& rule) {
  _invalidateGroupEffectCaches(state().layers);
  setState(state().copyWith({.layers = rebuildWithVisibility(state().layers, rule)}));
}

}  // namespace kestrune

namespace kestrune {

const toolkit::StateNotifierProvider<EditorDocumentNotifier> editorDocumentProvider(
    [](toolkit::Ref&) { return std::make_unique<EditorDocumentNotifier>(); }, "editorDocument");

}  // namespace kestrune
