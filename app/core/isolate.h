#pragma once
// Background work: one function on a short-lived worker, its result (or failure) handed back
// to the awaiting UI coroutine. The function and its captures are moved into the worker, so
// capture copies only.
#include <string>
#include <utility>

#include "toolkit/async/worker.h"

namespace kestrune {

template <typename F>
QCoro::Task<std::invoke_result_t<F>> runIsolated(F fn, std::string debugName = {}) {
  return toolkit::runOnWorker(debugName.empty() ? std::string("runIsolated") : std::move(debugName),
                              std::move(fn));
}

class HostPlatform {
 public:
  // Logical processors the operating system reports (at least 1).
  static int numberOfProcessors();
};

}  // namespace kestrune
