#pragma once
// Completing a task from a callback that may arrive on any thread.
//
//   toolkit::Completer<int> done("probe");
//   startNativeWork([done](int v) { done.complete(v); });   // any thread
//   int v = co_await done.future();                          // resumes on the UI thread
//
// complete() / completeError() may be called from any thread, at most once in effect (later
// calls return false and change nothing). The awaiting coroutine always resumes from the UI
// event loop, never inside complete(); completions made from one thread resume in that order.
// Await the future on the UI thread. When every copy of a Completer is gone without a
// result, the future fails with BrokenCompleterError instead of waiting for ever.
#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "toolkit/async/ui_thread.h"

namespace toolkit {

// The future of a Completer whose every copy was destroyed without a result.
class BrokenCompleterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
struct CompleterState {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  std::mutex mutex;
  bool claimed = false;      // a result was given (complete/completeError called)
  bool ready = false;        // the result was published on the UI thread
  bool futureTaken = false;  // future() was called
  std::optional<Stored> value;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
  std::string debugName;

  // Stores nothing itself: call after setting value/error under the lock with claimed = true.
  static void publish(const std::shared_ptr<CompleterState>& s) {
    postToUiThread([s] {
      std::coroutine_handle<> h;
      {
        std::lock_guard lock(s->mutex);
        s->ready = true;
        h = std::exchange(s->waiter, {});
      }
      if (h) h.resume();
    });
  }
};

template <typename T>
struct CompleterAwaiter {
  std::shared_ptr<CompleterState<T>> state;

  bool await_ready() const {
    std::lock_guard lock(state->mutex);
    return state->ready;
  }
  bool await_suspend(std::coroutine_handle<> h) const {
    std::lock_guard lock(state->mutex);
    if (state->ready) return false;
    state->waiter = h;
    return true;
  }
  T await_resume() const {
    std::unique_lock lock(state->mutex);
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
      T v = std::move(*state->value);
      state->value.reset();
      return v;
    }
  }
};

// The awaiter is a named local: GCC 12 mishandles the lifetime of temporaries with
// non-trivial destructors inside co_await expressions.
template <typename T>
QCoro::Task<T> awaitCompleter(std::shared_ptr<CompleterState<T>> state) {
  CompleterAwaiter<T> awaiter{std::move(state)};
  if constexpr (std::is_void_v<T>) {
    co_await awaiter;
  } else {
    co_return co_await awaiter;
  }
}

// Owned by every copy of a Completer; the last one gone without a result breaks the future.
template <typename T>
struct CompleterProducer {
  std::shared_ptr<CompleterState<T>> state = std::make_shared<CompleterState<T>>();

  ~CompleterProducer() {
    {
      std::lock_guard lock(state->mutex);
      if (state->claimed) return;
      state->claimed = true;
      std::string what = "Completer";
      if (!state->debugName.empty()) what += " '" + state->debugName + "'";
      what += " was dropped without a result";
      state->error = std::make_exception_ptr(BrokenCompleterError(what));
    }
    CompleterState<T>::publish(state);
  }

  bool completeError(std::exception_ptr error) {
    {
      std::lock_guard lock(state->mutex);
      if (state->claimed) return false;
      state->claimed = true;
      state->error = error ? std::move(error)
                           : std::make_exception_ptr(std::runtime_error("Completer failed"));
    }
    CompleterState<T>::publish(state);
    return true;
  }

  // On the UI thread: stores the result and resumes the waiter before returning.
  // Elsewhere: as completeValue.
  template <typename... A>
  bool completeValueAndResume(A&&... args) {
    if (!isUiThread()) return completeValue(std::forward<A>(args)...);
    std::coroutine_handle<> h;
    {
      std::lock_guard lock(state->mutex);
      if (state->claimed) return false;
      state->claimed = true;
      state->value.emplace(std::forward<A>(args)...);
      state->ready = true;
      h = std::exchange(state->waiter, {});
    }
    if (h) h.resume();
    return true;
  }

  template <typename... A>
  bool completeValue(A&&... args) {
    {
      std::lock_guard lock(state->mutex);
      if (state->claimed) return false;
      state->claimed = true;
      state->value.emplace(std::forward<A>(args)...);
    }
    CompleterState<T>::publish(state);
    return true;
  }
};

template <typename T>
class CompleterBase {
 public:
  explicit CompleterBase(std::string debugName) : producer_(std::make_shared<CompleterProducer<T>>()) {
    producer_->state->debugName = std::move(debugName);
  }
  // Copies share the result; a "moved-from" completer stays usable (moves copy).
  CompleterBase(const CompleterBase&) = default;
  CompleterBase& operator=(const CompleterBase&) = default;

  // Fails the future with `error` (rethrown to the awaiting coroutine). Any thread.
  bool completeError(std::exception_ptr error) const { return producer_->completeError(std::move(error)); }

  // True once complete() or completeError() was called (on any copy).
  bool isCompleted() const {
    std::lock_guard lock(producer_->state->mutex);
    return producer_->state->claimed;
  }

  // The task that yields the result. Call once; a second call throws std::logic_error.
  QCoro::Task<T> future() const {
    auto& s = producer_->state;
    {
      std::lock_guard lock(s->mutex);
      if (s->futureTaken) throw std::logic_error("Completer::future() may be called only once");
      s->futureTaken = true;
    }
    return awaitCompleter<T>(s);
  }

  const std::string& debugName() const { return producer_->state->debugName; }

 protected:
  std::shared_ptr<CompleterProducer<T>> producer_;
};

}  // namespace detail

template <typename T = void>
class Completer : public detail::CompleterBase<T> {
 public:
  explicit Completer(std::string debugName = {}) : detail::CompleterBase<T>(std::move(debugName)) {}

  // Gives the result. Returns false (and drops `value`) when a result was already given.
  bool complete(T value) const { return this->producer_->completeValue(std::move(value)); }
  // For callbacks that already run from the UI event loop: resumes the awaiting coroutine
  // before returning instead of one loop turn later (elsewhere the same as complete()).
  // Not for code that the awaiting coroutine itself may be running inside.
  bool completeAndResume(T value) const { return this->producer_->completeValueAndResume(std::move(value)); }
};

template <>
class Completer<void> : public detail::CompleterBase<void> {
 public:
  explicit Completer(std::string debugName = {}) : detail::CompleterBase<void>(std::move(debugName)) {}

  bool complete() const { return this->producer_->completeValue(true); }
  bool completeAndResume() const { return this->producer_->completeValueAndResume(true); }
};

}  // namespace toolkit
