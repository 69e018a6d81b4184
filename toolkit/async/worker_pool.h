#pragma once

namespace toolkit {

// Waits up to `timeoutMs` for the jobs queued on the worker pool to end. Called before the
// application object goes away: a job still drawing text or images after that would use the
// font and image machinery of an application that no longer exists. Answers whether the pool
// drained within the time.
bool waitForWorkerPool(int timeoutMs);

// No job of the worker pool is queued or running. Unlike waitForWorkerPool it neither waits
// nor ends the pool's idle threads, so a loop may ask between turns of the event loop.
bool workerPoolIsIdle();

// Waits up to `timeoutMs` for the jobs of the worker pool and of Qt's global pool (where the
// canvas and shader bands run) to end, and ends the threads of both, for a process about to
// fork: the child would count its parent's idle threads, which it does not have, and hand
// them jobs that never run. Answers whether both drained within the time.
bool endWorkerThreadsBeforeFork(int timeoutMs);

}  // namespace toolkit
