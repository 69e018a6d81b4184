#pragma once
// The slot through which tools outside the editor window reach the editor's commands. It
// stays empty until an editor fills it; tools that need it then answer that the editor is
// not ready.
#include <memory>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseTimeline;

// What an editor offers to outside tools.
class EditorCommandBridge {
 public:
  virtual ~EditorCommandBridge() = default;
  // Replaces the active icon's showcase as one undo step of the active session's showcase
  // history, labelled `label`; a refusal text, none on success.
  virtual std::optional<std::string> commitShowcase(const ShowcaseTimeline& timeline, const std::string& label) = 0;
  // Takes back (puts back) the newest step of the active session's showcase history; the
  // step's label, none when there was nothing to step.
  virtual std::optional<std::string> undoShowcase() = 0;
  virtual std::optional<std::string> redoShowcase() = 0;
};

class EditorCommandBridgeNotifier : public toolkit::StateNotifier<std::shared_ptr<EditorCommandBridge>> {
 public:
  EditorCommandBridgeNotifier() : toolkit::StateNotifier<std::shared_ptr<EditorCommandBridge>>(nullptr) {}
};

extern const toolkit::StateNotifierProvider<EditorCommandBridgeNotifier> editorCommandBridgeProvider;

}  // namespace kestrune
