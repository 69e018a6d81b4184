/*
 * Holds a timeline as plain value data, with one vector of keyframes for each kind of key. Code
 * addresses lanes, and visitLane turns a lane into its track; the camera lane stands for the orbit
 * or the free track, depending on the camera mode in the settings. Untyped keyframes carry a
 * variant, so one edit call can serve every lane, and the kind is checked when the key is stored.
 * Each key kind supplies the same set of functions for comparing, hashing, JSON and sampling,
 * which the track templates rely on.
 */
#pragma once
// The showcase document: settings plus eight keyframe tracks, its JSON form
// ("timeline JSON v1"), per-kind sampling and the edits that build new timelines.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_easing.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_values.h"

namespace kestrune {

// A new anchor needs an entry in both name functions and in the parser's list.
enum class ShowcaseAnchor { iconDock, iconGrid, deviceCenter, deviceScreen };
const char* showcaseAnchorId(ShowcaseAnchor a);    // "device.center"
const char* showcaseAnchorName(ShowcaseAnchor a);  // "deviceCenter"
std::string toString(ShowcaseAnchor a);            // "ShowcaseAnchor.deviceCenter"
// Matches the ids (not the names); none for anything else.
std::optional<ShowcaseAnchor> showcaseAnchorParse(const nlohmann::ordered_json& value);

enum class ShowcaseIconSlot { grid, dock };
const char* showcaseIconSlotName(ShowcaseIconSlot s);
std::string toString(ShowcaseIconSlot s);

// Seven lanes cover eight tracks, since camera stands for two of them.
enum class ShowcaseTrackId { camera, lens, device, icon, backdrop, fold, blur };
const char* showcaseTrackIdName(ShowcaseTrackId t);
std::string toString(ShowcaseTrackId t);  // "ShowcaseTrackId.camera"
// moveKeys walks this list, so a lane missing from it would ignore its moves.
inline constexpr ShowcaseTrackId kShowcaseTrackIds[] = {ShowcaseTrackId::camera, ShowcaseTrackId::lens,
                                                        ShowcaseTrackId::device, ShowcaseTrackId::icon,
                                                        ShowcaseTrackId::backdrop, ShowcaseTrackId::fold,
                                                        ShowcaseTrackId::blur};

// One key on a track. The key kind K has to be default constructible and provide equality and
// hashCode.
template <typename K>
struct ShowcaseKeyframe {
  std::int64_t tMs = 0;
  K value{};
  // Starts out the same as showcaseDefaultEasing.
  ShowcaseEasing easing = ShowcaseEasing::ease();

  bool operator==(const ShowcaseKeyframe& o) const { return tMs == o.tMs && value == o.value && easing == o.easing; }
  // Covers the same three members as operator==, so equal keyframes hash alike. A new member
  // belongs in both.
  std::size_t hashCode() const {
    std::size_t s = std::hash<std::int64_t>{}(tMs);
    hash_util::hashCombine(s, value.hashCode());
    hash_util::hashCombine(s, easing.hashCode());
    return s;
  }
  // The parameters run easing, time, value, unlike the members, so callers can change the easing
  // alone with one argument. Moving a key means passing std::nullopt first and then the time.
  ShowcaseKeyframe copyWith(std::optional<ShowcaseEasing> e = std::nullopt, std::optional<std::int64_t> t = std::nullopt,
                            std::optional<K> v = std::nullopt) const {
    return {t.value_or(tMs), v.value_or(value), e.value_or(easing)};
  }
};

// Camera placement relative to an anchor. The struct enforces no limits; fromJson clamps pitch,
// distance and focal length when reading.
struct ShowcaseOrbitKey {
  static constexpr const char* kTypeName = "ShowcaseOrbitKey";
  ShowcaseAnchor anchor = ShowcaseAnchor::deviceCenter;
  double yawDeg = 0, pitchDeg = 0, rollDeg = 0;
  double distanceM = 0.36;
  double panX = 0, panY = 0;
  double focalMm = 50;

