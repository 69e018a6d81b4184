/*
 * Answers pick requests on the CPU. queuePick stores a request in the view's state;
 * resolvePendingPicks takes the stored requests out, runs pickAt for each and reports through its
 * callback. pickAt turns the pixel into a world-space ray, moves that ray into each renderable's
 * local space, rejects by bounding box, refines with recorded triangles where there are some, and
 * keeps the smallest ray parameter.
 */
#include "rendering/picking.h"

#include <cmath>
#include <limits>
#include <optional>

#include <filament/Box.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/RenderableManager.h>
#include <filament/TransformManager.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <math/mat4.h>
#include <math/vec3.h>
#include <math/vec4.h>
#include <utils/Entity.h>

#include "rendering/view_state.h"
#include "scene/scene_registry.h"

namespace corvane::rendering {
namespace {

using filament::math::double3;
using filament::math::double4;
using filament::math::mat4;

constexpr double kPickingEpsilon = 1e-12;

// Entry distance of the ray into the box, inclusive of its faces so that flat
// boxes (a quad) are hit.
std::optional<double> rayBox(double3 origin, double3 dir, double3 lo, double3 hi) {
  // The ray's interval starts unbounded and each axis narrows it to the part between that axis's
  // two faces; once it is empty the box is missed.
  double tMin = -std::numeric_limits<double>::infinity();
  double tMax = std::numeric_limits<double>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to this pair of faces never crosses them, so it can only hit if it already
    // starts between them; dividing by the tiny component is avoided.
    if (std::abs(dir[axis]) < kPickingEpsilon) {
      if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return std::nullopt;
      continue;
    }
    double t0 = (lo[axis] - origin[axis]) / dir[axis];
    double t1 = (hi[axis] - origin[axis]) / dir[axis];
    if (t0 > t1) std::swap(t0, t1);
    tMin = std::max(tMin, t0);
    tMax = std::min(tMax, t1);
    if (tMin > tMax) return std::nullopt;
  }
  // A negative exit means the box lies wholly behind the origin. An origin inside the box gives an
  // entry distance of 0.
  if (tMax < 0) return std::nullopt;
  return std::max(tMin, 0.0);
}

// Both sides of a triangle count: picking does not know the material's culling.
std::optional<double> rayTriangle(double3 origin, double3 dir, double3 a, double3 b, double3 c) {
  // Möller–Trumbore intersection: u and v are barycentric coordinates, and the point is inside
  // when both are at least 0 and their sum is at most 1. A determinant near 0 means the ray runs
  // parallel to the triangle or the triangle has no area.
  const double3 e1 = b - a;
  const double3 e2 = c - a;
  const double3 p = cross(dir, e2);
  const double det = dot(e1, p);
  if (std::abs(det) < kPickingEpsilon) return std::nullopt;
  const double inv = 1.0 / det;
  const double3 s = origin - a;
  const double u = dot(s, p) * inv;
  if (u < 0.0 || u > 1.0) return std::nullopt;
  const double3 q = cross(s, e1);
  const double v = dot(dir, q) * inv;
  if (v < 0.0 || u + v > 1.0) return std::nullopt;
  const double t = dot(e2, q) * inv;
  if (t < 0.0) return std::nullopt;
  return t;
}

double3 toDouble(filament::math::float3 v) { return {v.x, v.y, v.z}; }

}  // namespace

void queuePick(TView* view, uint32_t requestId, uint32_t x, uint32_t y, PickCallback callback) {
  withViewState(view, [&](ViewState& s) {
    s.pendingPicks.push_back(PickRequest{requestId, x, y, callback});
    return 0;
  });
}

