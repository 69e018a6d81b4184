#pragma once

namespace toolkit {

// Waits up to `timeoutMs` for the jobs queued on the worker pool to end. Called before the
// application object goes away: a job still drawing text or images after that would use the
// font and image machinery of an application that no longer exists. Answers whether the pool
// drained within the time.
bool waitForWorkerPool(int timeoutMs);

}  // namespace toolkit
