// Fuzz target: a device model (GLB, or glTF text with "model.bin" and "tex.png" beside it) as
// the engine loads it: the loader's exports with the check before them, the resources and
// the scene asset that wraps what was loaded, on an engine whose driver draws nothing.
// The engine's commands are run before an input ends, as the program's frames run them: until
// then what they carry (a texture's pixels with their release callback, a material's programs)
// is held only by the engine's command stream, memory mapped outside the heap, where the leak
// checker does not look.
#include <filament/Engine.h>
#include <gltfio/AssetLoader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "c_api/api_types.h"
#include "corvane_engine/corvane_engine.h"
#include "toolkit/raster/image_codec.h"

namespace {

TEngine* engine = nullptr;
TNameComponentManager* names = nullptr;
TGltfAssetLoader* loader = nullptr;
std::vector<std::uint8_t> buffer;
std::vector<std::uint8_t> texture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine = filament::Engine::create(filament::Engine::Backend::NOOP);
  if (!engine) __builtin_trap();
  names = NameComponentManager_create();
  loader = GltfAssetLoader_create(engine, nullptr, names);
  if (!loader) __builtin_trap();
  engine->flushAndWait();
  // The resources the crafted documents of the corpus name: 2080 bytes of buffer and a 2 x 2
  // picture.
  buffer.resize(2080);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = std::uint8_t(i * 7);
  toolkit::RgbaImage picture(2, 2);
  picture.setPixel(1, 0, {255, 0, 0, 255});
  texture = toolkit::encodePng(picture);
  return 0;
}

namespace {

int loadOne(const std::uint8_t* data, std::size_t size) {
  TFilamentAsset* asset = GltfAssetLoader_load(engine, loader, data, size, 1);
  if (!asset) return 0;
  TGltfResourceLoader* resources = GltfResourceLoader_create(engine);
  GltfResourceLoader_addResourceData(resources, "model.bin", buffer.data(), buffer.size());
  GltfResourceLoader_addResourceData(resources, "tex.png", texture.data(), texture.size());
  const bool loaded = GltfResourceLoader_loadResources(resources, asset);
  GltfResourceLoader_destroy(engine, resources);
  if (!loaded) {
    loader->destroyAsset(asset);
    return 0;
  }
  TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, asset, false);
  if (wrapped) SceneAsset_destroy(wrapped);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int kept = loadOne(data, size);
  engine->flushAndWait();
  return kept;
}
