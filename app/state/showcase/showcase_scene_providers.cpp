/*
 * Derives what the showcase preview draws from the studio's timeline, the workspace and the asset
 * catalog. Catalog and device settings give the stage, and stage, timeline and playhead give the
 * shot and the focus mark. Pending camera, lens and blur values replace their tracks in a copy of
 * the timeline before it is sampled, so the stored timeline is not changed. Small key providers
 * pass on just the fields a consumer needs. Results are empty as long as an input they require is
 * absent.
 */
#include "app/state/showcase/showcase_scene_providers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/services/showcase/showcase_asset_providers.h"
#include "app/services/showcase/showcase_scene_records.h"
#include "app/state/appicon_studio_state.h"

namespace kestrune {

namespace {

// What the stage depends on in the timeline.
struct StageKey {
  std::string deviceId;
  ShowcaseIconPlacement placement;
  // Compares both fields, so two keys are equal only when device and icon placement agree.
  bool operator==(const StageKey&) const = default;
};

// What the shot depends on in the workspace.
struct ShotInputs {
  std::int64_t playheadMs = 0;
  std::optional<ShowcaseCameraKey> pendingCamera;
  std::optional<ShowcaseLensKey> pendingLens;
  std::optional<ShowcaseBlurKey> pendingBlur;
  bool operator==(const ShotInputs&) const = default;
};

// What the region blur depends on in the workspace.
struct BlurInputs {
  std::int64_t playheadMs = 0;
  std::optional<ShowcaseBlurKey> pendingBlur;
  bool operator==(const BlurInputs&) const = default;
};

// Cuts the timeline down to two settings, so an edit to keyframes yields an equal key and leaves
// the stage's inputs as they were.
const toolkit::Provider<std::optional<StageKey>> stageKeyProvider(
    [](toolkit::Ref& ref) -> std::optional<StageKey> {
      const auto timeline = ref.watch(showcaseTimelineProvider);
      if (!timeline) return std::nullopt;
      return StageKey{timeline->settings.deviceId, timeline->settings.iconPlacement};
    },
    "showcaseStageKey");

const toolkit::Provider<ShotInputs> shotInputsProvider(
    [](toolkit::Ref& ref) {
      const ShowcaseWorkspaceState ws = ref.watch(showcaseWorkspaceProvider);
      return ShotInputs{ws.playheadMs, ws.pendingCamera, ws.pendingLens, ws.pendingBlur};
    },
    "showcaseShotInputs");

// Narrower than the shot's inputs: a pending camera or lens makes no difference to the region
// blur.
const toolkit::Provider<BlurInputs> blurInputsProvider(
    [](toolkit::Ref& ref) {
      const ShowcaseWorkspaceState ws = ref.watch(showcaseWorkspaceProvider);
      return BlurInputs{ws.playheadMs, ws.pendingBlur};
    },
    "showcaseRegionBlurInputs");

// Limits the playhead to the video. With a duration of 5000, 7200 becomes 5000 and -50 becomes 0.
// A negative duration is raised to 0 first, because std::clamp is undefined when the upper bound
// lies below the lower one.
double clampedToVideo(std::int64_t playheadMs, const ShowcaseTimeline& timeline) {
  const std::int64_t duration = std::max<std::int64_t>(0, timeline.settings.durationMs);
  return static_cast<double>(std::clamp<std::int64_t>(playheadMs, 0, duration));
}

// Builds a track whose only key sits at 0 ms, so no keyed neighbours are left for the pending
// value to blend with.
template <typename K>
ShowcaseTrack<K> oneKey(const K& key) {
  return ShowcaseTrack<K>{ShowcaseKeyframe<K>{0, key, showcaseDefaultEasing()}};
}

}  // namespace

// Sets the camera mode along with the track, because the mode decides which of the two camera
// tracks is read. A pending free camera over an orbit timeline would otherwise have no effect. The
// track of the other mode keeps its keys.
ShowcaseTimeline showcaseWithPendingCamera(const ShowcaseTimeline& timeline,
                                           const std::optional<ShowcaseCameraKey>& camera) {
  if (!camera) return timeline;
  ShowcaseTimeline next = timeline;
  if (const auto* orbit = std::get_if<ShowcaseOrbitKey>(&*camera)) {
    next.settings.cameraMode = ShowcaseCameraMode::orbit;
    next.orbit = oneKey(*orbit);
  } else {
    next.settings.cameraMode = ShowcaseCameraMode::free;
    next.free = oneKey(std::get<ShowcaseFreeKey>(*camera));
  }
  return next;
}

ShowcaseTimeline showcaseWithPendingLens(const ShowcaseTimeline& timeline, const std::optional<ShowcaseLensKey>& lens) {
  if (!lens) return timeline;
  ShowcaseTimeline next = timeline;
  next.lens = oneKey(*lens);
  return next;
}

// Replaces only the track. Unlike the camera case, the mode in the settings stays, so a pending
// blur does not switch the blur mode.
ShowcaseTimeline showcaseWithPendingBlur(const ShowcaseTimeline& timeline, const std::optional<ShowcaseBlurKey>& blur) {
  if (!blur) return timeline;
  ShowcaseTimeline next = timeline;
  next.blur = oneKey(*blur);
  return next;
}

// The three steps write to separate fields, so their nesting order does not affect the result.
ShowcaseTimeline showcaseViewTimeline(const ShowcaseTimeline& timeline, const ShowcaseWorkspaceState& workspace) {
  return showcaseWithPendingBlur(
      showcaseWithPendingLens(showcaseWithPendingCamera(timeline, workspace.pendingCamera), workspace.pendingLens),
      workspace.pendingBlur);
}

// Reads only the track of the current mode. Given a timeline from showcaseViewTimeline, it
// therefore samples the pending camera when there is one.
ShowcaseCameraKey showcaseCameraKeyAt(const ShowcaseTimeline& timeline, double tMs) {
  if (timeline.settings.cameraMode == ShowcaseCameraMode::orbit) return ShowcaseOrbitKey::sample(timeline.orbit, tMs);
  return ShowcaseFreeKey::sample(timeline.free, tMs);
}

const toolkit::Provider<toolkit::AsyncValue<ShowcaseAssetCatalog>> showcaseSceneCatalogProvider(
    [](toolkit::Ref& ref) { return ref.watch(showcaseCatalogProvider); }, "showcaseSceneCatalog");

const toolkit::Provider<std::optional<ShowcaseTimeline>> showcaseTimelineProvider(
    [](toolkit::Ref& ref) { return ref.watch(appIconStudioProvider).showcase; }, "showcaseTimeline");

const toolkit::Provider<std::optional<ShowcaseStage>> showcaseStageProvider(
    [](toolkit::Ref& ref) -> std::optional<ShowcaseStage> {
      const auto catalog = ref.watch(showcaseSceneCatalogProvider);
      const auto key = ref.watch(stageKeyProvider);
      // A reload or a failure keeps the last catalog in the value; only a settled one counts.
      if (catalog.isLoading() || catalog.hasError() || !catalog.value() || !key) return std::nullopt;
      // The lookup gives a null pointer for a device id the catalog lacks, and the stage then
      // stays empty.
      const ShowcaseCatalogEntry* entry = (*catalog.value())[key->deviceId];
      if (!entry) return std::nullopt;
      return showcaseStageInCatalog(*catalog.value(), *entry, key->placement);
    },
    "showcaseStage");

const toolkit::Provider<std::optional<ShowcaseShot>> showcaseShotProvider(
    [](toolkit::Ref& ref) -> std::optional<ShowcaseShot> {
      const auto timeline = ref.watch(showcaseTimelineProvider);
      const auto stage = ref.watch(showcaseStageProvider);
      const ShotInputs in = ref.watch(shotInputsProvider);
      if (!timeline || !stage) return std::nullopt;
      // Merges the same way as showcaseViewTimeline, but from the narrowed inputs, as that
      // function wants a whole workspace state and this provider does not watch one.
      const ShowcaseTimeline merged = showcaseWithPendingBlur(
          showcaseWithPendingLens(showcaseWithPendingCamera(*timeline, in.pendingCamera), in.pendingLens),
          in.pendingBlur);
      return evaluateShowcase(merged, static_cast<double>(in.playheadMs), *stage);
    },
    "showcaseShot");

const toolkit::Provider<std::optional<ShowcaseFocusMark>> showcaseFocusMarkProvider(
    [](toolkit::Ref& ref) -> std::optional<ShowcaseFocusMark> {
      const auto timeline = ref.watch(showcaseTimelineProvider);
      const auto stage = ref.watch(showcaseStageProvider);
      const ShowcaseWorkspaceState ws = ref.watch(showcaseWorkspaceProvider);
      if (!timeline || !stage) return std::nullopt;
      // The pose, camera and lens below are all sampled at this one clamped time, so they describe
      // the same moment.
      const double t = clampedToVideo(ws.playheadMs, *timeline);
      const ShowcaseTimeline view = showcaseViewTimeline(*timeline, ws);
      // The device as keyed, without the lift a podium gives it in the shot.
      const ShowcasePoseKey pose = ShowcasePoseKey::sample(view.device, t);
      const ShowcaseCameraAim aim = showcaseCameraAt(view, t, *stage, pose);
      const ShowcaseLensKey lens = ShowcaseLensKey::sample(view.lens, t);
      const toolkit::Matrix4 matrix = showcasePoseMatrix(pose);
      // A focus point set on the lens is carried into the world by the device's matrix, so it
      // moves with the device. Without one, the mark falls on the point the camera aims at.
      const ShowcaseVector3 point = lens.focusPoint ? showcaseFocusWorld(matrix, *lens.focusPoint) : aim.aim;
      return ShowcaseFocusMark{aim.camera, point, matrix, lens};
    },
    "showcaseFocusMark");

const toolkit::Provider<std::optional<ShowcaseBlurKey>> showcaseRegionBlurProvider(
    [](toolkit::Ref& ref) -> std::optional<ShowcaseBlurKey> {
      const auto timeline = ref.watch(showcaseTimelineProvider);
      const BlurInputs in = ref.watch(blurInputsProvider);
      // The mode is tested before the pending value, so outside region mode the result is empty
      // even while a blur is pending. No stage is needed here.
      if (!timeline || timeline->settings.blurMode != ShowcaseBlurMode::region) return std::nullopt;
      // A pending blur wins over the keyed one and is returned as it is, without sampling.
      if (in.pendingBlur) return in.pendingBlur;
      return ShowcaseBlurKey::sample(timeline->blur, clampedToVideo(in.playheadMs, *timeline));
    },
    "showcaseRegionBlur");

// False also covers the time when there is no stage, for example while the catalog loads, so it
// does not prove that the device cannot fold.
const toolkit::Provider<bool> showcaseFoldsProvider(
    [](toolkit::Ref& ref) {
      const auto stage = ref.watch(showcaseStageProvider);
      return stage.has_value() && stage->folds();
    },
    "showcaseFolds");

// Tests the stage before its outer screen, so a missing stage likewise reads as false.
const toolkit::Provider<bool> showcaseHasCoverScreenProvider(
    [](toolkit::Ref& ref) {
      const auto stage = ref.watch(showcaseStageProvider);
      return stage.has_value() && stage->outerScreen.has_value();
    },
    "showcaseHasCoverScreen");

}  // namespace kestrune
