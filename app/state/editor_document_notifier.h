#pragma once
// The live document: the document of the active page of the active tab.
#include <functional>
#include <optional>

#include "app/state/editor_document_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class EditorDocumentNotifier : public toolkit::StateNotifier<EditorDocumentState> {
 public:
  EditorDocumentNotifier();
  ~EditorDocumentNotifier() override;

  // Every write of the document goes through here: text wraps around the layers' current
  // obstacles (applyTextWrapCached), the document's light becomes the light in effect
  // (GlobalLightScope), then the state is published. When newly traced contours land, the
  // current state is written again so that text re-wraps around them.
  void setState(EditorDocumentState next);

  // The whole document swapped outside the page machinery (a cancelled or restored
  // preview session, for example): every cached effect pass goes first.
  void replaceState(EditorDocumentState next);

  // Publishes a copy with the new name only when it differs from the current one.
  void setName(const std::string& name);

  // The layer's new visibility, or none to keep its own.
  using VisibilityRule = std::function<std::optional<bool>(const EditorLayer& layer)>;
  // Rebuilds the whole tree: every layer becomes a new object (groups at any depth with
  // their children rebuilt), with the rule's visibility. The groups' cached effect passes go
  // first, since what they hold changes.
  void applyVisibility(const VisibilityRule& rule);

 private:
  std::size_t wrapListener_ = 0;
};

extern const toolkit::StateNotifierProvider<EditorDocumentNotifier> editorDocumentProvider;

}  // namespace kestrune
