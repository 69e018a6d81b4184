#pragma once
// One worker thread with a request queue and a reply queue, shared by the video encoder and
// the video decoder. Channel handlers enqueue requests on the platform thread; the worker
// processes them one at a time in arrival order and queues a reply for each; the platform
// thread answers the waiting calls when the main window delivers the replies.
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "toolkit/channels/method_channel.h"

class QWidget;

namespace vellicor {

// What tells one kind of worker from the other.
template <typename Request, typename Reply>
struct MediaWorkerTraits {
  std::string threadName;  // cut to 15 bytes, the system's limit
  // Runs first on the worker thread; a negative status fails every later request.
  std::function<long()> startUp;
  std::function<Reply(Request&)> process;
  // The reply to any request after a failed start-up, and to a request still queued at shutdown.
  std::function<Reply(long status)> startUpFailure;
  std::function<Reply()> shutdownReply;
  // Runs on the worker thread when it stops, after the queued requests were answered.
  std::function<void()> cleanUp;
  // Answers one reply on the platform thread.
  std::function<void(Reply&)> answer;
  // Safe from any thread: asks `window` to deliver the replies on the platform thread.
  std::function<void(QWidget* window)> post;
};

template <typename Request, typename Reply>
class MediaWorker {
 public:
  explicit MediaWorker(MediaWorkerTraits<Request, Reply> traits) : traits_(std::move(traits)) {}
  // Stops and joins a running thread but answers nothing: a destructor may run when the
  // platform thread and the channels are gone. The process-wide workers are never destroyed;
  // they are stopped by Shutdown.
  ~MediaWorker() { stopThread(); }
  MediaWorker(const MediaWorker&) = delete;
  MediaWorker& operator=(const MediaWorker&) = delete;

  // Platform thread. A worker that cannot start its thread answers the request (and every
  // later one) with the start-up failure. A worker that was shut down starts a new thread.
  void Enqueue(Request request) {
    if (!started_ && !threadFailed_) {
      stop_ = false;  // no thread runs: nothing else reads it now
      try {
        thread_ = std::thread([this] { Run(); });
        started_ = true;
      } catch (const std::system_error&) {
        threadFailed_ = true;
      }
    }
    if (threadFailed_) {
      Reply reply = traits_.startUpFailure(-1);
      reply.result = std::move(request.result);
      PostReply(std::move(reply));
      return;
    }
    {
      std::lock_guard lock(requestLock_);
      requests_.push_back(std::move(request));
    }
    requestReady_.notify_one();
  }

  void SetWindow(QWidget* window) {
    std::lock_guard lock(replyLock_);
    window_ = window;
  }

  void DeliverReplies() {
    std::deque<Reply> replies;
    {
      std::lock_guard lock(replyLock_);
      replies.swap(replies_);
    }
    for (Reply& reply : replies) traits_.answer(reply);
  }

  // Platform thread: the request in progress completes, the queued ones are answered with the
  // shutdown reply, and every reply is answered here before it returns.
  void Shutdown() {
    stopThread();
    DeliverReplies();
    SetWindow(nullptr);
  }

  // Worker thread (or the platform thread when no thread could start).
  void PostReply(Reply reply) {
    QWidget* window;
    {
      std::lock_guard lock(replyLock_);
      replies_.push_back(std::move(reply));
      window = window_;
    }
    if (window && traits_.post) traits_.post(window);
  }

  bool threadStarted() const { return started_; }

  // Any thread: whether a shutdown has asked the worker thread to stop.
  bool stopRequested() {
    std::lock_guard lock(requestLock_);
    return stop_;
  }

 private:
  void stopThread() {
    if (!started_) return;
    {
      std::lock_guard lock(requestLock_);
      stop_ = true;
    }
    requestReady_.notify_one();
    thread_.join();
    started_ = false;
  }

  void Run() {
    pthread_setname_np(pthread_self(), traits_.threadName.substr(0, 15).c_str());
    const long status = traits_.startUp ? traits_.startUp() : 0;
    std::unique_lock lock(requestLock_);
    for (;;) {
      requestReady_.wait(lock, [this] { return stop_ || !requests_.empty(); });
      if (stop_) break;
      Request request = std::move(requests_.front());
      requests_.pop_front();
      lock.unlock();
      Reply reply = status < 0 ? traits_.startUpFailure(status) : traits_.process(request);
      reply.result = std::move(request.result);
      PostReply(std::move(reply));
      lock.lock();
    }
    std::deque<Request> left;
    left.swap(requests_);
    lock.unlock();
    for (Request& request : left) {
      Reply reply = traits_.shutdownReply();
      reply.result = std::move(request.result);
      PostReply(std::move(reply));
    }
    if (traits_.cleanUp) traits_.cleanUp();
  }

  MediaWorkerTraits<Request, Reply> traits_;
  std::mutex requestLock_;
  std::condition_variable requestReady_;
  std::deque<Request> requests_;
  bool stop_ = false;
  std::mutex replyLock_;
  std::deque<Reply> replies_;
  QWidget* window_ = nullptr;
  std::thread thread_;
  bool started_ = false;
  bool threadFailed_ = false;
};

}  // namespace vellicor
