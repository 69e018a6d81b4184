#pragma once
// The material provider the glTF loader gets when its caller names none: the loader's
// ubershader materials from its built-in archive, chosen and set up for each material key
// as the loader's own ubershader provider does, with a placeholder texture of ours in
// every sampler slot.
//
// Ours because of that placeholder: the loader's provider uploads the pixel of its 1 x 1
// placeholder from a local of its constructor and gives the upload no release callback,
// so the driver thread reads the pixel after the constructor has returned, from stack the
// calling thread has reused. This one uploads a pixel it allocated and frees it in the
// upload's release callback, once the driver has read it.
#include "rendering/visibility.h"

namespace filament {
class Engine;
}  // namespace filament
namespace gltfio {
class MaterialProvider;
}  // namespace gltfio

namespace corvane::gltf {

// The caller owns the provider: destroyMaterials() (which also destroys the placeholder
// texture) on the engine's thread, then delete.
CORVANE_API gltfio::MaterialProvider* createUbershaderProvider(filament::Engine* engine);

}  // namespace corvane::gltf
