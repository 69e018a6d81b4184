#include "toolkit/testing/background_work.h"

#include "toolkit/async/worker_pool.h"
#include "toolkit/testing/test_support.h"

namespace toolkit::testing {

bool finishBackgroundWork(int workerTimeoutMs, std::chrono::milliseconds cpuBudget) {
  // What the loop delivers may start more jobs; a few rounds end any chain a test leaves.
  for (int round = 0; round < 8; ++round) {
    if (!waitForWorkerPool(workerTimeoutMs)) return false;
    if (!pumpUntilSettled(cpuBudget)) return false;
    if (workerPoolIsIdle()) return true;
  }
  return false;
}

}  // namespace toolkit::testing
