/*
 * Keeps an undo manager for each document session and lets them go when sessions close. Managers
 * are made on demand by a factory that ties them to one shared history state and to the project's
 * dirty mark. A listener on the session list passes the ids still open to retainOnly, which cleans
 * up the others.
 */
#include "app/state/showcase/showcase_histories.h"

#include <algorithm>

#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"

namespace kestrune {

// The returned reference survives later additions, because the vector may move its unique_ptrs but
// not the managers they own. It ends when retainOnly drops the session.
HistoryManager& ShowcaseHistories::forSession(const std::string& sessionId) {
  for (auto& [id, manager] : managers_) {
    if (id == sessionId) return *manager;
  }
  managers_.emplace_back(sessionId, factory_());
  return *managers_.back().second;
}

void ShowcaseHistories::retainOnly(const std::set<std::string>& keep) {
  // Closed managers leave the list before any cleanup, so code that reacts to the publishing below
  // already finds has() false for them.
  std::vector<std::unique_ptr<HistoryManager>> dropped;
  for (auto it = managers_.begin(); it != managers_.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    dropped.push_back(std::move(it->second));
    it = managers_.erase(it);
  }
  for (auto& manager : dropped) {
    manager->onChanged = nullptr;  // dropping a history changes nothing in the project
    HistoryManager::disposeStacks(manager->exportStacks());
    manager->clearStacks();
    manager->syncState();
  }
}

bool ShowcaseHistories::has(const std::string& sessionId) const {
  return std::any_of(managers_.begin(), managers_.end(), [&](const auto& m) { return m.first == sessionId; });
}

std::vector<std::string> ShowcaseHistories::sessionIds() const {
  std::vector<std::string> ids;
  ids.reserve(managers_.size());
  for (const auto& m : managers_) ids.push_back(m.first);
  return ids;
}

const toolkit::StateNotifierProvider<HistoryNotifier> showcaseHistoryStateProvider(
    [](toolkit::Ref&) { return std::make_unique<HistoryNotifier>(); }, "showcaseHistoryState");

const toolkit::Provider<std::shared_ptr<ShowcaseHistories>> showcaseHistoriesProvider(
    [](toolkit::Ref& ref) {
      HistoryNotifier& notifier = ref.notifier(showcaseHistoryStateProvider);
      toolkit::ProviderContainer* container = &ref.container();
      auto histories = std::make_shared<ShowcaseHistories>([&notifier, container] {
        auto manager = std::make_unique<HistoryManager>(notifier);
        // Looks the project notifier up at each change, so the container has to outlive the
        // managers.
        manager->onChanged = [container] { container->notifier(projectProvider).markDirty(); };
        return manager;
      });
      // A weak handle keeps the listener from prolonging the life of the histories it serves.
      std::weak_ptr<ShowcaseHistories> weak = histories;
      ref.listen(documentSessionManagerProvider, [weak](const DocumentSessionList& list) {
        auto h = weak.lock();
        if (!h) return;
        std::set<std::string> open;
        for (const DocumentSession& s : list.sessions) open.insert(s.id);
        h->retainOnly(open);
      });
      return histories;
    },
    "showcaseHistories");

}  // namespace kestrune
