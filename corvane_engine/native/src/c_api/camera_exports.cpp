// Camera_* exports. These run on the caller's thread and have no twins.
#include <algorithm>
#include <cmath>

#include <filament/Camera.h>
#include <filament/Frustum.h>
#include <math/mat4.h>
#include <utils/Entity.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::Camera;
using filament::math::mat4;
using filament::math::mat4f;

namespace {

// Both sides are indexed column first, so col[3] receives the fourth column, where a transform
// keeps its translation. No precision is lost, as source and record are both double.
double4x4 toRecord(const mat4& m) {
  double4x4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.col[c][r] = m[c][r];
  return out;
}

// Overload for float matrices. Each float widens to double exactly, and the getters below pick the
// right version from the type that the camera returns.
double4x4 toRecord(const mat4f& m) {
  double4x4 out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.col[c][r] = m[c][r];
  return out;
}

// Rounds each element to float and widens it again, so the matrix holds only values a float can
// represent. An input of 0.1 comes out as about 0.1000000015.
mat4 fromRecordRounded(const double4x4& in) {
  mat4 m;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = double(float(in.col[c][r]));
  return m;
}


// Filament aborts the process on a projection it considers invalid; such a call is
// refused here and leaves the camera as it was.
bool validPerspective(const char* what, double near, double far) {
  // The comparisons are negated so that NaN fails too, since any comparison with NaN is false.
  // Near 0.1 with far 100 passes, while near 5 with far 5 does not. An infinite far value is let
  // through.
  if (!(near > 0.0) || !(far > near) || !std::isfinite(near)) {
    rendering::logLine("Error: %s refused: needs near > 0 and far > near (near %g, far %g)", what,
                       near, far);
    return false;
  }
  return true;
}

}  // namespace

// Projection 0 is perspective and 1 is orthographic. The checks run before the camera is touched,
// so a refused call changes nothing and leaves just a log line.
CORVANE_EXPORT void Camera_setProjection(TCamera* camera, int32_t projection, double left,
                                         double right, double bottom, double top, double near,
                                         double far) {
  guardedVoid([&] {
    if (projection != 0 && projection != 1) {
      rendering::logLine("Error: Camera_setProjection refused: unknown projection %d", projection);
      return;
    }
    // Equal opposite sides would make the width or height zero, and the projection matrix divides
    // by both. Swapped sides are not refused.
    if (left == right || bottom == top) {
      rendering::logLine("Error: Camera_setProjection refused: empty frustum");
      return;
    }
    // Perspective needs the strict near and far order. Orthographic accepts zero or negative
    // planes and refuses only equal ones, which would give a depth range of zero.
    if (projection == 0) {
      if (!validPerspective("Camera_setProjection", near, far)) return;
    } else if (near == far) {
      rendering::logLine("Error: Camera_setProjection refused: near equals far");
      return;
    }
    camera->setProjection(projection == 0 ? Camera::Projection::PERSPECTIVE
                                          : Camera::Projection::ORTHO,
                          left, right, bottom, top, near, far);
  });
}

CORVANE_EXPORT void Camera_setProjectionFromFov(TCamera* camera, double fovInDegrees, double aspect,
                                                double near, double far, uint8_t direction) {
  guardedVoid([&] {
    if (!validPerspective("Camera_setProjectionFromFov", near, far)) return;
    // Both ends of the angle are excluded: the tangent of half the angle is 0 at 0 degrees and has
    // no finite value at 180. The negated form also rejects NaN.
    if (!(aspect > 0.0) || !(fovInDegrees > 0.0) || !(fovInDegrees < 180.0)) {
      rendering::logLine(
          "Error: Camera_setProjectionFromFov refused: needs aspect > 0 and 0 < fov < 180 (aspect %g, fov %g)",
          aspect, fovInDegrees);
      return;
    }
    // Direction 1 applies the angle horizontally, and every other value means vertical.
    camera->setProjection(fovInDegrees, aspect, near, far,
                          (direction & 0xFF) == 1 ? Camera::Fov::HORIZONTAL : Camera::Fov::VERTICAL);
  });
}

CORVANE_EXPORT void Camera_setLensProjection(TCamera* camera, double near, double far, double aspect,
                                             double focalLength) {
  guardedVoid([&] {
    if (!validPerspective("Camera_setLensProjection", near, far)) return;
    if (!(aspect > 0.0) || !(focalLength > 0.0)) {
      rendering::logLine(
          "Error: Camera_setLensProjection refused: needs aspect > 0 and focal length > 0 (aspect %g, focal length %g)",
          aspect, focalLength);
      return;
    }
    // Filament takes the focal length first, while the export takes it last, so the order changes
    // here on purpose. The value is in millimetres.
    camera->setLensProjection(focalLength, aspect, near, far);
  });
}

CORVANE_EXPORT void Camera_setCustomProjectionWithCulling(TCamera* camera, double4x4 projection,
                                                          double near, double far) {
  guardedVoid([&] {
    const mat4 m = fromRecordRounded(projection);
    // The same matrix serves for drawing and for culling, so objects are culled against the volume
    // that is drawn. Near and far are passed on separately and are not derived from the matrix.
    camera->setCustomProjection(m, m, near, far);
  });
}

