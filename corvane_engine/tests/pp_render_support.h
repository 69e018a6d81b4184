#pragma once
// A fixture that draws quads with the built-in materials into a 64x64 RGBA8 render
// target and reads the frame back, top row first.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <filament/Engine.h>
#include <filament/Texture.h>

#include "engine_test_support.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"

namespace corvane::testing {

class RenderFixture : public EngineFixture {
 protected:
  static constexpr int kSize = 64;

  void TearDown() override {
    removeAssets();
    EngineFixture::TearDown();
  }

  void removeAssets() {
    if (!engine) return;
    onRenderThread([this] {
      for (TSceneAsset* a : assets_) {
        SceneAsset_removeFromScene(a, scene);
        SceneAsset_destroy(a);
      }
      assets_.clear();
      return 0;
    });
  }

  // Adds a quad with corners (x0, y0) and (x1, y1) at depth z; positions are
  // world units for surface materials, clip-space units for device-domain ones.
  // `extra` optionally supplies a second float4 attribute per corner (custom 0 for
  // barycentrics, tangents, UVs), in the order (x0,y0), (x1,y0), (x0,y1), (x1,y1).
  TSceneAsset* addQuad(TMaterialInstance* mi, float x0, float y0, float x1, float y1, float z,
                       const float* extra = nullptr, int32_t extraAttribute = 0) {
    const float p[] = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    return addMesh(mi, p, extra, extraAttribute);
  }

  // Adds two triangles (0, 1, 2) and (2, 1, 3) over four corners of 3 floats each.
  TSceneAsset* addMesh(TMaterialInstance* mi, const float* corners, const float* extra = nullptr,
                       int32_t extraAttribute = 0) {
    std::vector<Attribute> extras;
    if (extra) extras.push_back({extraAttribute, extra});
    return addMesh(mi, corners, extras);
  }

  // A float4 attribute per corner, in the corners' order.
  struct Attribute {
    int32_t attribute;
    const float* values;
  };
  TSceneAsset* addMesh(TMaterialInstance* mi, const float* corners, const std::vector<Attribute>& extras) {
    return onRenderThread([&] {
      TVertexBufferBuilder* vb = VertexBufferBuilder_create();
      VertexBufferBuilder_vertexCount(vb, 4);
      VertexBufferBuilder_bufferCount(vb, uint8_t(1 + extras.size()));
      VertexBufferBuilder_attribute(vb, 0, 0, kFloat3, 0, 12);
      for (size_t i = 0; i < extras.size(); ++i) {
        VertexBufferBuilder_attribute(vb, extras[i].attribute, uint8_t(1 + i), kFloat4, 0, 16);
      }
      TVertexBuffer* vertices = VertexBufferBuilder_build(vb, engine);
      VertexBufferBuilder_destroy(vb);
      // The export copies the data.
      VertexBuffer_setBufferAt(engine, vertices, 0, corners, 12 * sizeof(float), 0);
      for (size_t i = 0; i < extras.size(); ++i) {
        VertexBuffer_setBufferAt(engine, vertices, int32_t(1 + i), extras[i].values, 16 * sizeof(float), 0);
      }
      TIndexBufferBuilder* ib = IndexBufferBuilder_create();
      IndexBufferBuilder_indexCount(ib, 6);
      IndexBufferBuilder_bufferType(ib, 0);
      TIndexBuffer* indices = IndexBufferBuilder_build(ib, engine);
      IndexBufferBuilder_destroy(ib);
      static const uint16_t kIndices[] = {0, 1, 2, 2, 1, 3};
      IndexBuffer_setBuffer(engine, indices, kIndices, sizeof(kIndices), 0);
      TMaterialInstance* list[] = {mi};
      // Culling is off in these views; the box only has to be valid.
      TSceneAsset* a = SceneAsset_createFromBuffers(engine, vertices, indices, list, 1, 4,
                                                    Aabb3{0, 0, 0, 10, 10, 10});
      SceneAsset_addToScene(a, scene);
      assets_.push_back(a);
      return a;
    });
  }

