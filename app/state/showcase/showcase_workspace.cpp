/*
 * Keeps the showcase screen's editing state and publishes a new copy of it for each change. Most
 * notifier methods fill a Changes value and pass it to apply, which has copyWith build the next
 * state and publishes it in one step; open instead starts from a default state. Seeking goes
 * through the frame snapping, and selecting edits a copy of the ordered key set. Several fields
 * that must change together go into one apply, so listeners never see a half-made state.
 */
#include "app/state/showcase/showcase_workspace.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// Whole milliseconds of a real time; never converts a NaN or an out-of-range value.
std::int64_t wholeMs(double ms) {
  if (std::isnan(ms)) return 0;
  constexpr double limit = 9.0e15;  // well inside the exact integers of a double
  // Clamping before the cast is what makes infinities usable: they become plus or minus the limit.
  // The cast of an unrepresentable double would be undefined.
  return static_cast<std::int64_t>(std::round(std::clamp(ms, -limit, limit)));
}

}  // namespace

// Goes through add, so a ref given twice is kept once, at its first place.
ShowcaseKeySelection::ShowcaseKeySelection(std::initializer_list<ShowcaseKeyRef> refs) {
  for (const auto& r : refs) add(r);
}

bool ShowcaseKeySelection::contains(const ShowcaseKeyRef& ref) const {
  return std::find(refs_.begin(), refs_.end(), ref) != refs_.end();
}

void ShowcaseKeySelection::add(const ShowcaseKeyRef& ref) {
  if (!contains(ref)) refs_.push_back(ref);
}

void ShowcaseKeySelection::remove(const ShowcaseKeyRef& ref) {
  refs_.erase(std::remove(refs_.begin(), refs_.end(), ref), refs_.end());
}

// Equal sizes and a one-way search are enough only because add never stores a ref twice. {a, b}
// equals {b, a}.
bool ShowcaseKeySelection::operator==(const ShowcaseKeySelection& other) const {
  if (refs_.size() != other.refs_.size()) return false;
  return std::all_of(refs_.begin(), refs_.end(), [&](const ShowcaseKeyRef& r) { return other.contains(r); });
}

ShowcaseWorkspaceState ShowcaseWorkspaceState::copyWith(const Changes& c) const {
  ShowcaseWorkspaceState next = *this;
  if (c.playheadMs) next.playheadMs = *c.playheadMs;
  if (c.playing) next.playing = *c.playing;
  if (c.loop) next.loop = *c.loop;
  if (c.zoom) next.zoom = *c.zoom;
  if (c.selection) next.selection = *c.selection;
  if (c.focusEditing) next.focusEditing = *c.focusEditing;
  if (c.focusRulerHovered) next.focusRulerHovered = *c.focusRulerHovered;
  if (c.pendingCamera) next.pendingCamera = c.pendingCamera;
  if (c.pendingLens) next.pendingLens = c.pendingLens;
  if (c.pendingBlur) next.pendingBlur = c.pendingBlur;
  // The resets must stay below the assignments; above them, a value given in the same call would
  // survive its flag.
  if (c.clearPending) {
    next.pendingCamera.reset();
    next.pendingLens.reset();
    next.pendingBlur.reset();
  }
  if (c.clearPendingLens) next.pendingLens.reset();
  if (c.clearPendingBlur) next.pendingBlur.reset();
  return next;
}

std::int64_t showcaseSnapToFrame(double ms, int fps) {
  if (std::isnan(ms)) return 0;
  // Without a usable frame rate there is no frame grid, and a zero rate would divide by zero
  // below, so the time is only rounded.
  if (fps <= 0) return wholeMs(ms);
  // Counts in frames rather than in a rounded frame length, so no error builds up: 1020 ms at 30
  // fps is 30.6, frame 31, then 1033.33 and so 1033 ms.
  const double frame = std::round(ms * fps / 1000.0);
  return wholeMs(frame * 1000.0 / fps);
}

const ShowcaseWorkspaceState& ShowcaseWorkspaceNotifier::open(const std::string& sessionId) {
  // Starting from the defaults resets any field not copied here, including ones added later.
  ShowcaseWorkspaceState next;
  next.open = true;
  next.sessionId = sessionId;
  next.loop = state().loop;
  next.zoom = state().zoom;
  setState(std::move(next));
  return state();
}

void ShowcaseWorkspaceNotifier::play() { apply({.playing = true, .clearPending = true}); }

