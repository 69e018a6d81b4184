// Gizmo_* exports: translation and rotation gizmos, picked at a pixel and
// highlighted by axis. A gizmo is a scene asset: it is added, removed and
// destroyed through the SceneAsset_* exports.
#include <gltfio/AssetLoader.h>
#include <gltfio/ResourceLoader.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "scene/gizmo_asset.h"

using namespace corvane;
using namespace corvane::c_api;


// Each export forwards to a Gizmo method inside a guard, so a failed creation gives null and the
// other calls return nothing. The asset and resource loaders, name manager, view and material are
// passed on to Gizmo::create, and the gizmo it returns is the handle the other exports take.
// Picking hands over a callback instead of returning a result, while highlighting goes straight to
// the gizmo.
CORVANE_EXPORT TGizmo* Gizmo_create(TEngine* engine, TGltfAssetLoader* assetLoader,
                                    TGltfResourceLoader* resourceLoader,
                                    TNameComponentManager* names, TView* view, TMaterial* material,
                                    int32_t type) {
  return guarded<TGizmo*>(nullptr, [&] {
    return Gizmo::create(engine, assetLoader, resourceLoader, names, view, material, type);
  });
}

CORVANE_EXPORT void Gizmo_createRenderThread(TEngine* engine, TGltfAssetLoader* assetLoader,
                                             TGltfResourceLoader* resourceLoader,
                                             TNameComponentManager* names, TView* view,
                                             TMaterial* material, int32_t type,
                                             void (*callback)(TGizmo*)) {
  // The lambda captures the pointers by value, so what they point to must stay alive until the
  // queued creation has run.
  queueResultTwin<TGizmo*>(engine, callback, true, [=] {
    return Gizmo_create(engine, assetLoader, resourceLoader, names, view, material, type);
  });
}

CORVANE_EXPORT void Gizmo_pick(TGizmo* gizmo, uint32_t x, uint32_t y, GizmoPickCallback callback) {
  guardedVoid([&] { gizmo->pick(x, y, callback); });
}

CORVANE_EXPORT void Gizmo_highlight(TGizmo* gizmo, int32_t axis) {
  guardedVoid([&] { gizmo->highlight(axis); });
}

CORVANE_EXPORT void Gizmo_unhighlight(TGizmo* gizmo) {
  guardedVoid([&] { gizmo->unhighlight(); });
}