  // Exact comparison of every member, so two keys that differ by a rounding error are unequal.
  bool operator==(const ShowcaseOrbitKey&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseOrbitKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseOrbitKey sample(const std::vector<ShowcaseKeyframe<ShowcaseOrbitKey>>& keys, double tMs);
  // An unset field means "keep the current value"; the Changes structs of the other kinds work the
  // same way.
  struct Changes {
    std::optional<ShowcaseAnchor> anchor{};
    std::optional<double> yawDeg{}, pitchDeg{}, rollDeg{}, distanceM{}, panX{}, panY{}, focalMm{};
  };
  ShowcaseOrbitKey copyWith(const Changes& c) const;
};

// Camera placement by an explicit position and target, used by the camera lane when the mode is
// not orbit.
struct ShowcaseFreeKey {
  static constexpr const char* kTypeName = "ShowcaseFreeKey";
  // The default distance to the target is 0.36, the same as distanceM in the orbit key.
  ShowcaseVector3 position{0, 0, 0.36};
  ShowcaseVector3 target{0, 0, 0};
  double rollDeg = 0;
  double focalMm = 50;

  bool operator==(const ShowcaseFreeKey&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseFreeKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseFreeKey sample(const std::vector<ShowcaseKeyframe<ShowcaseFreeKey>>& keys, double tMs);
  struct Changes {
    std::optional<ShowcaseVector3> position{}, target{};
    std::optional<double> rollDeg{}, focalMm{};
  };
  ShowcaseFreeKey copyWith(const Changes& c) const;
};

// Lens settings with an optional fixed focus point. An empty point is a state of its own and
// differs from a point at the origin.
struct ShowcaseLensKey {
  static constexpr const char* kTypeName = "ShowcaseLensKey";
  double fStop = 4;
  double focusOffsetM = 0;
  std::optional<ShowcaseVector3> focusPoint{};  // model space of the device

  bool operator==(const ShowcaseLensKey&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseLensKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseLensKey sample(const std::vector<ShowcaseKeyframe<ShowcaseLensKey>>& keys, double tMs);
  struct Changes {
    std::optional<double> fStop{}, focusOffsetM{};
    std::optional<ShowcaseVector3> focusPoint{};
    // Needed because an empty focusPoint in the changes already means "keep". It takes precedence
    // over a new point.
    bool clearFocusPoint = false;
  };
  ShowcaseLensKey copyWith(const Changes& c) const;
};

// Rotation and offset with no limits. All members default to 0, so a default key leaves the device
// unturned and unmoved.
struct ShowcasePoseKey {
  static constexpr const char* kTypeName = "ShowcasePoseKey";
  double yawDeg = 0, pitchDeg = 0, rollDeg = 0;
  double x = 0, y = 0, z = 0;

  bool operator==(const ShowcasePoseKey&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcasePoseKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcasePoseKey sample(const std::vector<ShowcaseKeyframe<ShowcasePoseKey>>& keys, double tMs);
  struct Changes {
    std::optional<double> yawDeg{}, pitchDeg{}, rollDeg{}, x{}, y{}, z{};
  };
  ShowcasePoseKey copyWith(const Changes& c) const;
};

// The slot switches at keys while the other values blend. Limits on scale, glow and opacity are
// applied in fromJson, and sampling limits glow and opacity once more.
struct ShowcaseIconKey {
  static constexpr const char* kTypeName = "ShowcaseIconKey";
  ShowcaseIconSlot slot = ShowcaseIconSlot::dock;
  double scale = 1;
  double offsetX = 0, offsetY = 0;
  double glow = 0;
  double opacity = 1;