void ShowcaseWorkspaceNotifier::pause() { apply({.playing = false}); }

void ShowcaseWorkspaceNotifier::togglePlay() {
  if (state().playing) {
    pause();
  } else {
    play();
  }
}

void ShowcaseWorkspaceNotifier::seek(double ms, const ShowcaseTimeline& timeline) {
  // A negative duration becomes 0, since std::clamp needs its lower bound not to exceed the upper.
  const std::int64_t duration = std::max<std::int64_t>(0, timeline.settings.durationMs);
  const double end = static_cast<double>(duration);
  // NaN is tested first because clamp would not bring it into the range.
  const double inside = std::isnan(ms) ? 0.0 : std::clamp(ms, 0.0, end);
  const std::int64_t snapped = showcaseSnapToFrame(inside, timeline.settings.fps);
  // Snapping can step past an end that lies off the frame grid: with a duration of 1020 ms at 30
  // fps, 1020 snaps to 1033 and is brought back to 1020.
  apply({.playheadMs = std::clamp<std::int64_t>(snapped, 0, duration), .clearPending = true});
}

void ShowcaseWorkspaceNotifier::advanceTo(std::int64_t ms) { apply({.playheadMs = ms}); }

void ShowcaseWorkspaceNotifier::select(const ShowcaseKeyRef& ref, bool add) {
  ShowcaseKeySelection next;
  if (add) {
    next = state().selection;
    if (next.contains(ref)) {
      // A key toggled off and on again goes to the end of the order.
      next.remove(ref);
    } else {
      next.add(ref);
    }
  } else {
    next.add(ref);
  }
  apply({.selection = std::move(next)});
}

void ShowcaseWorkspaceNotifier::setSelection(ShowcaseKeySelection selection) {
  apply({.selection = std::move(selection)});
}

void ShowcaseWorkspaceNotifier::clearSelection() { apply({.selection = ShowcaseKeySelection{}}); }

void ShowcaseWorkspaceNotifier::setZoom(double zoom) { apply({.zoom = std::clamp(zoom, minZoom, maxZoom)}); }

void ShowcaseWorkspaceNotifier::setLoop(bool loop) { apply({.loop = loop}); }

void ShowcaseWorkspaceNotifier::setPendingCamera(const std::optional<ShowcaseCameraKey>& camera) {
  apply({.pendingCamera = camera});
}

void ShowcaseWorkspaceNotifier::clearPendingCamera() { apply({.clearPending = true}); }

void ShowcaseWorkspaceNotifier::setPendingLens(const std::optional<ShowcaseLensKey>& lens) {
  apply({.pendingLens = lens});
}

void ShowcaseWorkspaceNotifier::clearPendingLens() { apply({.clearPendingLens = true}); }

void ShowcaseWorkspaceNotifier::setPendingBlur(const std::optional<ShowcaseBlurKey>& blur) {
  apply({.pendingBlur = blur});
}

void ShowcaseWorkspaceNotifier::clearPendingBlur() { apply({.clearPendingBlur = true}); }

void ShowcaseWorkspaceNotifier::setFocusEditing(bool on) {
  if (on) {
    apply({.focusEditing = true});
  } else {
    // A pending camera edit stays, as it does not belong to focus editing.
    apply({.focusEditing = false, .focusRulerHovered = false, .clearPendingLens = true, .clearPendingBlur = true});
  }
}

void ShowcaseWorkspaceNotifier::setFocusRulerHovered(bool hovered) {
  // The state has no equality, so without this test repeated hover events would each reach the
  // listeners.
  if (state().focusRulerHovered == hovered) return;
  apply({.focusRulerHovered = hovered});
}

const toolkit::StateNotifierProvider<ShowcaseWorkspaceNotifier> showcaseWorkspaceProvider(
    [](toolkit::Ref&) { return std::make_unique<ShowcaseWorkspaceNotifier>(); }, "showcaseWorkspace");

}  // namespace kestrune

std::size_t std::hash<kestrune::ShowcaseKeyRef>::operator()(const kestrune::ShowcaseKeyRef& ref) const noexcept {
  std::size_t seed = std::hash<int>{}(static_cast<int>(ref.track));
  // Mixes in the time as well as the track, the two fields equality compares, so equal refs give
  // equal hashes.
  seed ^= std::hash<std::int64_t>{}(ref.tMs) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
