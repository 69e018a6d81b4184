#pragma once
// The shared geometry of the focus overlay: where the ruler and the aperture knob lie,
// which handle a pointer hits, the focus-offset read-out, and the lens-track step that a
// focus-offset commit or a keyboard nudge records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/services/showcase/showcase_focus.h"
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

class QWidget;

namespace kestrune {

// The ruler under the ring: 180 x 16 px, centred on the ring, 16 px below its lowest point.
toolkit::Rect showcaseFocusRulerRect(toolkit::Offset center, double ringRadius);
// The ruler rectangle grown so that the read-out line under it also grabs the ruler.
toolkit::Rect showcaseFocusRulerHitRect(toolkit::Offset center, double ringRadius);
// The aperture knob: on the ring at -45 degrees (upper right, y down).
toolkit::Offset showcaseFocusKnob(toolkit::Offset center, double ringRadius);
// The handle under a pointer position; none when it misses all three.
std::optional<ShowcaseFocusHandle> showcaseFocusHit(toolkit::Offset point, toolkit::Offset center, double ringRadius);
// The focus offset in millimetres with one decimal: "+1.5 mm", "-0.3 mm", "0.0 mm".
std::string showcaseFocusOffsetLabel(double offsetM);

// The timeline with the lens key at the playhead given a new focus offset: the lens
// track sampled at that time, its offset replaced by `transform` of the old one, written
// back at that time (into an empty lens track the first key goes at 0 ms).
ShowcaseTimeline showcaseWithFocusOffset(const ShowcaseTimeline& timeline, std::int64_t playheadMs,
                                         const std::function<double(double)>& transform);
// One keyboard nudge of a focus offset: 1 mm (0.1 mm when fine) forward or back, snapped
// to that step and kept within -0.5..0.5 m.
double showcaseNudgedFocusOffset(double offsetM, bool forward, bool fine);

// One undo step "Focus": the lens key at the playhead (read now) gets `transform` of its
// focus offset, through the edit scope above `context`.
void commitShowcaseFocusOffset(toolkit::ProviderContainer& state, const QWidget* context,
                               const std::function<double(double)>& transform);
// The arrow keys on the focus ruler: one nudge of the focus offset at the playhead as a
// "Focus" step.
void nudgeShowcaseFocus(toolkit::ProviderContainer& state, const QWidget* context, bool forward, bool fine);

}  // namespace kestrune
