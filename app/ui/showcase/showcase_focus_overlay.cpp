/*
 * Derives the ruler, its grab strip and the knob from the focus point and ring radius, then tests
 * a pointer against them in a fixed order. For edits, a nudge passes a transform to the commit,
 * which reads the playhead time and has showcaseWithFocusOffset sample the lens, transform its
 * offset and write the key back. The functions keep no state of their own.
 */
#include "app/ui/showcase/showcase_focus_overlay.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/core/localization.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"

namespace kestrune {

namespace {

constexpr double kRulerWidth = 180;
constexpr double kRulerHeight = 16;
constexpr double kRulerGap = 16;
constexpr double kKnobGrab = 12;
constexpr double kRingGrab = 8;

}  // namespace

toolkit::Rect showcaseFocusRulerRect(toolkit::Offset center, double ringRadius) {
  return toolkit::Rect::fromLTWH(center.dx - kRulerWidth / 2, center.dy + ringRadius + kRulerGap, kRulerWidth,
                                 kRulerHeight);
}

toolkit::Rect showcaseFocusRulerHitRect(toolkit::Offset center, double ringRadius) {
  const toolkit::Rect r = showcaseFocusRulerRect(center, ringRadius);
  return toolkit::Rect::fromLTRB(r.left - 6, r.top - 4, r.right + 6, r.bottom + 30);
}

toolkit::Offset showcaseFocusKnob(toolkit::Offset center, double ringRadius) {
  const double a = -std::numbers::pi / 4;
  return center + toolkit::Offset(std::cos(a), std::sin(a)) * ringRadius;
}

std::optional<ShowcaseFocusHandle> showcaseFocusHit(toolkit::Offset point, toolkit::Offset center, double ringRadius) {
  if (showcaseFocusRulerHitRect(center, ringRadius).contains(point)) return ShowcaseFocusHandle::ruler;
  // Tested before the ring and crosshair because the knob reaches 12 px and the ring's band only
  // 8. With radius 40, a point 30 px out towards the knob is 10 px from it and would otherwise be
  // the crosshair.
  if ((point - showcaseFocusKnob(center, ringRadius)).distance() <= kKnobGrab) return ShowcaseFocusHandle::ring;
  const double d = (point - center).distance();
  if (std::abs(d - ringRadius) <= kRingGrab) return ShowcaseFocusHandle::ring;
  if (d < ringRadius) return ShowcaseFocusHandle::crosshair;
  return std::nullopt;
}

std::string showcaseFocusOffsetLabel(double offsetM) {
  // Rounds before the sign is chosen, so -0.00004 m becomes -0.0, which is not below zero, and
  // prints without a minus.
  const double mm = std::round(offsetM * 10000) / 10;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%.1f mm", mm > 0 ? "+" : mm < 0 ? "-" : "", std::abs(mm));
  return buffer;
}

ShowcaseTimeline showcaseWithFocusOffset(const ShowcaseTimeline& timeline, std::int64_t playheadMs,
                                         const std::function<double(double)>& transform) {
  const ShowcaseLensKey sampled = ShowcaseLensKey::sample(timeline.lens, static_cast<double>(playheadMs));
  ShowcaseLensKey::Changes changes;
  changes.focusOffsetM = transform(sampled.focusOffsetM);
  return timeline.writeTrackValue(ShowcaseTrackId::lens, playheadMs, sampled.copyWith(changes));
}

double showcaseNudgedFocusOffset(double offsetM, bool forward, bool fine) {
  const double step = fine ? kShowcaseFocusFineStepM : kShowcaseFocusStepM;
  // The step is added first and the sum snapped, so an off-grid offset lands on the grid: 0.0012 m
  // back by 1 mm is 0.0002, which snaps to 0.
  return showcaseSnapFocusOffset(forward ? offsetM + step : offsetM - step, step);
}

void commitShowcaseFocusOffset(toolkit::ProviderContainer& state, const QWidget* context,
                               const std::function<double(double)>& transform) {
  const std::int64_t playheadMs = state.read(showcaseWorkspaceProvider).playheadMs;
  // The edit function holds the local playhead time by reference, so it has to run before this
  // call returns.
  commitShowcaseEdit(
      state, context,
      [&](const ShowcaseTimeline& timeline) { return showcaseWithFocusOffset(timeline, playheadMs, transform); },
      localized("Focus"));
}

void nudgeShowcaseFocus(toolkit::ProviderContainer& state, const QWidget* context, bool forward, bool fine) {
  commitShowcaseFocusOffset(state, context,
                            [forward, fine](double offsetM) { return showcaseNudgedFocusOffset(offsetM, forward, fine); });
}

}  // namespace kestrune
