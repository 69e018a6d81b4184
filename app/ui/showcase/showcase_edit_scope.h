#pragma once
// The one road of showcase edits into the undo history. A ShowcaseEditScope sits above the
// showcase screen (and above panels that edit the showcase from the overlay) and carries the
// document session's history and command context; views find it by walking up their
// parents. commitShowcaseEdit turns a change of the timeline into one undo step, and
// commitShowcaseBriefEdit does the same for the app's brief. An edit that changes nothing
// records nothing.
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "app/commands/base/command.h"
#include "app/commands/base/history_manager.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/templates/appicon_studio_values.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseEditScope : public QWidget {
 public:
  // The history and the context are not owned: whoever builds the scope keeps both alive
  // as long as the scope. `child` (owned) fills the scope.
  ShowcaseEditScope(HistoryManager& history, CommandContext& context, QWidget* child = nullptr,
                    QWidget* parent = nullptr);

  HistoryManager& history() const { return *history_; }
  CommandContext& context() const { return *context_; }

  QWidget* child() const { return child_; }
  // Replaces (and deletes) the child.
  void setChild(QWidget* child);

  // Points the scope at another history or context. Dependants hear of it only when either
  // is a different object than before.
  void setScope(HistoryManager& history, CommandContext& context);
  std::size_t addDependant(std::function<void()> dependant);
  void removeDependant(std::size_t id);

  // The nearest scope at or above `context`, or none. Looking it up does not make the
  // caller a dependant.
  static ShowcaseEditScope* maybeOf(const QWidget* context);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  HistoryManager* history_;
  CommandContext* context_;
  QPointer<QWidget> child_;
  std::map<std::size_t, std::function<void()>> dependants_;
  std::size_t nextDependant_ = 0;
};

using ShowcaseTimelineEdit = std::function<ShowcaseTimeline(const ShowcaseTimeline&)>;
using AppIconBriefEdit = std::function<AppIconBrief(const AppIconBrief&)>;

// Applies `edit` to the studio's showcase timeline and records the result as one step
// named `label` in the history of the scope above `context`. Nothing happens without a
// scope, without a timeline, or when the result equals the current timeline.
void commitShowcaseEdit(toolkit::ProviderContainer& state, const QWidget* context, const ShowcaseTimelineEdit& edit,
                        const std::string& label);
// The same for the studio's brief; only the scope is required.
void commitShowcaseBriefEdit(toolkit::ProviderContainer& state, const QWidget* context, const AppIconBriefEdit& edit,
                             const std::string& label);

}  // namespace kestrune
