/*
 * Rewrites the keys of one camera track as keys of the other. For each key the old timeline is
 * evaluated at the key's time, and the resulting camera is turned into a free key by freeOf() or
 * an orbit key by orbitOf(). Both divide the framing factor back out, so the keys hold unframed
 * distances. Only the keyed moments are matched; between them the new track interpolates in its
 * own way.
 */
#include "app/services/showcase/showcase_camera_mode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/services/showcase/showcase_fold.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using namespace showcase_space;

namespace {

constexpr double kDeg = M_PI / 180;

// The device pose the evaluator uses at a time: the keyed pose, standing on the podium
// when there is one, so the converted camera keeps the evaluated picture.
ShowcasePoseKey evaluatedPoseAt(const ShowcaseTimeline& timeline, double tMs,
                                const std::optional<ShowcasePodium>& podium) {
  ShowcasePoseKey pose = ShowcasePoseKey::sample(timeline.device, tMs);
  if (podium && podium->lift != 0) pose.y += podium->lift;
  return pose;
}

}  // namespace

ShowcaseFreeKey freeOf(const ShowcaseCamera& camera, double framing) {
  ShowcaseFreeKey k;
  k.target = camera.target;
  // Only the offset from the target is scaled. With framing 0.5, a camera 0.4 in front of its
  // target gets a key 0.8 in front.
  k.position = add(camera.target, scale(sub(camera.position, camera.target), 1 / framing));
  k.rollDeg = camera.roll / kDeg;
  k.focalMm = camera.focalLengthMm;
  return k;
}

ShowcaseOrbitKey orbitOf(const ShowcaseCamera& camera, const ShowcaseStage& stage, const ShowcasePoseKey& pose,
                          double ratio, double framing, std::optional<double> foldDeg) {
  ShowcaseCameraBasis basis = showcaseCameraBasis(camera);
  ShowcaseVector3 back = scale(basis.forward, -1);

  toolkit::Matrix4 poseMatrix = showcasePoseMatrix(pose);
  ShowcaseAnchor chosen = ShowcaseAnchor::deviceCenter;
  ShowcaseVector3 chosenPoint = applyPoint(poseMatrix, stage.anchorLocal(chosen, foldDeg));
  double best = std::numeric_limits<double>::infinity();
  // The candidate nearest the camera's target wins, and on a tie the one listed first. If none
  // qualifies, the device centre set above stays.
  for (ShowcaseAnchor a : {ShowcaseAnchor::iconDock, ShowcaseAnchor::iconGrid, ShowcaseAnchor::deviceCenter,
                           ShowcaseAnchor::deviceScreen}) {
    ShowcaseVector3 w = applyPoint(poseMatrix, stage.anchorLocal(a, foldDeg));
    // Skips anchors behind the camera or less than 0.03 in front of it, measured along the view.
    if (dot(sub(camera.position, w), back) < 0.03) continue;
    double d = length(sub(w, camera.target));
    if (d < best) {
      best = d;
      chosen = a;
      chosenPoint = w;
    }
  }

  ShowcaseVector3 v = sub(camera.position, chosenPoint);
  // The floor keeps the distance positive, so the pan divisions below stay finite.
  double dist = std::max(0.03 * framing, dot(v, back));
  // What is left of the offset lies across the view and becomes the pan.
  ShowcaseVector3 p = sub(v, scale(back, dist));

  ShowcaseOrbitKey k;
  k.anchor = chosen;
  k.yawDeg = std::atan2(back.x, back.z) / kDeg;
  // Rounding can push back.y just past 1, where asin would give NaN.
  k.pitchDeg = std::asin(std::clamp(back.y, -1.0, 1.0)) / kDeg;
  k.rollDeg = camera.roll / kDeg;
  k.distanceM = dist / framing;
  k.focalMm = camera.focalLengthMm;
  // For example, distance 0.4 and focal 50 give h = 0.096; a sideways offset of 0.05 at ratio
  // 0.5625 is then panX = 0.05 / 0.054, about 0.93.
  double h = dist * 12 / k.focalMm;
  k.panX = dot(p, basis.right) / (ratio * h);
  k.panY = dot(p, basis.up) / h;
  return k;
}

ShowcaseTimeline ShowcaseCameraModeSwitch::withCameraMode(const ShowcaseTimeline& timeline, ShowcaseCameraMode mode,
                                                          const ShowcaseStage& stage) {
  const ShowcaseSettings& s = timeline.settings;
  if (mode == s.cameraMode) return timeline;
  double r = showcaseAspectRatio(s.aspect);
  double framing = showcaseFramingFactor(r);
  std::optional<ShowcasePodium> podium = podiumOf(timeline, stage);

  ShowcaseTimeline out = timeline;
  out.settings.cameraMode = mode;
  if (mode == ShowcaseCameraMode::free) {
    out.free.clear();
    out.free.reserve(timeline.orbit.size());
    for (const auto& key : timeline.orbit) {
      double t = static_cast<double>(key.tMs);
      ShowcasePoseKey pose = evaluatedPoseAt(timeline, t, podium);
      // Evaluates the untouched input, since out already carries the new mode.
      ShowcaseCamera camera = showcaseCameraAt(timeline, t, stage, pose).camera;
      out.free.push_back({key.tMs, freeOf(camera, framing), key.easing});
    }
    out.orbit.clear();
  } else {
    out.orbit.clear();
    out.orbit.reserve(timeline.free.size());
    for (const auto& key : timeline.free) {
      double t = static_cast<double>(key.tMs);
      ShowcasePoseKey pose = evaluatedPoseAt(timeline, t, podium);
      ShowcaseCamera camera = showcaseCameraAt(timeline, t, stage, pose).camera;
      // Anchors depend on the fold angle, so it is taken at the key's own time.
      std::optional<double> fold = showcaseFoldAt(timeline, t, stage);
      out.orbit.push_back({key.tMs, orbitOf(camera, stage, pose, r, framing, fold), key.easing});
    }
    out.free.clear();
  }
  return out;
}

}  // namespace kestrune
