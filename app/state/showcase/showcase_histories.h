#pragma once
// The showcase's undo histories: one HistoryManager per open document session, apart
// from the document's own layer history. Every manager publishes into the one shared
// showcaseHistoryStateProvider and marks the project dirty after each step, undo and redo.
// Managers of sessions that close are dropped (their commands released) without touching
// the project's dirty flag.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/base/history_manager.h"
#include "app/commands/base/history_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseHistories {
 public:
  using Factory = std::function<std::unique_ptr<HistoryManager>()>;

  explicit ShowcaseHistories(Factory factory) : factory_(std::move(factory)) {}
  ShowcaseHistories(const ShowcaseHistories&) = delete;
  ShowcaseHistories& operator=(const ShowcaseHistories&) = delete;

  // The session's manager, made on first use.
  HistoryManager& forSession(const std::string& sessionId);
  // Drops every manager whose session is not in `keep`: its change hook is cleared first,
  // its commands released, its stacks and trimmed pages emptied and its empty state
  // published.
  void retainOnly(const std::set<std::string>& keep);

  bool has(const std::string& sessionId) const;
  // The session ids that have a manager, in the order they were made.
  std::vector<std::string> sessionIds() const;

 private:
  Factory factory_;
  std::vector<std::pair<std::string, std::unique_ptr<HistoryManager>>> managers_;
};

// The shared state of the showcase histories; kept apart from the document's history state.
extern const toolkit::StateNotifierProvider<HistoryNotifier> showcaseHistoryStateProvider;
// The one ShowcaseHistories of the application, following the open document sessions.
extern const toolkit::Provider<std::shared_ptr<ShowcaseHistories>> showcaseHistoriesProvider;

}  // namespace kestrune
