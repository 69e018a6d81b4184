/*
 * Accumulates process-wide call counts and nanosecond sums per frame stage in lock-free fashion,
 * for frameStageTotals to copy out.
 */
#include "rendering/frame_stage_times.h"

#include <atomic>

namespace corvane::rendering {
namespace {

struct Totals {
  // Indexed by the FrameStage value, which must therefore stay within 0 to 3.
  std::atomic<uint64_t> count[4] = {};
  std::atomic<int64_t> nanos[4] = {};
};

Totals& totals() {
  static Totals t;
  return t;
}

}  // namespace

// Each total is loaded separately, so a concurrent addFrameStageTime may show up in a count but
// not yet in its time.
FrameStageTotals frameStageTotals() {
  Totals& t = totals();
  FrameStageTotals out;
  const auto ns = [&](FrameStage s) { return std::chrono::nanoseconds(t.nanos[int(s)].load()); };
  out.frames = t.count[int(FrameStage::render)].load();
  out.render = ns(FrameStage::render);
  out.readBack = ns(FrameStage::readBack);
  out.blits = t.count[int(FrameStage::blit)].load();
  out.blit = ns(FrameStage::blit);
  out.fronts = t.count[int(FrameStage::front)].load();
  out.front = ns(FrameStage::front);
  return out;
}

void addFrameStageTime(FrameStage stage, std::chrono::nanoseconds spent) {
  Totals& t = totals();
  t.count[int(stage)].fetch_add(1, std::memory_order_relaxed);
  t.nanos[int(stage)].fetch_add(spent.count(), std::memory_order_relaxed);
}

}  // namespace corvane::rendering
