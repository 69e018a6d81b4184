#pragma once
// Posting work to the UI thread (the thread of the QCoreApplication) from any thread.
#include <functional>

namespace toolkit {

// Queues `fn` to run on the UI event loop. Calls from one thread run in the order posted.
// Safe from any thread; dropped with a log line when no application object exists.
void postToUiThread(std::function<void()> fn);

// True when called on the UI thread.
bool isUiThread();

}  // namespace toolkit
