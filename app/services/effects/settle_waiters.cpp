/*
 * Keeps a list of pending waits and checks it against a test the caller supplies; a wait whose
 * pairs all pass already, or that has no pairs, never enters the list.
 */
#include "app/services/effects/settle_waiters.h"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {
QCoro::Task<void> settledAlready() { co_return; }
}  // namespace

bool SettleWaiters::allSettled(const NotedPairs& noted, const Settled& settled) {
  return std::all_of(noted.begin(), noted.end(), [&](const auto& pair) { return settled(pair.first, pair.second); });
}

QCoro::Task<void> SettleWaiters::whenSettled(NotedPairs noted, const Settled& settled, const char* debugName) {
  if (allSettled(noted, settled)) return settledAlready();
  toolkit::Completer<void> done(debugName);
  QCoro::Task<void> future = done.future();
  waiters_.push_back({std::move(noted), std::move(done)});
  return future;
}

void SettleWaiters::completeSettled(const Settled& settled) {
  // The finished waits leave waiters_ before the first of them completes, so code that runs on
  // completion can add a new wait without invalidating the loop's iterator.
  std::vector<toolkit::Completer<void>> ready;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (allSettled(it->noted, settled)) {
      ready.push_back(it->done);
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& done : ready) done.complete();
}

}  // namespace kestrune
