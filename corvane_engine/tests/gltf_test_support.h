#pragma once
// An engine with a glTF asset loader, and loading of the test model into scene
// assets on the render thread.
#include <array>
#include <string>
#include <vector>

#include <filament/Texture.h>

#include "engine_test_support.h"
#include <gltfio/AssetLoader.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>

#include "c_api/api_types.h"
#include "scene/gltf_document.h"
#include "scene/scene_asset.h"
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

  // Renders the asset alone, seen from +z through a 2x2 orthographic window onto
  // the origin, unlit and without post-processing, and reads the 64x64 pixels back
  // (RGBA, unsigned bytes, top row first).
  std::vector<uint8_t> renderFromFront(TSceneAsset* asset) {
    TTexture* color = nullptr;
    TTexture* depth = nullptr;
    TRenderTarget* target = nullptr;
    onRenderThread([&] {
      target = makeColorDepthTarget(64, &color, &depth);
      View_setRenderTarget(view, target);
      View_setPostProcessing(view, false);
      Renderer_setClearOptions(renderer, 0.0, 0.0, 0.0, 1.0, 0, true, true);
      Camera_setProjection(camera, 1, -1.0, 1.0, -1.0, 1.0, 0.1, 10.0);
      Camera_lookAt(camera, double3{0, 0, 3}, double3{0, 0, 0}, double3{0, 1, 0});
      SceneAsset_addToScene(asset, scene);
      return 0;
    });
    std::vector<uint8_t> pixels = renderAndReadPixels(target);
    onRenderThread([&] {
      SceneAsset_removeFromScene(asset, scene);
      View_setRenderTarget(view, nullptr);
      RenderTarget_destroy(engine, target);
      engine->destroy(color);
      engine->destroy(depth);
      return 0;
    });
    return pixels;
  }

  static std::array<int, 3> pixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t i = (size_t(y) * 64 + size_t(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }

  // The cube's front face: its left half shows kLeftColor, its right half
  // kRightColor (unlit, so those colours and nothing else), the rest is clear.
  static void expectFrontFace(const std::vector<uint8_t>& pixels) {
    const auto left = pixelAt(pixels, 24, 32), right = pixelAt(pixels, 40, 32);
    EXPECT_GT(left[0], 200) << left[0] << "," << left[1] << "," << left[2];
    EXPECT_LT(left[1], 20);
    EXPECT_LT(left[2], 20);
    EXPECT_GT(right[2], 200) << right[0] << "," << right[1] << "," << right[2];
    EXPECT_LT(right[0], 20);
    EXPECT_LT(right[1], 20);
    EXPECT_EQ(pixelAt(pixels, 4, 32), (std::array<int, 3>{0, 0, 0}));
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