  bool operator==(const ShowcaseIconKey&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseIconKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseIconKey sample(const std::vector<ShowcaseKeyframe<ShowcaseIconKey>>& keys, double tMs);
  struct Changes {
    std::optional<ShowcaseIconSlot> slot{};
    std::optional<double> scale{}, glow{}, opacity{};
  };
  ShowcaseIconKey copyWith(const Changes& c) const;  // the offsets are always kept
};

// A single packed colour. It has no Changes struct, because replacing the colour replaces the
// whole key.
struct ShowcaseBackdropKey {
  static constexpr const char* kTypeName = "ShowcaseBackdropKey";
  // The top byte is 0xFF, so the default is fully opaque.
  static constexpr std::uint32_t kDefaultColor = 0xFFE8E4DC;
  std::uint32_t color = kDefaultColor;  // ARGB

  bool operator==(const ShowcaseBackdropKey&) const = default;
  std::size_t hashCode() const { return std::hash<std::uint32_t>{}(color); }
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseBackdropKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseBackdropKey sample(const std::vector<ShowcaseKeyframe<ShowcaseBackdropKey>>& keys, double tMs);
};

// Keeps the angle as given and limits it on reading, so the private member may lie out of range
// while users of the class see 0 to 180.
class ShowcaseFoldKey {
 public:
  static constexpr const char* kTypeName = "ShowcaseFoldKey";
  ShowcaseFoldKey() = default;
  explicit ShowcaseFoldKey(double angle) : angle_(angle) {}
  double angleDeg() const;  // the stored angle clamped to [0, 180]

  // Uses the clamped angle, so keys built with 180 and 200 are equal; hashCode reads the same
  // accessor to agree with that.
  bool operator==(const ShowcaseFoldKey& o) const { return angleDeg() == o.angleDeg(); }
  std::size_t hashCode() const { return std::hash<double>{}(angleDeg()); }
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseFoldKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseFoldKey sample(const std::vector<ShowcaseKeyframe<ShowcaseFoldKey>>& keys, double tMs);

 private:
  double angle_ = 180;
};

// Stores raw numbers behind clamping accessors, like the fold key. Equality, hashing, JSON and
// sampling go through the accessors, so out-of-range input behaves as its clamped value.
class ShowcaseBlurKey {
 public:
  static constexpr const char* kTypeName = "ShowcaseBlurKey";
  ShowcaseBlurKey() = default;
  // Five doubles in a row: the compiler cannot catch a wrong order. Nothing is checked or clamped
  // here.
  ShowcaseBlurKey(double cx, double cy, double radius, double feather, double strength)
      : cx_(cx), cy_(cy), radius_(radius), feather_(feather), strength_(strength) {}
  double cx() const;
  double cy() const;
  double radius() const;
  double feather() const;
  double strength() const;

  bool operator==(const ShowcaseBlurKey& o) const;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
  static std::optional<ShowcaseBlurKey> fromJson(const nlohmann::ordered_json& v);
  static ShowcaseBlurKey sample(const std::vector<ShowcaseKeyframe<ShowcaseBlurKey>>& keys, double tMs);
  struct Changes {
    std::optional<double> cx{}, cy{}, radius{}, feather{}, strength{};
  };
  ShowcaseBlurKey copyWith(const Changes& c) const;

