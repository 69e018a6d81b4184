#pragma once
// Switching a showcase between the orbit and the free camera: the keys of the old
// camera track are rewritten as keys of the new one so that each keeps its picture,
// its time and its easing.
#include <optional>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

struct ShowcaseCameraModeSwitch {
  // The timeline driven by `mode`; the timeline itself when it already is.
  static ShowcaseTimeline withCameraMode(const ShowcaseTimeline& timeline, ShowcaseCameraMode mode,
                                         const ShowcaseStage& stage);
};

// The free key whose framed camera (framing factor `framing`) is `camera`.
ShowcaseFreeKey freeOf(const ShowcaseCamera& camera, double framing);
// The orbit key that reproduces `camera` around the best anchor of the posed device.
// `foldDeg` is the fold or lid angle the anchors are taken at (none: the device's default).
ShowcaseOrbitKey orbitOf(const ShowcaseCamera& camera, const ShowcaseStage& stage, const ShowcasePoseKey& pose,
                          double ratio, double framing, std::optional<double> foldDeg = std::nullopt);

}  // namespace kestrune
