/*
 * Supplies glTF materials from a prebuilt archive instead of compiling a shader per model. A
 * material key is first reduced to a combination the archive covers, then mapped to one of the
 * slots, whose material is built on first use and shared by later keys. Each request gets its own
 * instance, with texture indices, identity UV matrices and placeholder textures set. The provider
 * owns the materials and the placeholder until destroyMaterials releases them, which needs the
 * engine still alive.
 */
#include "scene/ubershader_provider.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <gltfio/MaterialProvider.h>
#include <math/mat3.h>

#include "rendering/log.h"

// The loader's built-in material archive: one block of compiled packages, each found by
// its offset into the block and its size. The loader's library exports these names.
extern "C" {
extern const uint8_t GLTFRESOURCES_PACKAGE[];
extern const int GLTFRESOURCES_UNLIT_OPAQUE_OFFSET, GLTFRESOURCES_UNLIT_OPAQUE_SIZE;
extern const int GLTFRESOURCES_UNLIT_MASKED_OFFSET, GLTFRESOURCES_UNLIT_MASKED_SIZE;
extern const int GLTFRESOURCES_UNLIT_FADE_OFFSET, GLTFRESOURCES_UNLIT_FADE_SIZE;
extern const int GLTFRESOURCES_LIT_OPAQUE_OFFSET, GLTFRESOURCES_LIT_OPAQUE_SIZE;
extern const int GLTFRESOURCES_LIT_MASKED_OFFSET, GLTFRESOURCES_LIT_MASKED_SIZE;
extern const int GLTFRESOURCES_LIT_FADE_OFFSET, GLTFRESOURCES_LIT_FADE_SIZE;
extern const int GLTFRESOURCES_SPECULARGLOSSINESS_OPAQUE_OFFSET, GLTFRESOURCES_SPECULARGLOSSINESS_OPAQUE_SIZE;
extern const int GLTFRESOURCES_SPECULARGLOSSINESS_MASKED_OFFSET, GLTFRESOURCES_SPECULARGLOSSINESS_MASKED_SIZE;
extern const int GLTFRESOURCES_SPECULARGLOSSINESS_FADE_OFFSET, GLTFRESOURCES_SPECULARGLOSSINESS_FADE_SIZE;
extern const int GLTFRESOURCES_LIT_SHEEN_OFFSET, GLTFRESOURCES_LIT_SHEEN_SIZE;
extern const int GLTFRESOURCES_LIT_TRANSMISSION_OFFSET, GLTFRESOURCES_LIT_TRANSMISSION_SIZE;
}

namespace corvane::gltf {
namespace {

using filament::Engine;
using filament::Material;
using filament::MaterialInstance;
using filament::Texture;
using filament::TextureSampler;
using gltfio::AlphaMode;
using gltfio::MaterialKey;
using gltfio::UvMap;

// Holds addresses rather than values, so the offset and size are read only when a material is
// built.
struct Package {
  const int* offset;
  const int* size;
};

// Slots 0 to 8: shading (unlit, lit, specular-glossiness) plus three times the alpha mode
// (opaque, masked, blended); then the lit sheen and the lit transmission materials, which
// serve every shading and alpha mode of a key that asks for them.
constexpr int kSheenSlot = 9;
constexpr int kTransmissionSlot = 10;
constexpr int kSlotCount = 11;
// The order must match the arithmetic in slotFor: shading varies fastest, alpha mode slowest.
// Moving a row would silently pick the wrong shader.
const Package kPackages[kSlotCount] = {
    {&GLTFRESOURCES_UNLIT_OPAQUE_OFFSET, &GLTFRESOURCES_UNLIT_OPAQUE_SIZE},
    {&GLTFRESOURCES_LIT_OPAQUE_OFFSET, &GLTFRESOURCES_LIT_OPAQUE_SIZE},
    {&GLTFRESOURCES_SPECULARGLOSSINESS_OPAQUE_OFFSET, &GLTFRESOURCES_SPECULARGLOSSINESS_OPAQUE_SIZE},
    {&GLTFRESOURCES_UNLIT_MASKED_OFFSET, &GLTFRESOURCES_UNLIT_MASKED_SIZE},
    {&GLTFRESOURCES_LIT_MASKED_OFFSET, &GLTFRESOURCES_LIT_MASKED_SIZE},
    {&GLTFRESOURCES_SPECULARGLOSSINESS_MASKED_OFFSET, &GLTFRESOURCES_SPECULARGLOSSINESS_MASKED_SIZE},
    {&GLTFRESOURCES_UNLIT_FADE_OFFSET, &GLTFRESOURCES_UNLIT_FADE_SIZE},
    {&GLTFRESOURCES_LIT_FADE_OFFSET, &GLTFRESOURCES_LIT_FADE_SIZE},
    {&GLTFRESOURCES_SPECULARGLOSSINESS_FADE_OFFSET, &GLTFRESOURCES_SPECULARGLOSSINESS_FADE_SIZE},
    {&GLTFRESOURCES_LIT_SHEEN_OFFSET, &GLTFRESOURCES_LIT_SHEEN_SIZE},
    {&GLTFRESOURCES_LIT_TRANSMISSION_OFFSET, &GLTFRESOURCES_LIT_TRANSMISSION_SIZE},
};

// Transmission is tested before sheen, and unlit before specular-glossiness. An unlit masked key
// gives 0 + 3 * 1 = 3, and a blended specular-glossiness key gives 2 + 3 * 2 = 8. Call it only
// after the key has been reduced, since the choice depends on the final flags.
int slotFor(const MaterialKey& key) {
  if (key.hasTransmission) return kTransmissionSlot;
  if (key.hasSheen) return kSheenSlot;
  const int shading = key.unlit ? 0 : key.useSpecularGlossiness ? 2 : 1;
  int alpha = 0;
  switch (key.alphaMode) {
    case AlphaMode::OPAQUE: alpha = 0; break;
    case AlphaMode::MASK: alpha = 1; break;
    case AlphaMode::BLEND: alpha = 2; break;
  }
  return shading + 3 * alpha;
}

// Matches the array new in makePlaceholder, so it has to be delete[] on the same element type.
void freePixel(void* buffer, size_t, void*) { delete[] static_cast<uint8_t*>(buffer); }

// A fully transparent 1 x 1 texture. The pixel is ours until the driver has read it: the
// upload's release callback frees it.
Texture* makePlaceholder(Engine& engine) {
  Texture* texture = Texture::Builder()
                         .width(1)
                         .height(1)
                         .format(Texture::InternalFormat::RGBA8)
                         .build(engine);
  if (!texture) return nullptr;
  auto* pixel = new uint8_t[4]{0, 0, 0, 0};
  // The upload is asynchronous, so the pixel cannot live on the stack. The size is 1 x 1 x 4
  // bytes.
  texture->setImage(engine, 0,
                    Texture::PixelBufferDescriptor(pixel, 4, Texture::Format::RGBA, Texture::Type::UBYTE,
                                                   &freePixel));
  return texture;
}

class UbershaderProvider final : public gltfio::MaterialProvider {
 public:
  // The engine must not be null, because the placeholder is built from it at once;
  // createUbershaderProvider checks this.
  explicit UbershaderProvider(Engine* engine) : engine_(engine), placeholder_(makePlaceholder(*engine)) {}