 private:
  // Each default lies within its accessor's range, so a default key reads back exactly these
  // numbers.
  double cx_ = 0.5, cy_ = 0.5, radius_ = 0.35, feather_ = 0.5, strength_ = 0.012;
};

using ShowcaseKeyValue = std::variant<ShowcaseOrbitKey, ShowcaseFreeKey, ShowcaseLensKey, ShowcasePoseKey,
                                      ShowcaseIconKey, ShowcaseBackdropKey, ShowcaseFoldKey, ShowcaseBlurKey>;
// Used to name the offending kind when an edit rejects a key.
const char* showcaseKeyTypeName(const ShowcaseKeyValue& v);

// A keyframe of any kind, as the lane edits and the key clipboard pass them.
struct ShowcaseAnyKeyframe {
  std::int64_t tMs = 0;
  // A default-constructed variant holds its first alternative, here an orbit key, so set this
  // before putting the keyframe on any other lane.
  ShowcaseKeyValue value;
  ShowcaseEasing easing = ShowcaseEasing::ease();
  bool operator==(const ShowcaseAnyKeyframe&) const = default;
};

// One step of moveKeys. The source time must match a key exactly, while the target is clamped to
// the showcase. The members have no defaults, so set all three.
struct ShowcaseKeyMove {
  ShowcaseTrackId lane;
  std::int64_t fromMs;
  std::int64_t toMs;
};

template <typename K>
using ShowcaseTrack = std::vector<ShowcaseKeyframe<K>>;

// The tracks are public, so order is a convention and not enforced: times should ascend, be
// distinct and lie between 0 and the settings' length. fromJson and withKeyframe produce that
// form. copyWith, edit and direct assignment store what they are given.
class ShowcaseTimeline {
 public:
  ShowcaseSettings settings;
  // Only one of orbit and free is reached through the camera lane at a time; the other keeps its
  // keys, so switching the mode back finds them again.
  ShowcaseTrack<ShowcaseOrbitKey> orbit;
  ShowcaseTrack<ShowcaseFreeKey> free;
  ShowcaseTrack<ShowcaseLensKey> lens;
  ShowcaseTrack<ShowcasePoseKey> device;
  ShowcaseTrack<ShowcaseIconKey> icon;
  ShowcaseTrack<ShowcaseBackdropKey> backdrop;
  ShowcaseTrack<ShowcaseFoldKey> fold;
  ShowcaseTrack<ShowcaseBlurKey> blur;

  nlohmann::ordered_json toJson() const;
  static ShowcaseTimeline fromJson(const nlohmann::ordered_json& value);

  // For a track, an unset optional keeps it, while a set but empty vector clears it.
  struct Changes {
    std::optional<ShowcaseSettings> settings{};
    std::optional<ShowcaseTrack<ShowcaseOrbitKey>> orbit{};
    std::optional<ShowcaseTrack<ShowcaseFreeKey>> free{};
    std::optional<ShowcaseTrack<ShowcaseLensKey>> lens{};
    std::optional<ShowcaseTrack<ShowcasePoseKey>> device{};
    std::optional<ShowcaseTrack<ShowcaseIconKey>> icon{};
    std::optional<ShowcaseTrack<ShowcaseBackdropKey>> backdrop{};
    std::optional<ShowcaseTrack<ShowcaseFoldKey>> fold{};
    std::optional<ShowcaseTrack<ShowcaseBlurKey>> blur{};
  };
  ShowcaseTimeline copyWith(const Changes& c) const;

  bool operator==(const ShowcaseTimeline& o) const;
  std::size_t hashCode() const;

  // The lane's keys as untyped keyframes (the camera lane by the current camera mode).
  std::vector<ShowcaseAnyKeyframe> keysOf(ShowcaseTrackId lane) const;

  // Edits. Each returns a new timeline. withKeyframe and writeTrackValue throw
  // std::invalid_argument when the value's kind does not belong on the lane.
  ShowcaseTimeline withKeyframe(ShowcaseTrackId lane, const ShowcaseAnyKeyframe& keyframe) const;
  // Wraps a typed key and forwards to the overload above. The call does not recurse, because an
  // untyped keyframe cannot match the template's parameter.
  template <typename K>
  ShowcaseTimeline withKeyframe(ShowcaseTrackId lane, const ShowcaseKeyframe<K>& k) const {
    return withKeyframe(lane, ShowcaseAnyKeyframe{k.tMs, ShowcaseKeyValue(k.value), k.easing});
  }
  ShowcaseTimeline removeKeyframe(ShowcaseTrackId lane, std::int64_t tMs) const;
  // Suited to setting a value without knowing whether a key exists: it keeps an existing easing
  // and places the first key of a lane at 0.
  ShowcaseTimeline writeTrackValue(ShowcaseTrackId lane, std::int64_t tMs, const ShowcaseKeyValue& value) const;
  ShowcaseTimeline moveKeys(const std::vector<ShowcaseKeyMove>& moves, bool duplicate) const;
  ShowcaseTimeline setEasing(ShowcaseTrackId lane, std::int64_t tMs, const ShowcaseEasing& easing) const;
  ShowcaseTimeline withSettings(const ShowcaseSettings& newSettings) const;
  // Merges a motion-only timeline (a template's) into this one. Replace takes the
  // motion lanes, the length and the camera mode from `motion` and keeps the blur keys
  // that still fit; append lengthens the showcase (at most 30000 ms) and adds the
  // motion's keys shifted by the current length, the current key winning a shared time.
  ShowcaseTimeline applyTemplate(const ShowcaseTimeline& motion, bool append = false) const;
  using KeyListTransform = std::function<std::vector<ShowcaseAnyKeyframe>(std::vector<ShowcaseAnyKeyframe>)>;
  // Throws like withKeyframe when the transform returns a key of the wrong kind for the lane.
  ShowcaseTimeline edit(ShowcaseTrackId lane, const KeyListTransform& transform) const;

