#pragma once
// Picking without engine support: a ray from the view's camera through the pixel is
// tested against the world bounds of the renderables of the view's scene and, where
// their triangles are known, against the triangles. Requests wait in the view's
// state and are answered after the view has next been rendered.
#include <cstdint>

#include "c_api/api_types.h"
#include "rendering/visibility.h"

namespace corvane::rendering {

struct PickHit {
  EntityId entity = 0;
  float depth = 0.0f;  // 1 at the near plane, towards 0 at infinity
  float fragX = 0.0f;
  float fragY = 0.0f;
  float fragZ = 1.0f;  // GL window depth: 0 at the near plane, 1 at the far plane or nothing hit
};

// Queues a request for the next render of the view.
void queuePick(TView* view, uint32_t requestId, uint32_t x, uint32_t y, PickCallback callback);

// Answers the view's queued requests (render thread, after rendering the view).
CORVANE_API void resolvePendingPicks(TEngine& engine, TView* view);

// The hit at pixel (x, y) of the viewport, origin at its bottom left.
CORVANE_API PickHit pickAt(TEngine& engine, TView* view, uint32_t x, uint32_t y);

}  // namespace corvane::rendering
