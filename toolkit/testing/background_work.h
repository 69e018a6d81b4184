#pragma once
// The end of a test program's background work, before its application object goes.

#include <chrono>

namespace toolkit::testing {

// The jobs the tests left on the worker pool end, and what they, other threads and due timers
// handed to the UI event loop is delivered, so that coroutines still waiting for it (a decode
// started by itself, the capture of a document a test has dropped) run to their end and free
// their frames. A frame whose result is posted but never delivered is otherwise lost together
// with its timers and the frames waiting on it. Timers not yet due are not waited for. False
// when the pool did not drain within `workerTimeoutMs` or the loop did not settle within
// `cpuBudget` of the process's CPU time.
bool finishBackgroundWork(int workerTimeoutMs, std::chrono::milliseconds cpuBudget = std::chrono::seconds(60));

}  // namespace toolkit::testing
