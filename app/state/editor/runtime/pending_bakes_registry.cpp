#include "app/state/editor/runtime/pending_bakes_registry.h"

#include <algorithm>
#include <utility>

#include "toolkit/state/state_notifier.h"

namespace kestrune {

PendingBakesRegistry& PendingBakesRegistry::instance() {
  static PendingBakesRegistry registry;
  return registry;
}

void PendingBakesRegistry::add(QCoro::Task<void> bake, std::string debugName) {
  toolkit::detail::checkUiThread("PendingBakesRegistry::add");
  auto pending = std::make_shared<Pending>();
  pending->debugName = std::move(debugName);
  pending_.push_back(pending);
  // The runner keeps itself alive until the bake ends; a bake that ended at once has
  // already left the set.
  (void)run(this, std::move(pending), std::move(bake));
}

QCoro::Task<void> PendingBakesRegistry::run(PendingBakesRegistry* registry, std::shared_ptr<Pending> pending,
                                            QCoro::Task<void> bake) {
  try {
    co_await std::move(bake);
  } catch (...) {
    pending->error = std::current_exception();
  }
  registry->finish(pending);
}

void PendingBakesRegistry::finish(const std::shared_ptr<Pending>& pending) {
  pending->done = true;
  pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  auto waiters = std::move(pending->waiters);
  for (auto& waiter : waiters) waiter.complete();
}

QCoro::Task<void> PendingBakesRegistry::awaitAll() {
  // The set as it is now; bakes added while waiting are not waited for.
  const std::vector<std::shared_ptr<Pending>> snapshot = pending_;
  std::exception_ptr firstFailure;
  for (const auto& pending : snapshot) {
    if (!pending->done) {
      toolkit::Completer<void> woke("pending bake " + pending->debugName);
      pending->waiters.push_back(woke);
      QCoro::Task<void> ended = woke.future();
      co_await std::move(ended);
    }
    if (pending->error && !firstFailure) firstFailure = pending->error;
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace kestrune
