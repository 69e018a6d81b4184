#pragma once
// Posting work to the UI thread (the thread of the QCoreApplication) from any thread.
#include <coroutine>
#include <functional>

namespace toolkit {

// Queues `fn` to run on the UI event loop. Calls from one thread run in the order posted.
// Safe from any thread; dropped with a log line when no application object exists.
void postToUiThread(std::function<void()> fn);

// True when called on the UI thread.
bool isUiThread();

// `co_await resumeOnUiThread();` suspends the coroutine and resumes it from the UI event
// loop, from any thread. On the UI thread it yields once to the event loop.
struct UiThreadAwaitable {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { postToUiThread([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};
inline UiThreadAwaitable resumeOnUiThread() { return {}; }

}  // namespace toolkit
