#pragma once
// Focus and aperture maths shared by the evaluator, the focus mark and the viewport's
// focus tools: device space <-> world space, the focus distance, projecting into the
// output frame and casting rays back from it, the f-stop <-> aperture-ring mapping,
// focus-offset snapping and the f-stop read-out.
#include <optional>
#include <string>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// What a pointer grabs on the focus overlay.
enum class ShowcaseFocusHandle { crosshair, ring, ruler };
const char* showcaseFocusHandleName(ShowcaseFocusHandle h);
std::string toString(ShowcaseFocusHandle h);  // "ShowcaseFocusHandle.ring"

// The focus state at the playhead.
struct ShowcaseFocusMark {
  ShowcaseCamera camera;
  ShowcaseVector3 worldPoint;  // the point in focus before the offset
  toolkit::Matrix4 pose;       // the device's model-to-world matrix
  ShowcaseLensKey lens;        // the lens key in effect
  bool operator==(const ShowcaseFocusMark&) const = default;
};

inline constexpr double kShowcaseMinFStop = 1.4;
inline constexpr double kShowcaseMaxFStop = 22;
inline constexpr double kShowcaseMinRingRadius = 22;  // pixels at f/1.4
inline constexpr double kShowcaseMaxRingRadius = 84;  // pixels at f/22
inline constexpr double kShowcaseFocusOffsetLimitM = 0.5;
inline constexpr double kShowcaseFocusStepM = 0.001;
inline constexpr double kShowcaseFocusFineStepM = 0.0001;

// The pose applied to a device-space point.
ShowcaseVector3 showcaseFocusWorld(const toolkit::Matrix4& pose, const ShowcaseVector3& local);
// The world point in device space; none when the pose cannot be inverted (determinant 0).
std::optional<ShowcaseVector3> showcaseFocusLocal(const toolkit::Matrix4& pose, const ShowcaseVector3& world);
// Distance from the camera to the focus point's world position; none without a point.
std::optional<double> showcaseFocusDistance(const ShowcaseCamera& camera, const toolkit::Matrix4& pose,
                                            const std::optional<ShowcaseVector3>& focusPoint);

// Where a world point lands in the frame rectangle (viewport pixels, y down); none when it
// is behind the camera or outside the frame.
std::optional<toolkit::Offset> showcaseFrameOffset(const ShowcaseCamera& camera, const toolkit::Rect& frame,
                                                   const ShowcaseVector3& world);
// Unit world direction from the camera through a viewport position of the frame.
ShowcaseVector3 showcaseFrameRay(const ShowcaseCamera& camera, const toolkit::Rect& frame, toolkit::Offset position);

// Ring radius in pixels for an f-stop (logarithmic, 22 px at f/1.4 to 84 px at f/22).
double showcaseApertureRingRadius(double fStop);
// The f-stop of a ring radius, rounded to 0.1.
double showcaseFStopForRingRadius(double radius);
// The offset on the nearest multiple of `step`, kept within -0.5..0.5 m.
double showcaseSnapFocusOffset(double value, double step);
// "f/4", "f/5.6".
std::string showcaseFStopLabel(double fStop);

}  // namespace kestrune
