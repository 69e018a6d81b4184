#pragma once
// How every screen reads the showcase: the stored timeline of the active document, the
// stage of its device, the shot at the playhead with the workspace's pending edits
// merged, the focus mark, the region-blur key in effect and two facts about the device.
// Nothing here writes; each provider recomputes only when what it watches changes, and
// an equal result reaches no listener.
#include <cstdint>
#include <optional>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_focus.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_workspace.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The showcase asset catalog the scene is built from (the application's catalog, built-in
// rows with the served ones), as an asynchronous value; the stage waits for it (loading or
// failed: no stage). It is the one place the catalog's provider comes in; tests override it.
extern const toolkit::Provider<toolkit::AsyncValue<ShowcaseAssetCatalog>> showcaseSceneCatalogProvider;

// The showcase of the app-icon studio state (only that field); none without a showcase.
extern const toolkit::Provider<std::optional<ShowcaseTimeline>> showcaseTimelineProvider;
// The stage of the timeline's device in the loaded catalog, with the timeline's icon
// placement; none while the catalog loads or failed, without a timeline, or for a device
// the catalog does not know.
extern const toolkit::Provider<std::optional<ShowcaseStage>> showcaseStageProvider;
// The shot at the playhead, the pending camera, lens and blur merged in; none without a
// timeline or a stage.
extern const toolkit::Provider<std::optional<ShowcaseShot>> showcaseShotProvider;
// The focus at the playhead (clamped into the video), pending edits merged; none without a
// timeline or a stage.
extern const toolkit::Provider<std::optional<ShowcaseFocusMark>> showcaseFocusMarkProvider;
// The region-blur key in effect: the pending one, else the blur track at the playhead;
// none unless the timeline's blur mode is region.
extern const toolkit::Provider<std::optional<ShowcaseBlurKey>> showcaseRegionBlurProvider;
// The device folds or opens (a hinge or a laptop lid); false without a stage.
extern const toolkit::Provider<bool> showcaseFoldsProvider;
// The device has an outer (cover) screen; false without a stage.
extern const toolkit::Provider<bool> showcaseHasCoverScreenProvider;

// The merges below return a new timeline and leave their input unchanged. The inserted key
// stands at 0 ms with the ease curve, so the lane holds the pending value over the whole
// video.

// An orbit key switches to orbit mode and replaces the orbit track by that key; a free key
// does the same in free mode; none changes nothing.
ShowcaseTimeline showcaseWithPendingCamera(const ShowcaseTimeline& timeline,
                                           const std::optional<ShowcaseCameraKey>& camera);
ShowcaseTimeline showcaseWithPendingLens(const ShowcaseTimeline& timeline, const std::optional<ShowcaseLensKey>& lens);
ShowcaseTimeline showcaseWithPendingBlur(const ShowcaseTimeline& timeline, const std::optional<ShowcaseBlurKey>& blur);
// The three merges with the workspace's pending camera, lens and blur, in that order.
ShowcaseTimeline showcaseViewTimeline(const ShowcaseTimeline& timeline, const ShowcaseWorkspaceState& workspace);
// The camera key at a time: the orbit track sampled in orbit mode, else the free track.
ShowcaseCameraKey showcaseCameraKeyAt(const ShowcaseTimeline& timeline, double tMs);

}  // namespace kestrune
