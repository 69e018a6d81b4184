/*
 * Runs queued tasks on worker threads and tracks which thread owns which engine object. Callers
 * push a task under the queue lock and signal; the worker takes one at a time and runs it
 * unlocked. An object without a registered owner resolves to the active thread, or to the default
 * one when none is active. The owner table has its own lock, but the default, active and canvas
 * thread fields have none, so creating and destroying threads must be serialised by the callers.
 */
#include "rendering/render_thread.h"

#include <shared_mutex>
#include <system_error>
#include <unordered_map>

#include "rendering/log.h"

namespace corvane {

RenderThread::RenderThread(const char* selector)
    : stopFlag_(std::make_shared<bool>(false)),
      canvasSelector_(selector ? selector : kDefaultSelector) {
  try {
    worker_ = std::thread([this] { run(); });
    workerId_ = worker_.get_id();
  } catch (const std::system_error&) {
    // started() reports the failure; the creator decides what to print.
  }
}

RenderThread::~RenderThread() {
  {
    // The flag changes under the queue lock; otherwise the worker could test it, miss the change
    // and then sleep through the signal.
    std::lock_guard lock(queueLock_);
    *stopFlag_ = true;
  }
  workSignal_.notify_all();
  if (worker_.joinable()) {
    if (isCurrent()) {
      // Joining oneself would deadlock; the library never destroys a thread from
      // its own task, but a misuse must not hang the process.
      worker_.detach();
    } else {
      // Blocks until the queue is empty, since run() returns only then.
      worker_.join();
    }
  }
}

std::future<void> RenderThread::addTask(std::packaged_task<void()> task) {
  // The future has to be taken before the task is moved away.
  std::future<void> handle = task.get_future();
  // std::function needs a copyable callable and a packaged_task can only be moved, so the queue
  // holds a shared pointer to it. An exception in the task ends up in the future, not in run()'s
  // handlers.
  auto holder = std::make_shared<std::packaged_task<void()>>(std::move(task));
  {
    std::lock_guard lock(queueLock_);
    taskQueue_.emplace_back([holder] { (*holder)(); });
  }
  workSignal_.notify_one();
  return handle;
}

void RenderThread::append(std::function<void()> task) {
  {
    std::lock_guard lock(queueLock_);
    taskQueue_.emplace_back(std::move(task));
  }
  workSignal_.notify_one();
}

void RenderThread::run() {
  std::unique_lock lock(queueLock_);
  for (;;) {
    workSignal_.wait(lock, [this] { return !taskQueue_.empty() || *stopFlag_; });
    // Waking with an empty queue means stop was requested. If three tasks are queued at that
    // point, all three still run first.
    if (taskQueue_.empty()) return;
    std::function<void()> task = std::move(taskQueue_.front());
    taskQueue_.pop_front();
    // Released while the task runs, so the task can queue more work on this same thread without
    // deadlocking.
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      rendering::logLine("Error: render thread task failed: %s", e.what());
    } catch (...) {
      rendering::logLine("Error: render thread task failed");
    }
    // Destroys the task's captures while unlocked; a capture whose destructor queues work would
    // otherwise block on queueLock_.
    task = nullptr;
    lock.lock();
  }
}

namespace rendering {
namespace {

// defaultThread and canvasThreads own their threads; activeThread and ownerTable only borrow them.
struct ThreadState {
  RenderThread* defaultThread = nullptr;
  RenderThread* activeThread = nullptr;
  std::unordered_map<RenderThread*, std::unique_ptr<RenderThread>> canvasThreads;
  std::unordered_map<const void*, RenderThread*> ownerTable;
  std::shared_mutex ownerTableLock;

  ~ThreadState() { shutdown(); }

