#include "blit_worker.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "plugin_log.h"

namespace corvane::viewhost::windows {

BlitWorker::BlitWorker(std::mutex& pluginMutex, Perform perform)
    : pluginMutex_(pluginMutex), perform_(std::move(perform)) {}

BlitWorker::~BlitWorker() { Stop(); }

void BlitWorker::EnqueueBlit(const BlitJob& job) {
  if (stop_.load()) return;
  bool expected = false;
  if (!started_.load() && started_.compare_exchange_strong(expected, true)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      // Without a worker the frame is dropped; the next mark tries to start it again.
      started_.store(false);
      logErr(std::string("Failed to start the blit worker: ") + error.what());
      return;
    }
  }
  {
    std::lock_guard<std::mutex> guard(queueMutex_);
    if (blocked_.count(job.textureId) > 0) return;
    while (queue_.size() >= kMaxQueuedJobs) queue_.pop_front();
    queue_.push_back(job);
  }
  wake_.notify_one();
}

void BlitWorker::BlockTextureBlits(int64_t textureId) {
  std::lock_guard<std::mutex> guard(queueMutex_);
  blocked_.insert(textureId);
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const BlitJob& job) { return job.textureId == textureId; }),
               queue_.end());
}

void BlitWorker::UnblockTextureBlits(int64_t textureId) {
  std::lock_guard<std::mutex> guard(queueMutex_);
  blocked_.erase(textureId);
}

bool BlitWorker::isBlocked(int64_t textureId) const {
  std::lock_guard<std::mutex> guard(queueMutex_);
  return blocked_.count(textureId) > 0;
}

std::vector<BlitJob> BlitWorker::queuedJobs() const {
  std::lock_guard<std::mutex> guard(queueMutex_);
  return {queue_.begin(), queue_.end()};
}

void BlitWorker::Stop() {
  if (!started_.load()) {
    stop_.store(true);
    return;
  }
  {
    // Set under the queue mutex so the worker cannot miss the wake-up between its
    // test and its wait.
    std::lock_guard<std::mutex> guard(queueMutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BlitWorker::run() {
  for (;;) {
    BlitJob job;
    {
      std::unique_lock<std::mutex> guard(queueMutex_);
      wake_.wait(guard, [this] { return !queue_.empty() || stop_.load(); });
      if (queue_.empty()) return;  // stopping, and every job is done
      job = queue_.front();
      queue_.pop_front();
    }
    // The plug-in mutex first, then the queue mutex: the platform thread queues jobs
    // while it holds the plug-in mutex.
    std::lock_guard<std::mutex> plugin(pluginMutex_);
    bool blocked;
    {
      std::lock_guard<std::mutex> guard(queueMutex_);
      blocked = blocked_.count(job.textureId) > 0;
    }
    if (blocked) continue;
    try {
      perform_(job);
    } catch (const std::exception& error) {
      logErr(std::string("Blit of View texture ID ") + std::to_string(job.textureId) +
             " failed: " + error.what());
    }
  }
}

}  // namespace corvane::viewhost::windows
