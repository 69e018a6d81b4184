#pragma once
// One asynchronous result for many awaiting callers.
//
//   auto id = toolkit::SharedFuture<std::string>::start(resolveId());   // starts at once
//   std::string a = co_await id.get();   // every caller gets the same value (or failure)
//
// The task runs to its end on its own, also when nobody awaits it. Use on the UI thread.
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"

namespace toolkit {

template <typename T>
class SharedFuture {
 public:
  SharedFuture() = default;

  static SharedFuture start(QCoro::Task<T> task) {
    SharedFuture f;
    f.state_ = std::make_shared<State>();
    (void)run(f.state_, std::move(task));
    return f;
  }
  static SharedFuture ready(T value) {
    SharedFuture f;
    f.state_ = std::make_shared<State>();
    f.state_->value.emplace(std::move(value));
    f.state_->done = true;
    return f;
  }

  bool valid() const { return static_cast<bool>(state_); }
  bool isReady() const { return state_ && state_->done; }

  // The result (a copy) once the task ended; rethrows its failure.
  QCoro::Task<T> get() const {
    auto s = state_;
    if (!s) throw std::logic_error("SharedFuture without a task");
    if (!s->done) {
      Completer<void> woke("shared future");
      s->waiters.push_back(woke);
      auto woken = woke.future();
      co_await std::move(woken);
    }
    if (s->error) std::rethrow_exception(s->error);
    T copy = *s->value;  // a named copy: the shared value itself is never moved from
    co_return copy;
  }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<Completer<void>> waiters;
  };

  static QCoro::Task<void> run(std::shared_ptr<State> s, QCoro::Task<T> task) {
    try {
      s->value.emplace(co_await std::move(task));
    } catch (...) {
      s->error = std::current_exception();
    }
    s->done = true;
    auto waiters = std::move(s->waiters);
    for (auto& w : waiters) w.complete();
  }

  std::shared_ptr<State> state_;
};

}  // namespace toolkit