  void shutdown() {
    // Canvas threads first, then the default thread, each after draining.
    while (!canvasThreads.empty()) {
      // The entry leaves the map before its thread drains, so the map is already consistent if a
      // last task looks at it.
      auto node = canvasThreads.extract(canvasThreads.begin());
      node.mapped().reset();
    }
    delete defaultThread;
    defaultThread = nullptr;
    activeThread = nullptr;
    // Taken only after the threads have ended: draining tasks may still look up or register owners
    // and would deadlock against a held lock.
    std::unique_lock lock(ownerTableLock);
    ownerTable.clear();
  }
};

ThreadState& renderThreadState() {
  static ThreadState instance;
  return instance;
}

// By address, because the thread may already be gone.
void forgetOwnersAt(std::uintptr_t address) {
  ThreadState& s = renderThreadState();
  std::unique_lock lock(s.ownerTableLock);
  std::erase_if(s.ownerTable, [address](const auto& entry) {
    return reinterpret_cast<std::uintptr_t>(entry.second) == address;
  });
}

}  // namespace

RenderThread* createDefaultThread() {
  ThreadState& s = renderThreadState();
  if (s.defaultThread) {
    logLine("WARNING - you are attempting to create a RenderThread when the previous one has not been disposed.");
  }
  auto thread = std::make_unique<RenderThread>(RenderThread::kDefaultSelector);
  // A failed start returns before any state changes, so the previous default thread stays in use.
  if (!thread->started()) {
    logLine("RenderThread worker failed to start; returning null handle");
    return nullptr;
  }
  RenderThread* previous = s.defaultThread;
  s.defaultThread = thread.release();
  if (previous) {
    // The old thread must stop being active before it drains, so that its last tasks resolve to
    // the new default.
    if (s.activeThread == previous) s.activeThread = nullptr;
    // Objects of the old thread fall back to the new one, including those it
    // registered while draining.
    const auto previousKey = reinterpret_cast<std::uintptr_t>(previous);
    delete previous;
    forgetOwnersAt(previousKey);
  }
  s.activeThread = s.defaultThread;
  return s.defaultThread;
}

RenderThread* createCanvasThread(const char* selector) {
  ThreadState& s = renderThreadState();
  auto thread = std::make_unique<RenderThread>(selector);
  if (!thread->started()) {
    logLine("RenderThread worker failed to start for canvas %s; returning null handle",
            selector ? selector : "(null)");
    return nullptr;
  }
  RenderThread* raw = thread.get();
  s.activeThread = raw;
  s.canvasThreads.erase(raw);
  s.canvasThreads.emplace(raw, std::move(thread));
  return raw;
}

// A pointer that is neither the default nor a canvas thread is not deleted; only its active mark
// and owner entries go.
void destroyThread(RenderThread* thread) {
  if (!thread) return;
  ThreadState& s = renderThreadState();
  if (thread == s.defaultThread) {
    s.defaultThread = nullptr;
    delete thread;
  } else if (auto it = s.canvasThreads.find(thread); it != s.canvasThreads.end()) {
    auto owned = std::move(it->second);
    s.canvasThreads.erase(it);
    owned.reset();
  }
  // No earlier canvas thread is made active again; lookups fall back to the default thread.
  if (s.activeThread == thread) s.activeThread = nullptr;
  forgetOwners(thread);
}

RenderThread* activeOrDefaultThread() {
  ThreadState& s = renderThreadState();
  return s.activeThread ? s.activeThread : s.defaultThread;
}

RenderThread* registeredOwner(const void* object) {
  if (!object) return nullptr;
  ThreadState& s = renderThreadState();
  std::shared_lock lock(s.ownerTableLock);
  auto it = s.ownerTable.find(object);
  return it == s.ownerTable.end() ? nullptr : it->second;
}

RenderThread* threadForObject(const void* object) {
  if (RenderThread* owner = registeredOwner(object)) return owner;
  return activeOrDefaultThread();
}

void registerOwner(const void* object, RenderThread* thread) {
  if (!object) return;
  ThreadState& s = renderThreadState();
  std::unique_lock lock(s.ownerTableLock);
  // Registering again overwrites the owner. A null thread reads back as unregistered.
  s.ownerTable[object] = thread;
}

void registerOwnerFromOwner(const void* object, const void* owner) {
  if (!object || !owner) return;
  // The lookup has released its shared lock by the time registerOwner takes the exclusive one.
  if (RenderThread* thread = registeredOwner(owner)) {
    registerOwner(object, thread);
    return;
  }
  if (RenderThread* fallback = activeOrDefaultThread()) registerOwner(object, fallback);
}

void forgetOwners(RenderThread* thread) { forgetOwnersAt(reinterpret_cast<std::uintptr_t>(thread)); }

void destroyAllThreads() { renderThreadState().shutdown(); }

}  // namespace rendering
}  // namespace corvane
