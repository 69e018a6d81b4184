#pragma once
// Viewport gestures on a camera key: orbit, pan, pinch and dolly for the orbit key and
// for the free key. Pointer movements are logical pixels; each returns a new key of the
// same kind and never changes the anchor, the roll or the focal length.
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

inline constexpr double kShowcaseMinCameraDistanceM = 0.03;
inline constexpr double kShowcaseMaxCameraDistanceM = 10.0;
inline constexpr double kShowcaseOrbitPitchLimitDeg = 89;
inline constexpr double kShowcaseOrbitDegPerPixel = 0.4;
inline constexpr double kShowcaseDollyPerPixel = 0.0015;

ShowcaseOrbitKey showcaseOrbitBy(const ShowcaseOrbitKey& key, toolkit::Offset delta);
ShowcaseFreeKey showcaseFreeOrbitBy(const ShowcaseFreeKey& key, toolkit::Offset delta);

ShowcaseOrbitKey showcaseOrbitPan(const ShowcaseOrbitKey& key, toolkit::Offset delta, toolkit::Size size);
ShowcaseFreeKey showcaseFreePan(const ShowcaseFreeKey& key, toolkit::Offset delta, toolkit::Size size);

ShowcaseOrbitKey showcaseOrbitPinch(const ShowcaseOrbitKey& key, double scale);
ShowcaseFreeKey showcaseFreePinch(const ShowcaseFreeKey& key, double scale);

ShowcaseOrbitKey showcaseOrbitDolly(const ShowcaseOrbitKey& key, double amount);
ShowcaseFreeKey showcaseFreeDolly(const ShowcaseFreeKey& key, double amount);

// Scales the free camera's distance to its target by `factor`, within the distance limits.
ShowcaseFreeKey freeDistance(const ShowcaseFreeKey& key, double factor);

}  // namespace kestrune
