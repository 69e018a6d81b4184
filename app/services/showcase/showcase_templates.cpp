/*
 * Chooses the camera moves that suit a device and merges a chosen one into an open timeline.
 * showcaseApplyTemplate first prepares a copy of the template's motion, scaling its orbit
 * distances and adding the rest pose to its device keys, then hands it to
 * ShowcaseTimeline::applyTemplate, which replaces the lanes or appends them shifted in time. On a
 * replace it afterwards puts the user's own backdrop back and records the template id. Neither the
 * current timeline nor the template is modified, since the work is done on copies.
 */
#include "app/services/showcase/showcase_templates.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

using Json = nlohmann::ordered_json;

// ---- the template value ----

Json ShowcaseTemplate::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  if (foldable) j["foldable"] = true;
  if (deviceId) j["deviceId"] = *deviceId;
  j["timeline"] = timeline.toJson();
  return j;
}

bool ShowcaseTemplate::supportsDevice(const std::string& device, bool deviceFolds) const {
  // A bound template is settled here, match or mismatch, so neither the laptop rule nor the
  // folding state can override its device id.
  if (deviceId) return *deviceId == device;
  // The laptop takes only the moves made for it.
  if (device == "macbook_pro") return false;
  // A folding device takes unbound templates of both kinds; the foldable flag only rules out
  // devices that do not fold.
  if (deviceFolds) return true;
  return !foldable;
}

bool ShowcaseTemplate::focusesScreen() const {
  return std::any_of(timeline.orbit.begin(), timeline.orbit.end(),
                     [](const auto& k) { return k.value.anchor == ShowcaseAnchor::deviceScreen; });
}

const ShowcaseTemplate* ShowcaseTemplateCatalog::operator[](const std::string& id) const {
  for (const auto& t : templates) {
    // The pointer refers into the templates vector, so it dangles once that vector is changed or
    // destroyed.
    if (t.id == id) return &t;
  }
  return nullptr;
}

// ---- motion-only form ----

ShowcaseTimeline showcaseMotionOnly(const ShowcaseTimeline& timeline) {
  ShowcaseTimeline m;
  m.settings = ShowcaseSettings{}.copyWith(
      {.durationMs = timeline.settings.durationMs, .cameraMode = timeline.settings.cameraMode});
  m.orbit = timeline.orbit;
  m.free = timeline.free;
  m.lens = timeline.lens;
  m.device = timeline.device;
  m.icon = timeline.icon;
  m.fold = timeline.fold;
  return m;
}

// ---- offering ----

std::vector<ShowcaseTemplate> showcaseTemplatesFor(const std::vector<ShowcaseTemplate>& templates,
                                                   const std::string& deviceId, bool hasCoverScreen,
                                                   bool screenFirst) {
  std::vector<ShowcaseTemplate> kept;
  for (const auto& t : templates) {
    if (t.supportsDevice(deviceId, hasCoverScreen)) kept.push_back(t);
  }
  if (!screenFirst) return kept;
  // A stable partition keeps library order inside both groups, which a plain partition would not
  // promise.
  std::stable_partition(kept.begin(), kept.end(), [](const ShowcaseTemplate& t) { return t.focusesScreen(); });
  return kept;
}

namespace {

std::optional<double> diagonalOf(const ShowcaseAssetCatalog& catalog, const std::string& id) {
  const ShowcaseCatalogEntry* e = catalog[id];
  // An unknown id and an entry without bounds give the same result, which
  // showcaseTemplateDeviceScale turns into a factor of 1.
  if (!e || !e->bounds) return std::nullopt;
  const double dx = e->bounds->max.x - e->bounds->min.x;
  const double dy = e->bounds->max.y - e->bounds->min.y;
  const double dz = e->bounds->max.z - e->bounds->min.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Keys closer than 0.12 m keep their distance, keys at 0.30 m or farther take the full
// factor, and the ones between blend linearly, so close-ups stay close on big devices.
ShowcaseTrack<ShowcaseOrbitKey> scaledOrbit(const ShowcaseTrack<ShowcaseOrbitKey>& keys, double deviceScale) {
  ShowcaseTrack<ShowcaseOrbitKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) {
    const double d = k.value.distanceM;
    // With deviceScale 2, a key at 0.165 m gets w = 0.25 and so a factor of 1.25, which puts it at
    // 0.20625 m.
    const double w = std::clamp((d - 0.12) / 0.18, 0.0, 1.0);
    out.push_back(k.copyWith(std::nullopt, std::nullopt, k.value.copyWith({.distanceM = d * (w * (deviceScale - 1) + 1)})));
  }
  return out;
}

// Angles are summed without wrapping, so 350 and 20 degrees give 370.
ShowcasePoseKey plus(const ShowcasePoseKey& a, const ShowcasePoseKey& b) {
  return {a.yawDeg + b.yawDeg, a.pitchDeg + b.pitchDeg, a.rollDeg + b.rollDeg, a.x + b.x, a.y + b.y, a.z + b.z};
}

template <typename K>
void appendShifted(ShowcaseTrack<K>& current, const ShowcaseTrack<K>& motion, std::int64_t offset, std::int64_t end) {
  // Taken before the loop, so only keys that were there on entry can block a motion key of the
  // same time.
  const std::size_t own = current.size();
  for (const auto& k : motion) {
    const std::int64_t t = offset + k.tMs;
    // A key exactly at the end still counts as inside.
    if (t > end) continue;
    const bool taken = std::any_of(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(own),
                                   [&](const auto& c) { return c.tMs == t; });
    if (taken) continue;
    current.push_back({t, k.value, k.easing});
  }
  // Existing keys may lie later than the offset, so appending alone does not guarantee time order.
  ShowcaseTimeline::_sorted(current);
}

template <typename K>
ShowcaseTrack<K> keptUpTo(const ShowcaseTrack<K>& keys, std::int64_t end) {
  ShowcaseTrack<K> out;
  for (const auto& k : keys) {
    if (k.tMs <= end) out.push_back(k);
  }
  return out;
}

}  // namespace

