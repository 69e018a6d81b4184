/*
 * Holds the value types that carry layout and clipboard data between the view functions and their
 * callers. Typed tracks pass through the template into one common key type, so a single layout
 * function serves them. Copied keys hold offsets instead of times, and a paste returns a new
 * timeline together with what it placed.
 */
#pragma once
// The pure geometry of the timeline view (time <-> pixels, ruler step, snapping, lane
// spans), the time read-out and the key clipboard.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

// Time 0 is at x = 12, and the same inset follows the end: 6000 ms at 120 px per second makes 720
// + 24 = 744 px.
struct ShowcaseTimelineGeometry {
  static constexpr double kInset = 12;
  std::int64_t durationMs = 6000;
  double pxPerSecond = 120;  // zoom x 120

  double width() const;
  double xOf(double ms) const;
  double msAt(double x) const;  // clamped to 0..durationMs, not rounded
  std::int64_t tickStepMs() const;
  std::int64_t snapKey(int fps, double playheadMs, double candidateMs) const;
};

struct ShowcaseSegment {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  ShowcaseEasing easing;
  bool operator==(const ShowcaseSegment&) const = default;
};

struct ShowcaseLaneLayout {
  std::vector<ShowcaseSegment> segments;
  // Times of the keys at which no segment starts or ends.
  std::vector<std::int64_t> loneKeys;
};

ShowcaseLaneLayout showcaseLaneLayout(const std::vector<ShowcaseAnyKeyframe>& keys);
template <typename K>
ShowcaseLaneLayout showcaseLaneLayout(const ShowcaseTrack<K>& keys) {
  std::vector<ShowcaseAnyKeyframe> any;
  for (const auto& k : keys) any.push_back({k.tMs, ShowcaseKeyValue(k.value), k.easing});
  return showcaseLaneLayout(any);
}

// "m:ss.cc"
std::string showcaseTimecode(double ms);

struct ShowcaseCopiedKey {
  ShowcaseTrackId lane;
  // Distance from the earliest copied key, so a non-empty copy has at least one key at 0.
  std::int64_t offsetMs;
  ShowcaseKeyValue value;
  ShowcaseEasing easing;
  bool operator==(const ShowcaseCopiedKey&) const = default;
};

using ShowcaseLaneTime = std::pair<ShowcaseTrackId, std::int64_t>;

std::vector<ShowcaseCopiedKey> showcaseCopyKeys(const ShowcaseTimeline& timeline,
                                                const std::vector<ShowcaseLaneTime>& selection);

struct ShowcasePasteResult {
  std::vector<ShowcaseLaneTime> pasted;
  // Counts keys that fell outside 0..durationMs as well as keys the timeline refused.
  int skipped = 0;
  ShowcaseTimeline timeline;
};

ShowcasePasteResult showcasePasteKeys(const ShowcaseTimeline& timeline, const std::vector<ShowcaseCopiedKey>& keys,
                                      std::int64_t pasteMs);

// Messages the screen shows after a paste.
inline constexpr const char* kShowcasePasteNothingFits = "The copied keyframes do not fit here.";
inline constexpr const char* kShowcasePastePartial = "%@ copied keyframes did not fit and were left out.";

}  // namespace kestrune
