#pragma once
// Holds every thread of the worker pool until release(): jobs queued meanwhile wait behind
// it, as they wait behind long paints on a busy machine, so a test can act on them while
// they are queued and see what the pool does with them once it is free.
#include <QCoroTask>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/async/worker.h"
#include "toolkit/testing/test_support.h"

namespace toolkit::testing {

class BusyWorkerPool {
 public:
  // Returns once every worker thread is held.
  BusyWorkerPool() : gate_(std::make_shared<Gate>()) {
    const int threads = workerThreadCount();
    for (int i = 0; i < threads; ++i) {
      held_.push_back(runOnWorker("busy pool", [gate = gate_] {
        std::unique_lock lock(gate->mutex);
        ++gate->holding;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
      }));
    }
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait(lock, [&] { return gate_->holding == threads; });
  }
  ~BusyWorkerPool() { release(); }
  BusyWorkerPool(const BusyWorkerPool&) = delete;
  BusyWorkerPool& operator=(const BusyWorkerPool&) = delete;

  // Lets the threads go and waits until the holding jobs have ended.
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->changed.notify_all();
    std::vector<QCoro::Task<void>> held = std::move(held_);
    held_.clear();
    for (auto& job : held) await(std::move(job));
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_;
  std::vector<QCoro::Task<void>> held_;
};

}  // namespace toolkit::testing
