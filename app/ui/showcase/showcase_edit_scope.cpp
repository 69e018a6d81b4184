/*
 * Ties a widget subtree to the history and command context its edits are recorded in. Widgets
 * below find the nearest scope through maybeOf(), and those that must react to a change of scope
 * register a callback. The two commit functions apply an edit to a copy of the current state and
 * execute a command only if the result differs.
 */
#include "app/ui/showcase/showcase_edit_scope.h"

#include <memory>
#include <utility>

#include "app/commands/appicon/appicon_commands.h"
#include "app/state/appicon_studio_state.h"

namespace kestrune {

ShowcaseEditScope::ShowcaseEditScope(HistoryManager& history, CommandContext& context, QWidget* child,
                                     QWidget* parent)
    : QWidget(parent), history_(&history), context_(&context) {
  setObjectName("showcase-edit-scope");
  setChild(child);
}

void ShowcaseEditScope::setChild(QWidget* child) {
  if (child == child_) return;
  if (child_) {
    // Deletion is deferred, so a child replaced from within its own event handler is not destroyed
    // under it.
    child_->hide();
    child_->deleteLater();
    child_->setParent(nullptr);
  }
  child_ = child;
  if (child_) {
    child_->setParent(this);
    child_->setGeometry(rect());
    child_->show();
  }
}

void ShowcaseEditScope::setScope(HistoryManager& history, CommandContext& context) {
  if (&history == history_ && &context == context_) return;
  history_ = &history;
  context_ = &context;
  const auto dependants = dependants_;  // a dependant may remove itself or others
  for (const auto& [id, dependant] : dependants) {
    // The copy keeps the iteration valid, and this lookup in the live map skips a dependant that
    // an earlier callback removed. One added meanwhile is not called.
    if (dependants_.count(id)) dependant();
  }
}

std::size_t ShowcaseEditScope::addDependant(std::function<void()> dependant) {
  dependants_.emplace(++nextDependant_, std::move(dependant));
  return nextDependant_;
}

void ShowcaseEditScope::removeDependant(std::size_t id) { dependants_.erase(id); }

ShowcaseEditScope* ShowcaseEditScope::maybeOf(const QWidget* context) {
  // Starts at the widget itself and takes the nearest scope; a null context gives null.
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* scope = dynamic_cast<const ShowcaseEditScope*>(w)) return const_cast<ShowcaseEditScope*>(scope);
  }
  return nullptr;
}

void ShowcaseEditScope::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(rect());
}

void commitShowcaseEdit(toolkit::ProviderContainer& state, const QWidget* context, const ShowcaseTimelineEdit& edit,
                        const std::string& label) {
  ShowcaseEditScope* scope = ShowcaseEditScope::maybeOf(context);
  if (!scope) return;
  const std::optional<ShowcaseTimeline> current = state.read(appIconStudioProvider).showcase;
  if (!current) return;
  ShowcaseTimeline next = edit(*current);
  if (next == *current) return;
  // The command receives both the old and the new timeline. The comparison above keeps edits
  // without effect from becoming empty undo steps.
  scope->history().execute(std::make_shared<SetShowcaseTimelineCommand>(current, std::move(next), label),
                           scope->context());
}

void commitShowcaseBriefEdit(toolkit::ProviderContainer& state, const QWidget* context, const AppIconBriefEdit& edit,
                             const std::string& label) {
  ShowcaseEditScope* scope = ShowcaseEditScope::maybeOf(context);
  if (!scope) return;
  const AppIconBrief current = state.read(appIconStudioProvider).brief;
  AppIconBrief next = edit(current);
  if (next == current) return;
  scope->history().execute(std::make_shared<SetAppIconBriefCommand>(current, std::move(next), label),
                           scope->context());
}

}  // namespace kestrune
