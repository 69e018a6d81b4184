/*
 * Lets one holder of a token tell the others to stop, through state that copies share. A mutex
 * covers both the callback list and the change to cancelled, so a registration either joins the
 * list that cancel() takes or sees the flag and runs its callback itself. Callbacks run with the
 * mutex released, so they may use the same token.
 */
#include "toolkit/async/cancellation.h"

#include <mutex>
#include <utility>
#include <vector>

#include "toolkit/core/logger.h"

namespace toolkit {

struct CancellationToken::State {
  std::mutex mutex;
  // Atomic so that isCancelled() can read it without taking the mutex.
  std::atomic<bool> cancelled{false};
  CallbackId nextId = 1;
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
};

namespace {

void runCallback(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    static const Logger log("async");
    log.warning(std::string("cancellation callback threw: ") + e.what());
  } catch (...) {
    static const Logger log("async");
    log.warning("cancellation callback threw an unknown exception");
  }
}

}  // namespace

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled.load()) return;
    state_->cancelled.store(true);
    // Empties the shared list, so removeCallback() finds none of these from here on.
    callbacks.swap(state_->callbacks);
  }
  for (auto& [id, fn] : callbacks) {
    (void)id;
    runCallback(fn);
  }
}

bool CancellationToken::isCancelled() const { return state_->cancelled.load(); }

void CancellationToken::throwIfCancelled() const {
  if (isCancelled()) throw CancelledError();
}

CancellationToken::CallbackId CancellationToken::onCancel(std::function<void()> callback) const {
  if (!callback) return 0;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled.load()) {
      CallbackId id = state_->nextId++;
      state_->callbacks.emplace_back(id, std::move(callback));
      return id;
    }
  }
  runCallback(callback);
  return 0;
}

void CancellationToken::removeCallback(CallbackId id) const {
  if (id == 0) return;
  // Must stay declared above the guard: locals are destroyed in reverse order, and a captured
  // object's destructor may use this token.
  std::function<void()> removed;  // destroyed outside the lock
  std::lock_guard lock(state_->mutex);
  for (auto it = state_->callbacks.begin(); it != state_->callbacks.end(); ++it) {
    if (it->first == id) {
      removed = std::move(it->second);
      state_->callbacks.erase(it);
      return;
    }
  }
}

}  // namespace toolkit
