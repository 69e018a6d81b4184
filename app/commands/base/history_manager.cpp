/*
 * Runs commands against a context and keeps them on two vectors whose back is the next step to
 * take. An execute passes the design-run hook and the page lock, then runs, is recorded, trimmed
 * and published; undo and redo share one routine that asks only the design-run hook and moves one
 * entry across. Page tags sort the steps into buckets for trimming and decide the dropped-steps
 * flag in the summary. Hooks run synchronously in between, so one of them, such as focusPage, may
 * change the stacks.
 */
#include "app/commands/base/history_manager.h"

#include <map>
#include <utility>

namespace kestrune {

namespace {

// A function-local static is built on first use, so the hook can be set from another unit's static
// initialisation too.
HistoryManager::DesignRunRefusal& designRunSlot() {
  static HistoryManager::DesignRunRefusal slot;
  return slot;
}

void releaseCommand(const HistoryEntry& entry) {
  if (entry.command) entry.command->release();
}

}  // namespace

const HistoryStacks& HistoryStacks::empty() {
  static const HistoryStacks none;
  return none;
}

HistoryManager::HistoryManager(HistoryNotifier& notifier) : notifier_(notifier) {}

void HistoryManager::setDesignRunRefusal(DesignRunRefusal refusal) { designRunSlot() = std::move(refusal); }

bool HistoryManager::refusedByDesignRun() {
  const auto& lock = designRunSlot();
  if (!lock) return false;
  std::optional<std::string> refusal = lock();
  if (!refusal) return false;
  if (onRefused) onRefused(*refusal);
  return true;
}

std::optional<std::string> HistoryManager::pageTagNow() const {
  if (!currentPageTag) return std::nullopt;
  return currentPageTag();
}

std::optional<CommandContext::CanvasExtent> HistoryManager::rememberCanvas(const CommandContext& context) const {
  // Without a resize hook the size is not even read; the empty result later makes
  // notifyIfCanvasSizeChanged return at once.
  if (!onCanvasResized || !context.canvasSize) return std::nullopt;
  return context.canvasSize();
}

void HistoryManager::notifyIfCanvasSizeChanged(const std::optional<CommandContext::CanvasExtent>& before,
                                               const CommandContext& context) {
  if (!before || !onCanvasResized || !context.canvasSize) return;
  const std::optional<CommandContext::CanvasExtent> now = context.canvasSize();
  if (!now) return;
  // A NaN side never equals anything, so it counts as a change.
  const bool same = now->width == before->width && now->height == before->height;
  if (!same) onCanvasResized(std::nullopt);
}

void HistoryManager::execute(std::shared_ptr<Command> command, CommandContext& context) {
  if (!command) return;
  if (refusedByDesignRun()) {
    // onRefused has already run inside refusedByDesignRun, so only the release is left.
    command->release();
    return;
  }
  if (const std::optional<std::string> tag = pageTagNow()) {
    // Without a current page tag this block is skipped; with a tag but no pageLockFor hook, or no
    // answer from it, the page counts as PageLock::none.
    const std::optional<PageLock> lock = pageLockFor ? pageLockFor(*tag) : std::nullopt;
    if (const std::optional<std::string> refusal = pageLockRefusalFor(lock.value_or(PageLock::none))) {
      command->release();
      if (onRefused) onRefused(*refusal);
      return;
    }
  }
  if (beforeExecute) beforeExecute();
  const auto sizeBefore = rememberCanvas(context);
  command->execute(context);  // a throw leaves the stacks untouched
  // The tag is read again after the command ran, so a command that switches pages is recorded
  // under the page it leaves active.
  undo_.push_back(HistoryEntry{command, pageTagNow()});
  trim();
  discardRedoStack();
  syncState();
  notifyIfCanvasSizeChanged(sizeBefore, context);
  if (afterExecute) afterExecute(*command);
}

void HistoryManager::undo(CommandContext& context) { step(context, false); }

void HistoryManager::redo(CommandContext& context) { step(context, true); }

void HistoryManager::step(CommandContext& context, bool forward) {
  if (refusedByDesignRun()) return;
  if (beforeUndoRedo) beforeUndoRedo();
  std::vector<HistoryEntry>& from = forward ? redo_ : undo_;
  std::vector<HistoryEntry>& to = forward ? undo_ : redo_;
  if (from.empty()) return;
  // The tag is a copy, so it stays valid if focusPage replaces the stacks. An untagged step
  // switches no page. The references from and to name the members themselves and so see the
  // swapped contents.
  if (const std::optional<std::string> tag = from.back().pageTag; tag && tag != pageTagNow() && focusPage) {
    focusPage(*tag);
  }
  if (from.empty()) return;  // the page switch may have swapped the stacks in
  const auto sizeBefore = rememberCanvas(context);
  HistoryEntry entry = std::move(from.back());
  from.pop_back();
  try {
    if (forward) {
      entry.command->execute(context);
    } else {
      entry.command->undo(context);
    }
  } catch (...) {
    from.push_back(std::move(entry));  // a failed step stays where it was
    throw;
  }
  to.push_back(std::move(entry));
  trim();
  syncState();
  notifyIfCanvasSizeChanged(sizeBefore, context);
}

void HistoryManager::trim() {
  const std::optional<std::string> current = pageTagNow();
  // The current tag is read once above, so untagged steps stay in one bucket for the whole trim.
  auto bucketOf = [&current](const HistoryEntry& e) { return e.pageTag ? e.pageTag : current; };

  // Every bucket keeps its newest maxStepsPerPage undo steps.
  std::map<std::optional<std::string>, int> counts;
  for (const HistoryEntry& e : undo_) ++counts[bucketOf(e)];
  for (std::size_t i = 0; i < undo_.size();) {
    const auto bucket = bucketOf(undo_[i]);
    int& count = counts[bucket];
    // Walking from the oldest step drops the surplus first: with 201 steps in a bucket the first
    // one goes, the count falls to 200 and the rest stay.
    if (count > maxStepsPerPage) {
      --count;
      trimmedTags_.insert(bucket);
      // Moving the entry out keeps its command alive past the erase, and the stack is consistent
      // again before release runs.
      HistoryEntry dropped = std::move(undo_[i]);
      undo_.erase(undo_.begin() + static_cast<std::ptrdiff_t>(i));
      releaseCommand(dropped);
    } else {
      ++i;
    }
  }

  // The byte budget over both stacks.
  std::int64_t total = 0;
  for (const HistoryEntry& e : undo_) total += e.command->estimatedBytes();
  for (const HistoryEntry& e : redo_) total += e.command->estimatedBytes();
  while (total > maxBytes) {
    // The oldest undo step that is not the newest of its bucket.
    std::optional<std::size_t> evict;
    for (std::size_t i = 0; i < undo_.size() && !evict; ++i) {
      const auto bucket = bucketOf(undo_[i]);
      for (std::size_t j = i + 1; j < undo_.size(); ++j) {
        if (bucketOf(undo_[j]) == bucket) {
          evict = i;
          break;
        }
      }
    }
    // Each bucket is down to its newest step, so more undo eviction is impossible; what is still
    // over budget must come from the redo stack.
    if (!evict) break;
    // Size and bucket are read before the move below, which leaves the entry's command null.
    total -= undo_[*evict].command->estimatedBytes();
    trimmedTags_.insert(bucketOf(undo_[*evict]));
    HistoryEntry dropped = std::move(undo_[*evict]);
    undo_.erase(undo_.begin() + static_cast<std::ptrdiff_t>(*evict));
    releaseCommand(dropped);
  }
  while (total > maxBytes && !redo_.empty()) {
    // The front is the step furthest from being redone, since step takes from the back.
    HistoryEntry dropped = std::move(redo_.front());
    redo_.erase(redo_.begin());
    total -= dropped.command->estimatedBytes();
    releaseCommand(dropped);
  }
}

void HistoryManager::discardRedoStack() {
  // The redo stack is already empty while the commands are released.
  std::vector<HistoryEntry> discarded = std::move(redo_);
  redo_.clear();
  for (const HistoryEntry& e : discarded) releaseCommand(e);
}

void HistoryManager::publish() {
  std::vector<std::string> labels;
  std::vector<std::optional<std::string>> pages;
  labels.reserve(undo_.size() + redo_.size());
  pages.reserve(undo_.size() + redo_.size());
  for (const HistoryEntry& e : undo_) {
    labels.push_back(e.command->label());
    pages.push_back(e.pageTag);
  }
  // The redo stack is read backwards so that the labels run in execution order: undo A, B and redo
  // D, C give A, B, C, D.
  for (auto it = redo_.rbegin(); it != redo_.rend(); ++it) {
    labels.push_back(it->command->label());
    pages.push_back(it->pageTag);
  }
  const int undoCount = static_cast<int>(undo_.size());
  const int redoCount = static_cast<int>(redo_.size());
  // The second undoCount is the current index: it points just past the last applied label, at the
  // next one to redo.
  notifier_.sync(!undo_.empty(), !redo_.empty(), undoCount, redoCount, std::move(labels), std::move(pages), undoCount,
                 trimmedTags_.count(pageTagNow()) != 0);
}

void HistoryManager::syncState() {
  publish();
  if (onChanged) onChanged();
}

HistoryStacks HistoryManager::exportStacks() const { return HistoryStacks{undo_, redo_}; }

void HistoryManager::importStacks(const HistoryStacks& stacks) {
  // Imported entries must hold a command, because publish reads its label without a null check.
  undo_ = stacks.undo;
  redo_ = stacks.redo;
  publish();
}

void HistoryManager::disposeStacks(const HistoryStacks& stacks) {
  for (const HistoryEntry& e : stacks.undo) releaseCommand(e);
  for (const HistoryEntry& e : stacks.redo) releaseCommand(e);
}

void HistoryManager::clearStacks() {
  undo_.clear();
  redo_.clear();
  trimmedTags_.clear();
}

}  // namespace kestrune
