/*
 * Repeats a render for as long as bevel fields or loads it lacked arrive afterwards. Each pass
 * opens a watch on the field cache, leaves the rendering and the repeat for missing outlines to
 * the contour cache, and closes the watch again. What the watch gathered then decides whether the
 * result is returned, or waited on and rendered anew. Outline waits and field waits of all passes
 * draw on one deadline.
 */
#include "app/services/effects/settled_render.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/core/log.h"
#include "app/services/effects/bevel_field_cache.h"
#include "toolkit/async/clock.h"

namespace kestrune {

namespace {

using std::chrono::milliseconds;

const Log& settleLog() {
  static const Log log("effects");
  return log;
}

// Whether a wait ended with its resource loaded. Only asked of waits that are over.
QCoro::Task<bool> succeeded(toolkit::SharedFuture<bool> wait) {
  // A load still pending when the time ran out counts as not loaded; awaiting it here would hold
  // the render past its deadline.
  if (!wait.isReady()) co_return false;
  try {
    auto result = wait.get();
    co_await std::move(result);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

// What the watch still lacks, for the log.
QCoro::Task<std::string> missingOf(const BevelWatch& watch, const BevelFieldCache& fields) {
  std::string out;
  for (const auto& [key, signature] : watch.noted) {
    if (!fields.isFresh(key, signature)) out += (out.empty() ? "bevel field " : ", bevel field ") + key;
  }
  int loads = 0;
  for (const auto& wait : watch.waits) {
    auto ok = succeeded(wait);
    if (!co_await std::move(ok)) ++loads;
  }
  if (loads > 0) out += (out.empty() ? "" : ", ") + std::to_string(loads) + " resource load(s) that did not land";
  co_return out.empty() ? std::string("nothing") : out;
}

}  // namespace

QCoro::Task<toolkit::Image> renderSettled(SettledRender render, DiscardRender discard, SettledRenderCaches caches) {
  BevelFieldCache& fields = caches.bevelFields ? *caches.bevelFields : BevelFieldCache::instance();
  StrokeContourCache& contours = caches.strokeContours ? *caches.strokeContours : StrokeContourCache::instance();
  // Fixed once, so each attempt gets only what the earlier ones left: after two waits of 4 s out
  // of 10 s, the third has 2 s.
  const milliseconds deadline = toolkit::clock().now() + caches.totalLimit;
  auto remaining = [deadline] { return std::max(milliseconds(0), deadline - toolkit::clock().now()); };

  for (int attempt = 1;; ++attempt) {
    const std::shared_ptr<BevelWatch> watch = fields.openWatch();
    toolkit::Image result;
    try {
      auto rendering = contours.renderSettled(render, discard, remaining());
      result = co_await std::move(rendering);
    } catch (...) {
      // The watch is closed on the error path too, or it would stay open after its render has
      // ended.
      fields.closeWatch(watch);
      throw;
    }
    fields.closeWatch(watch);
    if (watch->noted.empty() && watch->waits.empty()) co_return result;

    const milliseconds left = remaining();
    if (attempt < kSettledRenderAttempts && left > milliseconds(0)) {
      // The awaited value is not used: the checks below read from the watch what arrived, whether
      // the wait ended early or by time.
      auto settled = settleTimeout<bool>(fields.whenWatchSettled(watch), [] { return true; }, left);
      co_await std::move(settled);
      // Another attempt gains something only when a noted field landed or a load succeeded.
      bool progress = std::any_of(watch->noted.begin(), watch->noted.end(),
                                  [&](const auto& pair) { return fields.isFresh(pair.first, pair.second); });
      for (const auto& wait : watch->waits) {
        if (progress) break;
        auto ok = succeeded(wait);
        progress = co_await std::move(ok);
      }
      if (progress) {
        if (discard) discard(result);
        continue;
      }
    }
    auto missing = missingOf(*watch, fields);
    const std::string what = co_await std::move(missing);
    settleLog().warning("settled render: drawn after " + std::to_string(attempt) + " attempt(s) without " + what);
    co_return result;
  }
}

}  // namespace kestrune