  // An orthographic camera looking down -z over x, y in [-1, 1], depth 0.1 .. 10.
  void useRenderTarget(bool postProcessing) {
    onRenderThread([&] {
      if (!target) {
        target = makeColorDepthTarget(kSize, &color, &depth);
      }
      View_setRenderTarget(view, target);
      View_setPostProcessing(view, postProcessing);
      View_setDitheringEnabled(view, false);
      View_setAntiAliasing(view, false, false, false);
      View_setFrustumCullingEnabled(view, false);
      Renderer_setClearOptions(renderer, 0.0, 0.0, 0.0, 1.0, 0, true, true);
      Camera_setProjection(camera, 1, -1.0, 1.0, -1.0, 1.0, 0.1, 10.0);
      return 0;
    });
  }

  std::vector<uint8_t> render() {
    std::vector<uint8_t> pixels = renderAndReadPixels(target, kSize, kSize);
    return pixels;
  }

  // Pixel (x, y) counted from the bottom left, as the viewport counts.
  static std::array<int, 4> pixel(const std::vector<uint8_t>& p, int x, int y) {
    const size_t at = (size_t(kSize - 1 - y) * kSize + size_t(x)) * 4;
    return {p[at], p[at + 1], p[at + 2], p[at + 3]};
  }

  static constexpr int32_t kFloat3 = 20;
  static constexpr int32_t kFloat4 = 21;
  static constexpr int32_t kTangents = 1;
  static constexpr int32_t kColor = 2;
  static constexpr int32_t kUv0 = 3;
  static constexpr int32_t kUv1 = 4;
  static constexpr int32_t kCustom0 = 8;

  TTexture* color = nullptr;
  TTexture* depth = nullptr;
  TRenderTarget* target = nullptr;

 private:
  std::vector<TSceneAsset*> assets_;
};

inline void expectRgba(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance,
                       const char* where) {
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
  }
}

}  // namespace corvane::testing

namespace corvane::testing {

// An Image material instance that shows `texture` over the whole view (nearest
// sampling, identity transform) on a black background at depth `depth`.
inline TMaterialInstance* imageInstance(TEngine* engine, TMaterial*& material, TTexture* texture,
                                        double depth = 0.5) {
  material = Material_createImageMaterial(engine);
  TMaterialInstance* mi = Material_createInstance(material);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MaterialInstance_setParameterMat4(mi, "transform", identity);
  MaterialInstance_setParameterFloat4(mi, "backgroundColor", 0, 0, 0, 1);
  MaterialInstance_setParameterInt(mi, "showImage", 1);
  MaterialInstance_setParameterInt(mi, "isCubeMap", 0);
  MaterialInstance_setParameterInt(mi, "cubeMapFace", 0);
  MaterialInstance_setParameterFloat(mi, "depth", depth);
  TTextureSampler* sampler = TextureSampler_create();
  MaterialInstance_setParameterTexture(mi, "image", texture, sampler);
  TextureSampler_destroy(sampler);
  return mi;
}

// A floating-point RGBA texture of width x height texels, rows from the top.
inline TTexture* floatTexture(TEngine* engine, uint32_t width, uint32_t height,
                              const std::vector<float>& rgba) {
  using filament::Texture;
  TTexture* t = Texture_build(engine, width, height, 1, 1,
                              uint16_t(Texture::Usage::DEFAULT), 0, 0,
                              int32_t(Texture::InternalFormat::RGBA16F));
  const bool uploaded =
      Texture_setImage(engine, t, 0, reinterpret_cast<const uint8_t*>(rgba.data()),
                       rgba.size() * sizeof(float), 0, 0, 0, width, height, 1,
                       uint32_t(Texture::Format::RGBA), uint32_t(Texture::Type::FLOAT));
  EXPECT_TRUE(uploaded);
  return t;
}

}  // namespace corvane::testing
