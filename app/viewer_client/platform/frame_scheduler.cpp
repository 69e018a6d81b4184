#include "app/viewer_client/platform/frame_scheduler.h"
#include "app/core/exception_text.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "toolkit/async/detach.h"

namespace kestrune::viewer {

namespace {

std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FrameScheduler& FrameScheduler::instance() {
  static FrameScheduler scheduler(std::make_shared<EngineTickSource>(EngineExports::shared()));
  return scheduler;
}

FrameScheduler::FrameScheduler(std::shared_ptr<TickSource> ticks, Clock clock)
    : ticks_(std::move(ticks)), clock_(clock ? std::move(clock) : Clock(steadyMicros)) {}

FrameScheduler::~FrameScheduler() {
  *alive_ = false;
  if (listener_) listener_->close();
}

QCoro::Task<void> FrameScheduler::start() {
  if (running_) co_return;
  running_ = true;
  listener_ = std::make_unique<toolkit::NativeListener<uint64_t>>([this](uint64_t nanos) {
    // An exception must not unwind through the event loop: the tick is lost and logged.
    try {
      onTick(nanos);
    } catch (const std::exception& e) {
      log_.error(e.what());
    }
  });
  try {
    ticks_->start(listener_->pointer(), kFallbackFps);
  } catch (...) {
    // Not running when the engine library could not start its ticks: a later start retries.
    running_ = false;
    listener_.reset();
    throw;
  }
}

void FrameScheduler::stop() {
  running_ = false;
  tickMissed_ = false;
  ticks_->stop();
  if (listener_) {
    listener_->close();
    listener_.reset();
  }
}

void FrameScheduler::reset() {
  stop();
  paused_ = false;
  frameInFlight_ = false;
  onFrame_ = nullptr;
}

void FrameScheduler::onTick(uint64_t) {
  if (!running_ || paused_) return;
  // Neither a frame nor a missed one: the next tick after the interval asks again.
  if (tooSoon()) return;
  if (frameInFlight_) {
    ++dropped_;
    tickMissed_ = true;
    return;
  }
  if (!onFrame_) throw std::logic_error("FrameScheduler.setOnFrame must be called before start");
  startFrame();
}

bool FrameScheduler::tooSoon() const {
  return minimumInterval_.count() > 0 && lastStart_ && clock_() - *lastStart_ < minimumInterval_.count();
}

void FrameScheduler::startFrame() {
  frameInFlight_ = true;
  tickMissed_ = false;
  lastStart_ = clock_();
  toolkit::detach(runFrame(alive_), "FrameScheduler frame");
}

QCoro::Task<void> FrameScheduler::runFrame(std::shared_ptr<bool> alive) {
  const int64_t startedAt = clock_();
  std::exception_ptr failure;
  try {
    QCoro::Task<void> frame = onFrame_();
    co_await std::move(frame);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    log_.warning("Frame render error: " + exceptionText(failure));
    frameInFlight_ = false;
    tickMissed_ = false;  // a failing frame is not repeated at once; the next tick tries again
    co_return;
  }
  frameCompleted(clock_() - startedAt);
  // The display asked for a frame while this one rendered: it starts now rather than at the
  // next tick, still one at a time.
  if (tickMissed_ && running_ && !paused_ && onFrame_) startFrame();
}

void FrameScheduler::frameCompleted(int64_t elapsedMicros) {
  frameInFlight_ = false;
  const double ms = static_cast<double>(elapsedMicros) / 1000.0;
  ++frameCount_;
  totalMs_ += ms;
  maxMs_ = std::max(maxMs_, ms);
  if (ms > kJankMs) {
    ++jank_;
    log_.warning("#" + std::to_string(frameCount_) + " JANK renderFrame=" + oneDecimal(ms) + "ms");
  }
  if (frameCount_ % kStatisticsInterval == 0) {
    log_.info("120-frame avg=" + oneDecimal(totalMs_ / kStatisticsInterval) + "ms max=" + oneDecimal(maxMs_) +
              "ms jank=" + std::to_string(jank_) + " drop=" + std::to_string(dropped_));
    dropped_ = 0;
    jank_ = 0;
    maxMs_ = 0;
    totalMs_ = 0;
  }
}

}  // namespace kestrune::viewer
