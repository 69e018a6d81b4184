#pragma once
// The plug-in's one frame thread: frame marks queue a job and return at once; the
// worker copies the surface's newest frame into its texture and tells the toolkit.
// The queue is bounded (the oldest jobs are dropped) and textures being destroyed are
// blocked so that no job reaches them again.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "rendering_context.h"
#include "toolkit/textures/texture_registrar.h"

namespace corvane::viewhost::windows {

struct BlitJob {
  RenderingContext* context = nullptr;  // current when the job was made
  toolkit::TextureRegistrar* textureRegistrar = nullptr;
  void* surface = nullptr;
  int64_t textureId = -1;
};

class BlitWorker {
 public:
  // The most jobs that wait; a new job drops the oldest beyond this.
  static constexpr std::size_t kMaxQueuedJobs = 16;
  // Runs a job that is not blocked, on the worker, with the plug-in mutex held.
  using Perform = std::function<void(const BlitJob&)>;

  BlitWorker(std::mutex& pluginMutex, Perform perform);
  // Finishes the queued jobs and joins the worker when it was started.
  ~BlitWorker();
  BlitWorker(const BlitWorker&) = delete;
  BlitWorker& operator=(const BlitWorker&) = delete;

  // Queues a job; called with the plug-in mutex held. The worker starts with the first
  // job. A job of a blocked texture is dropped.
  void EnqueueBlit(const BlitJob& job);
  // Blocks a texture id for good and removes its queued jobs.
  void BlockTextureBlits(int64_t textureId);
  // Lifts a block: the texture registrar gave the id to a new texture.
  void UnblockTextureBlits(int64_t textureId);
  // Drains the queue and joins the worker; later jobs are dropped.
  void Stop();

  bool isBlocked(int64_t textureId) const;
  bool started() const { return started_.load(); }
  std::vector<BlitJob> queuedJobs() const;

 private:
  void run();

  std::mutex& pluginMutex_;
  Perform perform_;
  mutable std::mutex queueMutex_;
  std::condition_variable wake_;
  std::deque<BlitJob> queue_;
  std::set<int64_t> blocked_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace corvane::viewhost::windows
