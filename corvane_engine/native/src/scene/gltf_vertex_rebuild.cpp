// De-indexed copies of a glTF asset's triangle primitives with smooth and flat
// tangent frames, so flat shading can be switched by rebinding one buffer.
#include "scene/gltf_scene_asset.h"

#include "rendering/log.h"

namespace corvane {

void GltfSceneAsset::rebuildVertexBuffers() {
  if (sourceDataReleased_ || !sourceDocument()) {
    rendering::logLine("rebuildVertexBuffers: source data already released");
    return;
  }
  if (vertexBuffersRebuilt_) {
    rendering::logLine("rebuildVertexBuffers: already called");
    return;
  }
  rendering::logLine("WARNING - rebuildVertexBuffers is not available yet; the loader's buffers stay");
}

}  // namespace corvane