PickHit pickAt(TEngine& engine, TView* view, uint32_t x, uint32_t y) {
  PickHit hit;
  hit.fragX = static_cast<float>(x) + 0.5f;
  hit.fragY = static_cast<float>(y) + 0.5f;
  TCamera* camera = withViewState(view, [](ViewState& s) { return s.camera; });
  TScene* scene = view->getScene();
  const filament::Viewport& viewport = view->getViewport();
  // A miss at this point keeps entity 0, depth 0 and fragZ 1, with the pixel centre already filled
  // in.
  if (!camera || !scene || viewport.width == 0 || viewport.height == 0) return hit;

  const mat4 projection = camera->getProjectionMatrix();
  const mat4 viewMatrix = mat4(camera->getViewMatrix());
  const mat4 viewProjection = projection * viewMatrix;
  const mat4 inverseViewProjection = inverse(viewProjection);
  // The half pixel aims at the pixel's centre: x = 400 in a viewport 800 wide with left 0 gives
  // 400.5 / 800 * 2 - 1 = 0.00125.
  const double ndcX = (double(x) + 0.5 - viewport.left) / viewport.width * 2.0 - 1.0;
  const double ndcY = (double(y) + 0.5 - viewport.bottom) / viewport.height * 2.0 - 1.0;
  double4 nearPoint = inverseViewProjection * double4(ndcX, ndcY, -1.0, 1.0);
  // The second point is taken at depth 0, not at the far end, because a projection with its far
  // plane at infinity would give w = 0 there.
  double4 midPoint = inverseViewProjection * double4(ndcX, ndcY, 0.0, 1.0);
  const double3 origin = nearPoint.xyz / nearPoint.w;
  const double3 direction = normalize(midPoint.xyz / midPoint.w - origin);

  auto& renderables = engine.getRenderableManager();
  auto& transforms = engine.getTransformManager();
  double best = std::numeric_limits<double>::infinity();
  for (EntityId id : scene::sceneEntities(scene)) {
    const utils::Entity entity = utils::Entity::import(id);
    const auto ri = renderables.getInstance(entity);
    if (!ri) continue;
    // An entity without a transform component keeps the identity matrix, so its local space is
    // world space.
    mat4 world;
    if (const auto ti = transforms.getInstance(entity)) world = mat4(transforms.getWorldTransform(ti));
    const mat4 toLocal = inverse(world);
    const double4 o4 = toLocal * double4(origin, 1.0);
    const double3 localOrigin = o4.xyz / o4.w;
    // The local direction is deliberately left unnormalized: the ray parameter then means the same
    // in every local space and in the world, so hits on differently scaled entities can be
    // compared.
    const double3 localDir = (toLocal * double4(direction, 0.0)).xyz;
    const filament::Box& box = renderables.getAxisAlignedBoundingBox(ri);
    auto boxHit = rayBox(localOrigin, localDir, toDouble(box.getMin()), toDouble(box.getMax()));
    // Nothing inside a box can be hit before the ray enters it, so a box entered no nearer than
    // the best hit is skipped before its triangles are fetched.
    if (!boxHit || *boxHit >= best) continue;
    scene::PickGeometry geometry;
    double t = *boxHit;
    if (scene::pickGeometry(id, geometry)) {
      // Known triangles replace the box result: if the ray misses them all, t stays infinite and
      // the entity is not hit. Without them the box entry counts as the hit.
      t = std::numeric_limits<double>::infinity();
      for (size_t i = 0; i + 2 < geometry.indices.size(); i += 3) {
        const auto& p = geometry.positions;
        const uint32_t a = geometry.indices[i], b = geometry.indices[i + 1], c = geometry.indices[i + 2];
        if (a >= p.size() || b >= p.size() || c >= p.size()) continue;
        auto tt = rayTriangle(localOrigin, localDir, toDouble(p[a]), toDouble(p[b]), toDouble(p[c]));
        if (tt && *tt < t) t = *tt;
      }
    }
    // The strict comparison keeps the entity met first when two are equally near.
    if (t < best) {
      best = t;
      hit.entity = id;
    }
  }
  if (hit.entity != 0) {
    const double3 point = origin + best * direction;
    const double4 clip = viewProjection * double4(point, 1.0);
    const double ndcZ = clip.w != 0.0 ? clip.z / clip.w : 1.0;
    // Maps depth from -1..1 to 1..0: the near plane gives 1, the middle 0.5 and the far end 0.
    hit.depth = static_cast<float>(std::clamp(0.5 * (1.0 - ndcZ), 0.0, 1.0));
  }
  // The fragment's window depth in the GL convention (0 at the near plane, 1 at the far
  // plane and where nothing is hit), so that (fragX, fragY, fragZ) unprojects to the point.
  hit.fragZ = 1.0f - hit.depth;
  return hit;
}

void resolvePendingPicks(TEngine& engine, TView* view) {
  std::vector<PickRequest> picks = withViewState(view, [](ViewState& s) {
    std::vector<PickRequest> out;
    // The queue is emptied before any callback runs, so a pick queued from a callback waits for
    // the next call and does not disturb this loop.
    out.swap(s.pendingPicks);
    return out;
  });
  for (const PickRequest& request : picks) {
    const PickHit hit = pickAt(engine, view, request.x, request.y);
    if (request.callback) {
      request.callback(request.requestId, hit.entity, hit.depth, hit.fragX, hit.fragY, hit.fragZ);
    }
  }
}

}  // namespace corvane::rendering
