#pragma once
// The undo history: runs commands, keeps them on an undo and a redo stack, bounds the
// history per page and by memory, and publishes a summary into a HistoryNotifier.
//
// A step's bucket is its page tag, or, when it has none, the current page tag at the time
// it is looked at. Every bucket keeps its newest 200 undo steps; the summed estimated bytes
// of both stacks stay within 768 MiB, older undo steps going first (never the newest step
// of a bucket), then redo steps from the far end.
//
// A command is released (Command::release) when the history refuses it, trims it, discards
// it from the redo stack, or when disposeStacks is called on stacks holding it; moving it
// between the stacks, exporting and importing never release it. Everything runs on the UI
// thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands/base/command.h"
#include "app/commands/base/history_state.h"
#include "app/commands/base/page_lock_policy.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// How the canvas moved under the document: the whole session's pages or the active one.
struct CanvasRemap {
  bool wholeSession = false;
  toolkit::Matrix4 matrix;
};

struct HistoryEntry {
  std::shared_ptr<Command> command;
  // The page that was active when the step was recorded; none without a page-tag hook.
  std::optional<std::string> pageTag;
};

// Both stacks of a history, as handed out by exportStacks: `undo` oldest first, `redo` in
// the manager's order (its last entry is the next to redo).
struct HistoryStacks {
  std::vector<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;

  static const HistoryStacks& empty();
};

class HistoryManager {
 public:
  static constexpr int maxStepsPerPage = 200;
  static constexpr std::int64_t maxBytes = 805'306'368;

  explicit HistoryManager(HistoryNotifier& notifier);
  HistoryManager(const HistoryManager&) = delete;
  HistoryManager& operator=(const HistoryManager&) = delete;

  // Hooks; a missing one is skipped.
  std::function<void()> onChanged;  // after every publish of execute, undo and redo
  // After a step that changed the document's canvas size (this manager always passes no
  // remap); setting it switches canvas-size tracking on.
  std::function<void(const std::optional<CanvasRemap>&)> onCanvasResized;
  std::function<void()> beforeExecute;   // once per accepted execute, before the command runs
  std::function<void()> beforeUndoRedo;  // at the start of every undo and redo not refused
  std::function<void(Command&)> afterExecute;  // last step of an accepted execute
  std::function<std::optional<std::string>()> currentPageTag;
  std::function<std::optional<PageLock>(const std::string& pageTag)> pageLockFor;
  std::function<void(const std::string& refusal)> onRefused;
  std::function<void(const std::string& pageTag)> focusPage;  // before stepping a step of another page

  // Runs and records the command, or refuses it (and releases it). A command whose execute
  // throws leaves both stacks as they were; the error reaches the caller.
  void execute(std::shared_ptr<Command> command, CommandContext& context);
  // Reverts the newest step, if any.
  void undo(CommandContext& context);
  // Re-applies the next redo step, if any.
  void redo(CommandContext& context);

  // Copies of both stacks; the manager keeps its own.
  HistoryStacks exportStacks() const;
  // Replaces both stacks and publishes the summary without onChanged (switching documents
  // changes nothing); nothing is released or trimmed and the trimmed buckets stay.
  void importStacks(const HistoryStacks& stacks);
  // Releases every command of the undo list, then of the redo list, in list order. The
  // lists are not cleared.
  static void disposeStacks(const HistoryStacks& stacks);

  // For owners that drop a history: empties both stacks and the trimmed buckets without
  // releasing anything (the caller disposed the stacks first).
  void clearStacks();
  // Publishes the summary, then runs onChanged.
  void syncState();

  const std::vector<HistoryEntry>& undoStack() const { return undo_; }
  const std::vector<HistoryEntry>& redoStack() const { return redo_; }

  // Expires when this manager is destroyed. Work that waits before it steps a history it
  // does not own (an undo held back by a bake, while the tab may close) checks it first.
  std::weak_ptr<const void> lifetime() const { return lifetime_; }
  // Buckets from which older steps were dropped.
  const std::set<std::optional<std::string>>& trimmedTags() const { return trimmedTags_; }

  // The process-wide design-run lock: while a design run holds the page it answers the
  // refusal text for the user's edits, undos and redos. Unset, nothing is refused.
  using DesignRunRefusal = std::function<std::optional<std::string>()>;
  static void setDesignRunRefusal(DesignRunRefusal refusal);

 private:
  bool refusedByDesignRun();
  std::optional<std::string> pageTagNow() const;
  std::optional<CommandContext::CanvasExtent> rememberCanvas(const CommandContext& context) const;
  void notifyIfCanvasSizeChanged(const std::optional<CommandContext::CanvasExtent>& before,
                                 const CommandContext& context);
  void step(CommandContext& context, bool forward);
  void trim();
  void discardRedoStack();
  void publish();

  HistoryNotifier& notifier_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
  std::vector<HistoryEntry> undo_;
  std::vector<HistoryEntry> redo_;
  std::set<std::optional<std::string>> trimmedTags_;
};

}  // namespace kestrune