double showcaseTemplateDeviceScale(const ShowcaseAssetCatalog& catalog, const std::string& deviceId) {
  const auto d = diagonalOf(catalog, deviceId);
  const auto r = diagonalOf(catalog, "phone_island");
  // A device whose bounds are a single point would pull every camera onto its anchor;
  // such bounds are treated as unknown.
  if (d && r && *d > 0 && *r > 0) return *d / *r;
  return 1;
}

std::string showcaseTemplatePreviewAsset(const std::string& id) {
  return "assets/appicon_showcase/templates/" + id + ".jpg";
}

// ---- applying ----

ShowcaseTimeline ShowcaseTimeline::applyTemplate(const ShowcaseTimeline& motion, bool append) const {
  ShowcaseTimeline out = *this;
  if (!append) {
    out.settings = settings.copyWith({.durationMs = motion.settings.durationMs, .cameraMode = motion.settings.cameraMode});
    out.orbit = motion.orbit;
    out.free = motion.free;
    out.lens = motion.lens;
    out.device = motion.device;
    out.icon = motion.icon;
    out.backdrop = motion.backdrop;
    out.fold = motion.fold;
    // Blur stays the current timeline's own lane; it only loses the keys past the new length.
    out.blur = keptUpTo(blur, motion.settings.durationMs);
    return out;
  }
  const std::int64_t d = settings.durationMs;
  // For 28000 plus 5000 ms the length is capped at 30000. The shift stays 28000, so a motion key
  // at 2000 lands on the end and later ones are dropped.
  const std::int64_t n = std::clamp<std::int64_t>(d + motion.settings.durationMs, 1000, 30000);
  out.settings = settings.copyWith({.durationMs = n});
  appendShifted(out.orbit, motion.orbit, d, n);
  appendShifted(out.free, motion.free, d, n);
  appendShifted(out.lens, motion.lens, d, n);
  appendShifted(out.device, motion.device, d, n);
  appendShifted(out.icon, motion.icon, d, n);
  appendShifted(out.backdrop, motion.backdrop, d, n);
  appendShifted(out.fold, motion.fold, d, n);
  return out;
}

ShowcaseTimeline showcaseApplyTemplate(const ShowcaseTimeline& current, const ShowcaseTemplate& tpl,
                                       const ShowcasePoseKey& restPose, double deviceScale, bool append) {
  ShowcaseTimeline m = tpl.timeline;
  // A move made for one device is tuned for that device already.
  if (deviceScale != 1 && !tpl.deviceId) m.orbit = scaledOrbit(m.orbit, deviceScale);

  // Read before m.device is overwritten, because the append branch still needs to know whether the
  // keys were the template's own.
  const bool ownDeviceKeys = !m.device.empty();
  ShowcaseTrack<ShowcasePoseKey> device;
  if (!ownDeviceKeys) {
    if (!(restPose == ShowcasePoseKey{})) device.push_back({0, restPose, ShowcaseEasing::ease()});
  } else {
    for (const auto& k : m.device) device.push_back({k.tMs, plus(k.value, restPose), k.easing});
  }
  m.device = std::move(device);

  if (append) {
    // The device already rests where the showcase put it; an appended rest key would
    // only pin it there mid-way.
    if (!ownDeviceKeys) m.device.clear();
    return current.applyTemplate(m, true);
  }

  ShowcaseTimeline t = current.applyTemplate(m);
  // Taken from current, not from t, whose backdrop lane has just been overwritten by the
  // template's.
  ShowcaseTrack<ShowcaseBackdropKey> backdrop = keptUpTo(current.backdrop, t.settings.durationMs);
  // When no key fits the shorter length, the first one moves to 0 ms so that the user's backdrop
  // is not lost.
  if (backdrop.empty() && !current.backdrop.empty()) backdrop.push_back(current.backdrop.front().copyWith(std::nullopt, 0));
  t.backdrop = std::move(backdrop);
  // Only a replace records the template id; an append returns earlier and keeps the old one.
  return t.withSettings(t.settings.copyWith({.templateId = tpl.id}));
}

}  // namespace kestrune
