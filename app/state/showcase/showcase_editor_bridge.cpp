/*
 * Carries showcase edits, undo and redo from the editor bridge to the history of the active
 * document session. Each call looks up the session, its history and the studio anew, so it follows
 * a change of document. Success is judged by looking at the history's stacks afterwards.
 */
#include "app/state/showcase/showcase_editor_bridge.h"

#include "app/commands/appicon/appicon_commands.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/showcase/showcase_histories.h"

namespace kestrune {

namespace {
constexpr const char* kNoDocument = "no document is open";
}  // namespace

std::optional<std::string> ShowcaseEditorCommandBridge::commitShowcase(const ShowcaseTimeline& timeline,
                                                                       const std::string& label) {
  const std::optional<std::string> session = container_.read(documentSessionManagerProvider).activeId;
  if (!session) return kNoDocument;
  AppIconStudioController& studio = container_.notifier(appIconStudioProvider);
  HistoryManager& history = container_.read(showcaseHistoriesProvider)->forSession(*session);
  CommandContext context;
  context.appIconStudio = &studio;
  // The studio's present showcase is stored as the old value, so it must be read before execute
  // changes it; nullopt there makes undo clear the showcase.
  auto command = std::make_shared<SetShowcaseTimelineCommand>(studio.state().showcase, timeline, label);
  history.execute(command, context);
  const auto& undo = history.undoStack();
  // Compares pointers and not labels, since an earlier command on top may carry the same label.
  if (undo.empty() || undo.back().command != command) return "the showcase history refused the change";
  return std::nullopt;
}

// Gives the label of the command that was stepped over, or nullopt when no document is open, the
// stack is empty or the step was refused.
std::optional<std::string> ShowcaseEditorCommandBridge::step(bool redo) {
  const std::optional<std::string> session = container_.read(documentSessionManagerProvider).activeId;
  if (!session) return std::nullopt;
  HistoryManager& history = container_.read(showcaseHistoriesProvider)->forSession(*session);
  const auto& stack = redo ? history.redoStack() : history.undoStack();
  if (stack.empty()) return std::nullopt;
  // A copy of the shared pointer, because the step changes the stack and the command is still
  // needed for the comparison and its label.
  const std::shared_ptr<Command> next = stack.back().command;
  CommandContext context;
  context.appIconStudio = &container_.notifier(appIconStudioProvider);
  if (redo) {
    history.redo(context);
  } else {
    history.undo(context);
  }
  // A refused step leaves the command where it was.
  const auto& after = redo ? history.redoStack() : history.undoStack();
  // With A and B on the undo stack, a successful undo leaves A on top and returns B's label; if B
  // is still on top, nothing was undone.
  if (!after.empty() && after.back().command == next) return std::nullopt;
  return next->label();
}

std::optional<std::string> ShowcaseEditorCommandBridge::undoShowcase() { return step(false); }
std::optional<std::string> ShowcaseEditorCommandBridge::redoShowcase() { return step(true); }

void registerShowcaseEditorCommandBridge(toolkit::ProviderContainer& container) {
  container.notifier(editorCommandBridgeProvider).setState(std::make_shared<ShowcaseEditorCommandBridge>(container));
}

}  // namespace kestrune
