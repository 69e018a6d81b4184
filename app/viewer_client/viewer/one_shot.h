/*
 * Settles once, as success or as an exception: the first complete() or fail() wins and later calls
 * change nothing. A resumed wait() reads error_, so the object must outlive its waiters.
 */
#pragma once
// A result that any number of tasks can wait for, before or after it arrives.
#include <QCoroTask>

#include <exception>
#include <utility>
#include <vector>

#include "toolkit/async/completer.h"

namespace kestrune::viewer {

class OneShot {
 public:
  void complete() { finish(nullptr); }
  void fail(std::exception_ptr error) { finish(std::move(error)); }
  bool isDone() const { return done_; }

  QCoro::Task<void> wait() {
    if (!done_) {
      toolkit::Completer<void> turn("one-shot waiter");
      QCoro::Task<void> arrived = turn.future();
      waiters_.push_back(turn);
      co_await std::move(arrived);
    }
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void finish(std::exception_ptr error) {
    if (done_) return;
    done_ = true;
    error_ = std::move(error);
    std::vector<toolkit::Completer<void>> waiters;
    // Detached before the loop, so a wait() or finish() reached from a resumed waiter cannot alter
    // the list being walked.
    waiters.swap(waiters_);
    for (auto& w : waiters) w.complete();
  }

  bool done_ = false;
  std::exception_ptr error_;
  std::vector<toolkit::Completer<void>> waiters_;
};

}  // namespace kestrune::viewer
