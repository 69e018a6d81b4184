#pragma once
// Running totals of where live frames spend their time on the engine's side: the
// render pass (commands recorded and handed to the driver), the wait for the frame's
// read-backs to land (the driver executing the frame and copying its pixels), the blit
// that moves a landed frame to a surface's front, and the hand-over of the front to
// the texture registrar. Cheap enough to keep on in every build; read by benchmarks.
#include <chrono>
#include <cstdint>

#include "rendering/visibility.h"

namespace corvane::rendering {

struct FrameStageTotals {
  uint64_t frames = 0;
  std::chrono::nanoseconds render{0};
  std::chrono::nanoseconds readBack{0};
  uint64_t blits = 0;
  std::chrono::nanoseconds blit{0};
  uint64_t fronts = 0;
  std::chrono::nanoseconds front{0};
};

enum class FrameStage { render, readBack, blit, front };

CORVANE_API FrameStageTotals frameStageTotals();
CORVANE_API void addFrameStageTime(FrameStage stage, std::chrono::nanoseconds spent);

// Adds the time from its construction to its destruction to one stage.
class StageClock {
 public:
  explicit StageClock(FrameStage stage) : stage_(stage), start_(std::chrono::steady_clock::now()) {}
  ~StageClock() { addFrameStageTime(stage_, std::chrono::steady_clock::now() - start_); }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;

 private:
  FrameStage stage_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace corvane::rendering
