#pragma once
// Cooperative cancellation: a token whose copies share one state.
//
// cancel() may be called from any thread, any number of times; the first call marks the
// token cancelled and runs the registered callbacks once each, on the calling thread.
// A callback registered after cancellation runs at once on the registering thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace toolkit {

// Thrown by operations that stop because their token was cancelled.
class CancelledError : public std::runtime_error {
 public:
  explicit CancelledError(const std::string& what = "Operation cancelled") : std::runtime_error(what) {}
};

class CancellationToken {
 public:
  using CallbackId = std::uint64_t;  // 0 is never a valid id

  CancellationToken();  // a fresh, live token

  void cancel() const;
  bool isCancelled() const;
  // Throws CancelledError when cancelled.
  void throwIfCancelled() const;

  // Registers `callback` to run once on cancellation. Returns an id for removeCallback, or 0
  // when the token was already cancelled (the callback then ran before this returned).
  // A callback that throws is logged and the others still run.
  CallbackId onCancel(std::function<void()> callback) const;
  // Forgets a callback that has not run yet. A callback that cancel() is already running on
  // another thread may still be running when this returns.
  void removeCallback(CallbackId id) const;

  // Copies share state: equal when they are copies of one token.
  friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace toolkit