// Elements are narrowed from double to float, so very large translations lose their fine digits:
// 16777217 becomes 16777216.
CORVANE_EXPORT void Camera_setModelMatrix(TCamera* camera, double4x4 model) {
  guardedVoid([&] {
    mat4f m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(model.col[c][r]);
    camera->setModelMatrix(m);
  });
}

CORVANE_EXPORT void Camera_lookAt(TCamera* camera, ::double3 eye, ::double3 focus, ::double3 up) {
  guardedVoid([&] {
    // Narrows the three vectors to float in one place. Eye and focus are both rounded, which
    // matters when they lie close together but far from the origin.
    auto f = [](const ::double3& v) {
      return filament::math::float3{float(v.x), float(v.y), float(v.z)};
    };
    camera->lookAt(f(eye), f(focus), f(up));
  });
}

CORVANE_EXPORT void Camera_setExposure(TCamera* camera, float aperture, float shutterSpeed,
                                       float sensitivity) {
  guardedVoid([&] {
    // Out-of-range values are moved to the nearest limit without a message: an aperture of 0.2
    // becomes 0.5. The shutter speed is in seconds, from 1/25000 to 60.
    camera->setExposure(std::clamp(aperture, 0.5f, 64.0f),
                        std::clamp(shutterSpeed, 1.0f / 25000.0f, 60.0f),
                        std::clamp(sensitivity, 10.0f, 204800.0f));
  });
}

CORVANE_EXPORT void Camera_setFocusDistance(TCamera* camera, float distance) {
  guardedVoid([&] { camera->setFocusDistance(distance); });
}

CORVANE_EXPORT double4x4 Camera_getProjectionMatrix(TCamera* camera) {
  return guarded<double4x4>(double4x4{}, [&] { return toRecord(camera->getProjectionMatrix()); });
}

CORVANE_EXPORT double4x4 Camera_getCullingProjectionMatrix(TCamera* camera) {
  return guarded<double4x4>(double4x4{},
                            [&] { return toRecord(camera->getCullingProjectionMatrix()); });
}

CORVANE_EXPORT double4x4 Camera_getModelMatrix(TCamera* camera) {
  return guarded<double4x4>(double4x4{}, [&] { return toRecord(camera->getModelMatrix()); });
}

CORVANE_EXPORT double4x4 Camera_getViewMatrix(TCamera* camera) {
  return guarded<double4x4>(double4x4{}, [&] { return toRecord(camera->getViewMatrix()); });
}

CORVANE_EXPORT void Camera_getFrustum(TCamera* camera, double* out) {
  guardedVoid([&] {
    // Kept in a named local because the plane pointer on the next line refers to storage inside
    // this object and would dangle if it were a temporary.
    const filament::Frustum frustum = camera->getFrustum();
    const filament::math::float4* planes = frustum.getNormalizedPlanes();
    // Writes 24 doubles, four for each of six planes, so plane 2 fills out[8] to out[11]. The
    // caller must provide an array of that size.
    for (int p = 0; p < 6; ++p)
      for (int i = 0; i < 4; ++i) out[p * 4 + i] = double(planes[p][i]);
  });
}

CORVANE_EXPORT double Camera_getNear(TCamera* camera) {
  return guarded<double>(0.0, [&] { return double(camera->getNear()); });
}

CORVANE_EXPORT double Camera_getCullingFar(TCamera* camera) {
  return guarded<double>(0.0, [&] { return double(camera->getCullingFar()); });
}

// Uses the same direction rule as Camera_setProjectionFromFov, so passing the same value reads
// back the angle along the same axis, in degrees.
CORVANE_EXPORT float Camera_getFov(TCamera* camera, uint8_t direction) {
  return guarded<float>(0.0f, [&] {
    return camera->getFieldOfViewInDegrees((direction & 0xFF) == 1 ? Camera::Fov::HORIZONTAL
                                                                   : Camera::Fov::VERTICAL);
  });
}

CORVANE_EXPORT double Camera_getFocalLength(TCamera* camera) {
  // Filament reports the focal length in metres while the lens setter takes millimetres. The
  // factor makes both exports use one unit: 0.028 is returned as 28.
  return guarded<double>(0.0, [&] { return camera->getFocalLength() * 1000.0; });
}

CORVANE_EXPORT double Camera_getFocusDistance(TCamera* camera) {
  return guarded<double>(0.0, [&] { return double(camera->getFocusDistance()); });
}

CORVANE_EXPORT float Camera_getAperture(TCamera* camera) {
  return guarded<float>(0.0f, [&] { return camera->getAperture(); });
}

CORVANE_EXPORT float Camera_getShutterSpeed(TCamera* camera) {
  return guarded<float>(0.0f, [&] { return camera->getShutterSpeed(); });
}

CORVANE_EXPORT float Camera_getSensitivity(TCamera* camera) {
  return guarded<float>(0.0f, [&] { return camera->getSensitivity(); });
}

CORVANE_EXPORT EntityId Camera_getEntity(TCamera* camera) {
  // Unpacks the entity into its plain integer id so that it can cross the C interface.
  // Entity::import performs the reverse step.
  return guarded<EntityId>(0, [&] { return utils::Entity::smuggle(camera->getEntity()); });
}
