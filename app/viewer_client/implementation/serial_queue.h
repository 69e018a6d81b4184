#pragma once
// Runs asynchronous operations one at a time, in call order. A failed operation reports
// its own error and lets the next one run.
#include <QCoroTask>

#include <deque>
#include <optional>
#include <type_traits>
#include <exception>
#include <functional>
#include <utility>

#include "toolkit/async/completer.h"

namespace kestrune::viewer {

class SerialQueue {
 public:
  template <typename T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
    if (busy_) {
      toolkit::Completer<void> turn("serial turn");
      QCoro::Task<void> myTurn = turn.future();
      waiters_.push_back(turn);
      co_await std::move(myTurn);  // busy_ stays set: the finishing operation hands over
    } else {
      busy_ = true;
    }
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
      try {
        QCoro::Task<void> op = operation();
        co_await std::move(op);
      } catch (...) {
        failure = std::current_exception();
      }
      handOver();
      if (failure) std::rethrow_exception(failure);
    } else {
      std::optional<T> value;
      try {
        QCoro::Task<T> op = operation();
        value.emplace(co_await std::move(op));
      } catch (...) {
        failure = std::current_exception();
      }
      handOver();
      if (failure) std::rethrow_exception(failure);
      co_return std::move(*value);
    }
  }

  bool isBusy() const { return busy_; }

 private:
  void handOver() {
    if (waiters_.empty()) {
      busy_ = false;
      return;
    }
    toolkit::Completer<void> next = waiters_.front();
    waiters_.pop_front();
    next.complete();
  }

  bool busy_ = false;
  std::deque<toolkit::Completer<void>> waiters_;
};

}  // namespace kestrune::viewer
