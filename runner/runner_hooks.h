#pragma once
// Places where later parts of the executable plug in: the two media workers (which answer
// their channel calls on the main thread) and the record written when the session ends.
// An empty hook does nothing.
#include <functional>

class QWidget;

namespace vellicor {

struct MediaWorkerHooks {
  // The window whose queued calls deliver the worker's replies (nullptr: forget it).
  std::function<void(QWidget* window)> setWindow;
  // Runs on the main thread, queued by ViewWindow::postEncoderReplies / postDecoderReplies.
  std::function<void()> deliverReplies;
  // Stops the worker, wakes and joins it, delivers what is still pending.
  std::function<void()> shutdown;
};

MediaWorkerHooks& videoEncoderWorker();
MediaWorkerHooks& videoDecoderWorker();

// Called when the session ends under the program (SIGTERM, or SIGHUP as a logoff) before
// the window is destroyed.
std::function<void(bool logoff)>& sessionEndHook();

}  // namespace vellicor
