#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rendering/visibility.h"

namespace corvane {

// One worker thread that runs queued tasks strictly one at a time, in the order
// they were queued, and drains its queue before it ends.
class CORVANE_API RenderThread {
 public:
  static constexpr const char* kDefaultSelector = "#corvane_canvas";

  // A null selector means kDefaultSelector. When the worker cannot be started,
  // started() answers false and the object holds no thread.
  explicit RenderThread(const char* selector);
  ~RenderThread();

  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  bool started() const { return worker_.joinable(); }

  // Queues a packaged task and returns its completion handle without waiting.
  std::future<void> addTask(std::packaged_task<void()> task);

  // Queues a callable without a completion handle; an exception that escapes it
  // is dropped and the worker goes on.
  void append(std::function<void()> task);

  const char* canvasSelector() const { return canvasSelector_.c_str(); }

  // True on this thread's worker.
  bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

 private:
  void run();

  std::shared_ptr<bool> stopFlag_;
  std::mutex queueLock_;
  std::condition_variable workSignal_;
  std::deque<std::function<void()>> taskQueue_;
  std::string canvasSelector_;
  std::thread worker_;
  std::thread::id workerId_;
};

namespace rendering {

// The library-wide thread state: the default thread, the canvas threads, the
// active one, and which thread owns which engine object.
CORVANE_API RenderThread* createDefaultThread();
CORVANE_API RenderThread* createCanvasThread(const char* selector);
CORVANE_API void destroyThread(RenderThread* thread);
CORVANE_API RenderThread* activeOrDefaultThread();
CORVANE_API RenderThread* threadForObject(const void* object);
CORVANE_API void registerOwner(const void* object, RenderThread* thread);
CORVANE_API void registerOwnerFromOwner(const void* object, const void* owner);
CORVANE_API void forgetOwners(RenderThread* thread);
CORVANE_API RenderThread* registeredOwner(const void* object);
// Stops every remaining thread after its queue has drained (library unload).
CORVANE_API void destroyAllThreads();

}  // namespace rendering
}  // namespace corvane
