#pragma once
// Where a reflection lies, in pixels of the pass image (y downwards): the waterline's axis, the
// pivot a tilted waterline turns about, and the rectangle the reflection fills; and where the
// body is cut off under the water before any pass uses it. Pure functions of their inputs.
#include <optional>
#include <vector>

#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/layer_effect.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Degrees into radians.
double reflectionRadians(double degrees);

// True when the reflection is stretched, skewed or widens with depth (a NaN counts as set):
// such reflections are drawn row by row.
bool hasTiltedReflectionSettings(const ReflectionFields& reflection);

// True when an enabled reflection of the list has a waterline angle other than 0: the body is
// then cut along tilted planes.
bool hasTiltedWaterline(const EffectList& effects);

// The y of the waterline: the bottom of the body image for a waterline of 1 or more, else the
// waterline's height inside the layer rectangle.
double reflectionAxisFor(const ReflectionFields& reflection, toolkit::Offset bodyOffset,
                         const toolkit::Rect& layerRect, double bodyImageHeight);

// The point a tilted waterline turns about: the layer rectangle's centre x, and `bottom` for a
// waterline of 1 or more, else the waterline's height inside the layer rectangle.
toolkit::Offset reflectionPivotFor(const ReflectionFields& reflection, const toolkit::Rect& layerRect, double bottom);

// The rectangle the reflection of a body of that width at `bodyOffset` fills below the axis,
// widened for the ripple, the skew and a positive perspective about `centerX`; none when
// nothing of the body lies above the axis or the reflected height is 0.
std::optional<toolkit::Rect> reflectionRectFor(const ReflectionFields& reflection, toolkit::Offset bodyOffset,
                                                double bodyImageWidth, double axis, double centerX);

// A plane the body is cut along: the side above the line through `pivot` turned by `angleRad`
// is kept.
struct SubmergePlane {
  double angleRad = 0;
  toolkit::Offset pivot{};
  bool operator==(const SubmergePlane&) const = default;
};

// The highest waterline y of the enabled reflections whose waterline is below 1; none without.
std::optional<double> submergeLineFor(const EffectList& effects, const toolkit::Rect& layerRect);

// One plane for each enabled reflection in list order, except those with a waterline of 1 or
// more and no angle; `bodyBottom` is the pivot's y for a waterline of 1 or more.
std::vector<SubmergePlane> submergePlanesFor(const EffectList& effects, const toolkit::Rect& layerRect,
                                             double bodyBottom);

}  // namespace kestrune
