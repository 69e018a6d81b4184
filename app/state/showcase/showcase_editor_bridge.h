#pragma once
// The editor's command bridge over the showcase histories: outside tools replace the active
// icon's showcase through the same command the window's timeline edits use, one undo step
// of the active session's showcase history, and step that history back and forth.
#include <memory>
#include <optional>
#include <string>

#include "app/state/editor_command_bridge.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseEditorCommandBridge final : public EditorCommandBridge {
 public:
  explicit ShowcaseEditorCommandBridge(toolkit::ProviderContainer& container) : container_(container) {}

  std::optional<std::string> commitShowcase(const ShowcaseTimeline& timeline, const std::string& label) override;
  std::optional<std::string> undoShowcase() override;
  std::optional<std::string> redoShowcase() override;

 private:
  std::optional<std::string> step(bool redo);
  toolkit::ProviderContainer& container_;
};

// Registers the showcase bridge in the container's editor command bridge slot.
void registerShowcaseEditorCommandBridge(toolkit::ProviderContainer& container);

}  // namespace kestrune
