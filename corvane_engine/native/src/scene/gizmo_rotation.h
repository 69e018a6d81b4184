#pragma once
// Rotation matrices for orienting gizmo handles.
#include <math/mat4.h>
#include <math/vec3.h>

#include "rendering/visibility.h"

namespace corvane {

// A rotation by `angle` radians about `axis`. The exact unit axes use the plain
// single-axis rotation; any other axis is normalised and the general axis-angle
// form is used, each term clamped to [-1, 1]. Sine and cosine are taken in double
// precision. A zero axis gives the identity.
CORVANE_API filament::math::mat4f gizmoAxisRotation(double angle, filament::math::float3 axis);

}  // namespace corvane