  gltfio::MaterialSource getSource() const noexcept override { return gltfio::LOAD_UBERSHADERS; }

  MaterialInstance* createMaterialInstance(MaterialKey* key, UvMap* uvmap, const char* label) override;

  // The array always has kSlotCount entries, and those whose material has not been built are null.
  const Material* const* getMaterials() const noexcept override { return materials_; }
  size_t getMaterialsCount() const noexcept override { return kSlotCount; }

  // Instances made from these materials must be destroyed first, as Filament requires. Clearing
  // each pointer makes a repeated call harmless.
  void destroyMaterials() override {
    for (Material*& material : materials_) {
      if (material) engine_->destroy(material);
      material = nullptr;
    }
    if (placeholder_) engine_->destroy(placeholder_);
    placeholder_ = nullptr;
  }

 private:
  Material* materialFor(const MaterialKey& key) {
    const int slot = slotFor(key);
    // A failed build leaves the slot null, so the next request for it tries again.
    if (!materials_[slot]) {
      const Package& p = kPackages[slot];
      materials_[slot] = Material::Builder()
                             .package(GLTFRESOURCES_PACKAGE + *p.offset, size_t(*p.size))
                             .build(*engine_);
    }
    return materials_[slot];
  }

  Engine* engine_;
  Texture* placeholder_;
  Material* materials_[kSlotCount] = {};
};

// Rewrites the caller's key and UV map as it goes, so both describe the material actually used.
// The order matters: unsupported features are dropped, the key is constrained, and only then are
// the slot and parameters chosen. Returns null for a diagnostics key or when the material cannot
// be built.
MaterialInstance* UbershaderProvider::createMaterialInstance(MaterialKey* key, UvMap* uvmap,
                                                              const char* label) {
  // The ubershaders carry no diagnostic variants.
  if (key->enableDiagnostics) return nullptr;
  if (key->hasTransmission && key->hasSheen) {
    // The label may be null, which the %s format must not receive.
    rendering::logLine("Transmission and sheen are not supported together by the ubershaders; "
                       "sheen is dropped (%s).", label ? label : "");
    key->hasSheen = false;
  }
  // A clear coat takes the samplers that transmission and sheen would need.
  if (key->hasClearCoat && (key->hasTransmission || key->hasSheen)) {
    rendering::logLine("Transmission and sheen are not supported with a clear coat by the "
                       "ubershaders; they are dropped (%s).", label ? label : "");
    key->hasTransmission = false;
    key->hasSheen = false;
  }
  // Fills the UV map that uvIndex reads and may alter the key, so it must come before both
  // materialFor and the first index.
  gltfio::constrainMaterial(key, uvmap);
  // The UV set a texture is read with, or -1 for a slot without a texture.
  const auto uvIndex = [uvmap](uint8_t sourceSet, bool hasTexture) -> int {
    // The map numbers its sets from 1, with 0 meaning unused, while the shader counts from 0: the
    // first set gives 0 and the second 1. An unused set also comes out as -1.
    return hasTexture ? int(uvmap->at(sourceSet)) - 1 : -1;
  };

  Material* material = materialFor(*key);
  if (!material) return nullptr;
  MaterialInstance* mi = material->createInstance(label);
  mi->setParameter("baseColorIndex", uvIndex(key->baseColorUV, key->hasBaseColorTexture));
  mi->setParameter("normalIndex", uvIndex(key->normalUV, key->hasNormalTexture));
  mi->setParameter("metallicRoughnessIndex",
                   uvIndex(key->metallicRoughnessUV, key->hasMetallicRoughnessTexture));
  mi->setParameter("aoIndex", uvIndex(key->aoUV, key->hasOcclusionTexture));
  mi->setParameter("emissiveIndex", uvIndex(key->emissiveUV, key->hasEmissiveTexture));
  // Set per instance, because one shared material serves both single-sided and double-sided keys.
  // A double-sided surface must also turn culling off, or its back faces would never be drawn.
  mi->setDoubleSided(key->doubleSided);
  mi->setCullingMode(key->doubleSided ? MaterialInstance::CullingMode::NONE
                                      : MaterialInstance::CullingMode::BACK);

  // Identity leaves UVs untransformed until something sets a texture transform.
  const filament::math::mat3f identity;
  for (const char* matrix : {"baseColorUvMatrix", "metallicRoughnessUvMatrix", "normalUvMatrix",
                             "occlusionUvMatrix", "emissiveUvMatrix"}) {
    mi->setParameter(matrix, identity);
  }
  // These feature blocks follow the reduced key, so each names only parameters of the material
  // that was selected. With a clear coat present, the sheen and transmission blocks below are both
  // skipped.
  if (key->hasClearCoat) {
    mi->setParameter("clearCoatIndex", uvIndex(key->clearCoatUV, key->hasClearCoatTexture));
    mi->setParameter("clearCoatRoughnessIndex",
                     uvIndex(key->clearCoatRoughnessUV, key->hasClearCoatRoughnessTexture));
    mi->setParameter("clearCoatNormalIndex",
                     uvIndex(key->clearCoatNormalUV, key->hasClearCoatNormalTexture));
    for (const char* matrix : {"clearCoatUvMatrix", "clearCoatRoughnessUvMatrix", "clearCoatNormalUvMatrix"}) {
      mi->setParameter(matrix, identity);
    }
  }
  if (key->hasSheen) {
    mi->setParameter("sheenColorIndex", uvIndex(key->sheenColorUV, key->hasSheenColorTexture));
    mi->setParameter("sheenRoughnessIndex",
                     uvIndex(key->sheenRoughnessUV, key->hasSheenRoughnessTexture));
    mi->setParameter("sheenColorUvMatrix", identity);
    mi->setParameter("sheenRoughnessUvMatrix", identity);
  }
  if (key->hasTransmission) {
    mi->setParameter("transmissionIndex",
                     uvIndex(key->transmissionUV, key->hasTransmissionTexture));
    mi->setParameter("transmissionUvMatrix", identity);
  }

  // Every sampler the material declares gets the placeholder until the resource loader
  // binds the model's own texture; a slot without a texture never reads it (its index is
  // -1), but a sampler must not be left unbound.
  if (!placeholder_) return mi;
  const TextureSampler sampler;
  for (const char* map : {"normalMap", "baseColorMap", "metallicRoughnessMap", "occlusionMap", "emissiveMap"}) {
    mi->setParameter(map, placeholder_, sampler);
  }
  // The sheen and transmission materials have no clear-coat samplers.
  if (!key->hasSheen && !key->hasTransmission) {
    for (const char* map : {"clearCoatMap", "clearCoatRoughnessMap", "clearCoatNormalMap"}) {
      mi->setParameter(map, placeholder_, sampler);
    }
  }
  // At most one of these two branches runs, since the key cannot still hold both features after
  // the checks at the top.
  if (key->hasTransmission) mi->setParameter("transmissionMap", placeholder_, sampler);
  if (key->hasSheen) {
    mi->setParameter("sheenColorMap", placeholder_, sampler);
    mi->setParameter("sheenRoughnessMap", placeholder_, sampler);
  }
  return mi;
}

}  // namespace

gltfio::MaterialProvider* createUbershaderProvider(filament::Engine* engine) {
  // The caller owns the returned provider and should call destroyMaterials before deleting it, as
  // no destructor here does so.
  if (!engine) return nullptr;
  return new UbershaderProvider(engine);
}

}  // namespace corvane::gltf