  // Sorts in place and returns the same list, not a copy, so the argument must outlive the use of
  // the result.
  template <typename K>
  static ShowcaseTrack<K>& _sorted(ShowcaseTrack<K>& keys);

  // Resolves a lane to its track and calls f with a reference to it.
  template <typename F>
  decltype(auto) visitLane(ShowcaseTrackId lane, F&& f);
  template <typename F>
  decltype(auto) visitLane(ShowcaseTrackId lane, F&& f) const;
};

template <typename K>
ShowcaseTrack<K>& ShowcaseTimeline::_sorted(ShowcaseTrack<K>& keys) {
  // Stable, so keys sharing a time keep their relative order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.tMs < b.tMs; });
  return keys;
}

// The callable is compiled for all eight tracks, not just the one chosen, so it must accept every
// key kind and return the same type for each. With a reference return type, the result refers into
// this timeline.
template <typename F>
decltype(auto) ShowcaseTimeline::visitLane(ShowcaseTrackId lane, F&& f) {
  switch (lane) {
    case ShowcaseTrackId::camera:
      // Reads the mode at the time of the call, so a copy with changed settings resolves the
      // camera lane by its own mode.
      if (settings.cameraMode == ShowcaseCameraMode::orbit) return f(orbit);
      return f(free);
    case ShowcaseTrackId::lens: return f(lens);
    case ShowcaseTrackId::device: return f(device);
    case ShowcaseTrackId::icon: return f(icon);
    case ShowcaseTrackId::backdrop: return f(backdrop);
    case ShowcaseTrackId::fold: return f(fold);
    // Leaves the switch so that the function ends in a return, which also handles a value outside
    // the enumerators.
    case ShowcaseTrackId::blur: break;
  }
  return f(blur);
}

// The read-only twin: f receives a const track. Both switches must map the lanes alike, or keysOf
// would read a different track from the one an edit writes.
template <typename F>
decltype(auto) ShowcaseTimeline::visitLane(ShowcaseTrackId lane, F&& f) const {
  switch (lane) {
    case ShowcaseTrackId::camera:
      if (settings.cameraMode == ShowcaseCameraMode::orbit) return f(orbit);
      return f(free);
    case ShowcaseTrackId::lens: return f(lens);
    case ShowcaseTrackId::device: return f(device);
    case ShowcaseTrackId::icon: return f(icon);
    case ShowcaseTrackId::backdrop: return f(backdrop);
    case ShowcaseTrackId::fold: return f(fold);
    case ShowcaseTrackId::blur: break;
  }
  return f(blur);
}

// The default easing of a new key.
inline ShowcaseEasing showcaseDefaultEasing() { return ShowcaseEasing::ease(); }

}  // namespace kestrune

// Lets a timeline serve as a key in the standard unordered containers, together with its
// operator==. The hash walks every key of every track on each call, so its cost grows with the
// timeline.
template <>
struct std::hash<kestrune::ShowcaseTimeline> {
  std::size_t operator()(const kestrune::ShowcaseTimeline& t) const { return t.hashCode(); }
};
