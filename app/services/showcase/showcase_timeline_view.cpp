/*
 * Converts between timeline times and pixels, lays out the keys of a lane, formats times, and
 * copies and pastes keys. Nothing here keeps state: the geometry works from its fields, and the
 * free functions read their input and return new values. Copying turns the selected keys into
 * offsets from the earliest one, and pasting adds those offsets to a new start time on a copy of
 * the timeline.
 */
#include "app/services/showcase/showcase_timeline_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace kestrune {

double ShowcaseTimelineGeometry::width() const {
  return static_cast<double>(durationMs) * pxPerSecond / 1000 + 2 * kInset;
}

double ShowcaseTimelineGeometry::xOf(double ms) const { return ms * pxPerSecond / 1000 + kInset; }

double ShowcaseTimelineGeometry::msAt(double x) const {
  double ms = (x - kInset) / (pxPerSecond / 1000);
  // A zero zoom gives NaN or infinities; those land on the nearest end.
  if (std::isnan(ms)) return 0;
  return std::clamp(ms, 0.0, static_cast<double>(durationMs));
}

// Picks the smallest step whose ticks lie at least 56 px apart, so the list must stay in ascending
// order. At 120 px per second 250 ms is 30 px and 500 ms is 60 px, which gives 500.
std::int64_t ShowcaseTimelineGeometry::tickStepMs() const {
  for (std::int64_t step : {100, 250, 500, 1000, 2000, 5000, 10000}) {
    if (static_cast<double>(step) * pxPerSecond / 1000 >= 56) return step;
  }
  return 10000;
}

// The playhead wins over the frame grid within 6 px, which is 50 ms at 120 px per second. A NaN
// candidate fails that comparison and goes on to the grid.
std::int64_t ShowcaseTimelineGeometry::snapKey(int fps, double playheadMs, double candidateMs) const {
  const double maxMs = static_cast<double>(durationMs);
  if (std::abs(candidateMs - playheadMs) * pxPerSecond / 1000 <= 6) {
    // The playhead is a time of this timeline; clamp it all the same before converting.
    return static_cast<std::int64_t>(std::round(std::isnan(playheadMs) ? 0.0 : std::clamp(playheadMs, 0.0, maxMs)));
  }
  const double frame = 1000.0 / (fps > 0 ? fps : 30);
  double t = std::round(std::round(candidateMs / frame) * frame);
  if (std::isnan(t)) t = 0;
  // Clamps before the cast, since converting an infinite or out-of-range double to an integer is
  // undefined. The end time may therefore be off the frame grid.
  return static_cast<std::int64_t>(std::clamp(t, 0.0, maxMs));
}

ShowcaseLaneLayout showcaseLaneLayout(const std::vector<ShowcaseAnyKeyframe>& keys) {
  ShowcaseLaneLayout layout;
  std::vector<bool> joined(keys.size(), false);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    // A hold key starts no span, yet it can still end the span of the key before it.
    if (keys[i].easing.kind() == ShowcaseEasingKind::hold) continue;
    layout.segments.push_back({keys[i].tMs, keys[i + 1].tMs, keys[i].easing});
    joined[i] = joined[i + 1] = true;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!joined[i]) layout.loneKeys.push_back(keys[i].tMs);
  }
  return layout;
}

std::string showcaseTimecode(double ms) {
  // Rounding the whole time before splitting it lets a carry reach the seconds and minutes.
  double cs = std::round(ms / 10);
  // Times outside the showcase range (or not numbers) read as the nearest sensible value.
  if (std::isnan(cs) || cs < 0) cs = 0;
  if (cs > 9.0e15) cs = 9.0e15;
  auto c = static_cast<std::int64_t>(cs);
  std::int64_t minutes = c / 6000;
  std::int64_t seconds = c / 100 - minutes * 60;
  std::int64_t hundredths = c % 100;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", static_cast<long long>(minutes),
                static_cast<long long>(seconds), static_cast<long long>(hundredths));
  return buf;
}

std::vector<ShowcaseCopiedKey> showcaseCopyKeys(const ShowcaseTimeline& timeline,
                                                const std::vector<ShowcaseLaneTime>& selection) {
  std::vector<ShowcaseLaneTime> distinct;
  std::set<ShowcaseLaneTime> seen;
  for (const auto& p : selection) {
    if (seen.insert(p).second) distinct.push_back(p);
  }
  struct Found {
    ShowcaseTrackId lane;
    ShowcaseAnyKeyframe key;
  };
  std::vector<Found> found;
  for (const auto& [lane, t] : distinct) {
    for (const auto& k : timeline.keysOf(lane)) {
      if (k.tMs == t) {
        found.push_back({lane, k});
        break;
      }
    }
  }
  if (found.empty()) return {};
  std::int64_t earliest = found.front().key.tMs;
  for (const auto& f : found) earliest = std::min(earliest, f.key.tMs);
  std::vector<ShowcaseCopiedKey> out;
  for (const auto& f : found) out.push_back({f.lane, f.key.tMs - earliest, f.key.value, f.key.easing});
  // The stable sort leaves keys with the same offset in the order they were selected.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.offsetMs < b.offsetMs; });
  return out;
}

ShowcasePasteResult showcasePasteKeys(const ShowcaseTimeline& timeline, const std::vector<ShowcaseCopiedKey>& keys,
                                      std::int64_t pasteMs) {
  ShowcasePasteResult result{{}, 0, timeline};
  const std::int64_t duration = timeline.settings.durationMs;
  for (const auto& k : keys) {
    std::int64_t t = 0;
    // Overflow-checked so that extreme offsets or paste times cannot wrap around.
    if (__builtin_add_overflow(pasteMs, k.offsetMs, &t) || t < 0 || t > duration) {
      ++result.skipped;
      continue;
    }
    try {
      // If this throws, result.timeline stays as it was, so the keys already pasted are kept and
      // the loop goes on.
      result.timeline = result.timeline.withKeyframe(k.lane, ShowcaseAnyKeyframe{t, k.value, k.easing});
    } catch (const std::invalid_argument&) {
      ++result.skipped;
      continue;
    }
    result.pasted.emplace_back(k.lane, t);
  }
  return result;
}

}  // namespace kestrune
