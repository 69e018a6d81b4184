#pragma once
// The editing state of the showcase screen that is not part of the document: the open
// session, playhead, playback and loop, timeline zoom, the key selection, the pending
// (unkeyed) camera, lens and region-blur edits, and focus-point editing. It is never
// saved, undone or written to the project.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// One keyframe: its lane (the camera lane meaning the orbit or free track by camera mode)
// and its time.
struct ShowcaseKeyRef {
  ShowcaseTrackId track = ShowcaseTrackId::camera;
  std::int64_t tMs = 0;

  bool operator==(const ShowcaseKeyRef&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::ShowcaseKeyRef> {
  std::size_t operator()(const kestrune::ShowcaseKeyRef& ref) const noexcept;
};

namespace kestrune {

// A set of key refs that remembers the order they were added in.
class ShowcaseKeySelection {
 public:
  ShowcaseKeySelection() = default;
  ShowcaseKeySelection(std::initializer_list<ShowcaseKeyRef> refs);

  bool contains(const ShowcaseKeyRef& ref) const;
  // Appends the ref unless it is there already.
  void add(const ShowcaseKeyRef& ref);
  void remove(const ShowcaseKeyRef& ref);

  bool empty() const { return refs_.empty(); }
  std::size_t size() const { return refs_.size(); }
  std::vector<ShowcaseKeyRef>::const_iterator begin() const { return refs_.begin(); }
  std::vector<ShowcaseKeyRef>::const_iterator end() const { return refs_.end(); }
  const std::vector<ShowcaseKeyRef>& inOrder() const { return refs_; }

  // Set equality: the same refs, whatever their order.
  bool operator==(const ShowcaseKeySelection& other) const;

 private:
  std::vector<ShowcaseKeyRef> refs_;
};

// A camera key of either kind: an orbit key or a free key.
using ShowcaseCameraKey = std::variant<ShowcaseOrbitKey, ShowcaseFreeKey>;

// Deliberately without equality: every new state counts as a change for listeners.
struct ShowcaseWorkspaceState {
  bool open = false;
  std::optional<std::string> sessionId;
  std::int64_t playheadMs = 0;
  bool playing = false;
  bool loop = true;
  double zoom = 1.0;
  ShowcaseKeySelection selection;
  std::optional<ShowcaseCameraKey> pendingCamera;
  bool focusEditing = false;
  std::optional<ShowcaseLensKey> pendingLens;
  std::optional<ShowcaseBlurKey> pendingBlur;
  bool focusRulerHovered = false;

  // A field not given keeps its value; for the pending edits that means none keeps the old
  // edit too, so a pending edit goes only by its flag, and a flag wins over a value given
  // in the same call. `open` and `sessionId` always stay.
  struct Changes {
    std::optional<std::int64_t> playheadMs{};
    std::optional<bool> playing{};
    std::optional<bool> loop{};
    std::optional<double> zoom{};
    std::optional<ShowcaseKeySelection> selection{};
    std::optional<ShowcaseCameraKey> pendingCamera{};
    std::optional<bool> focusEditing{};
    std::optional<ShowcaseLensKey> pendingLens{};
    std::optional<ShowcaseBlurKey> pendingBlur{};
    std::optional<bool> focusRulerHovered{};
    bool clearPending = false;      // all three pending edits
    bool clearPendingLens = false;
    bool clearPendingBlur = false;
  };
  ShowcaseWorkspaceState copyWith(const Changes& changes) const;
};

// The whole frame nearest to `ms` at `fps`, in whole milliseconds (both roundings take
// halves away from zero): 1234 ms at 30 fps is 1233. A time that is not a number snaps
// to 0.
std::int64_t showcaseSnapToFrame(double ms, int fps);

class ShowcaseWorkspaceNotifier : public toolkit::StateNotifier<ShowcaseWorkspaceState> {
 public:
  static constexpr double minZoom = 0.25;
  static constexpr double maxZoom = 8.0;

  ShowcaseWorkspaceNotifier() : toolkit::StateNotifier<ShowcaseWorkspaceState>(ShowcaseWorkspaceState{}) {}

  // Opens the workspace on a session: everything starts afresh but loop and zoom.
  const ShowcaseWorkspaceState& open(const std::string& sessionId);
  void play();   // also drops the pending edits
  void pause();  // pending edits stay
  void togglePlay();
  // Moves the playhead into the video, onto a whole frame, and drops the pending edits.
  // A time that is not a number seeks to 0; the infinities go to the ends.
  void seek(double ms, const ShowcaseTimeline& timeline);
  // The playback ticker's playhead, stored exactly as given.
  void advanceTo(std::int64_t ms);
  // Without `add` the selection becomes the key; with it the key is toggled.
  void select(const ShowcaseKeyRef& ref, bool add = false);
  void setSelection(ShowcaseKeySelection selection);
  void clearSelection();
  void setZoom(double zoom);  // kept within minZoom..maxZoom
  void setLoop(bool loop);
  void setPendingCamera(const std::optional<ShowcaseCameraKey>& camera);  // none keeps the old one
  void clearPendingCamera();  // drops all three pending edits
  void setPendingLens(const std::optional<ShowcaseLensKey>& lens);  // none keeps the old one
  void clearPendingLens();
  void setPendingBlur(const std::optional<ShowcaseBlurKey>& blur);  // none keeps the old one
  void clearPendingBlur();
  // Turning it off drops the pending lens and blur and the ruler hover.
  void setFocusEditing(bool on);
  // Publishes only when the flag changes.
  void setFocusRulerHovered(bool hovered);

 private:
  void apply(const ShowcaseWorkspaceState::Changes& changes) { setState(state().copyWith(changes)); }
};

extern const toolkit::StateNotifierProvider<ShowcaseWorkspaceNotifier> showcaseWorkspaceProvider;

}  // namespace kestrune
