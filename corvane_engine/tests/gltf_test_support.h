#pragma once
// An engine with a glTF asset loader, and loading of the test model into scene
// assets on the render thread.
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "gltf_exports.h"
#include "gltf_fixture.h"

namespace corvane::testing {

class GltfEngineFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (!engine) return;
    onRenderThread([this] {
      names = NameComponentManager_create();
      loader = GltfAssetLoader_create(engine, nullptr, names);
      transforms = Engine_getTransformManager(engine);
      renderables = Engine_getRenderableManager(engine);
      return 0;
    });
    ASSERT_NE(loader, nullptr);
  }

  void TearDown() override {
    if (engine) {
      onRenderThread([this] {
        for (TSceneAsset* asset : assets) SceneAsset_destroy(asset);
        assets.clear();
        if (loader) GltfAssetLoader_destroy(loader);
        if (names) NameComponentManager_destroy(names);
        return 0;
      });
    }
    EngineFixture::TearDown();
  }

  struct Resource {
    std::string uri;
    std::vector<uint8_t> bytes;
  };

  // Loads bytes with their resources and wraps the asset; null when a step fails
  // (`resourcesLoaded` tells which).
  TSceneAsset* load(const std::vector<uint8_t>& bytes, uint32_t numInstances = 1,
                    const std::vector<Resource>& resources = {}) {
    resourcesLoaded = false;
    return onRenderThread([&]() -> TSceneAsset* {
      TFilamentAsset* asset =
          GltfAssetLoader_load(engine, loader, bytes.data(), bytes.size(), numInstances);
      if (!asset) return nullptr;
      TGltfResourceLoader* resourceLoader = GltfResourceLoader_create(engine);
      for (const Resource& r : resources) {
        GltfResourceLoader_addResourceData(resourceLoader, r.uri.c_str(), r.bytes.data(),
                                           r.bytes.size());
      }
      resourcesLoaded = GltfResourceLoader_loadResources(resourceLoader, asset);
      GltfResourceLoader_destroy(engine, resourceLoader);
      if (!resourcesLoaded) {
        loader->destroyAsset(asset);  // never wrapped, so no scene asset releases it
        return nullptr;
      }
      TSceneAsset* wrapped = SceneAsset_createFromFilamentAsset(engine, loader, names, asset, false);
      assets.push_back(wrapped);
      return wrapped;
    });
  }

  std::string nameOf(EntityId entity) {
    const char* name = NameComponentManager_getName(names, entity);
    return name ? name : "";
  }

  TNameComponentManager* names = nullptr;
  TGltfAssetLoader* loader = nullptr;
  TTransformManager* transforms = nullptr;
  TRenderableManager* renderables = nullptr;
  std::vector<TSceneAsset*> assets;
  bool resourcesLoaded = false;
};

}  // namespace corvane::testing
