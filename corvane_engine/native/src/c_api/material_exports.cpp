// Material_*, MaterialInstance_* and MaterialProvider_createMaterialInstance exports.
#include <cstring>
#include <vector>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
#include <gltfio/MaterialProvider.h>
#include <math/mat3.h>
#include <math/mat4.h>
#include <math/vec2.h>
#include <math/vec3.h>
#include <math/vec4.h>

#include "c_api/api_types.h"
#include "c_api/twin.h"
#include "rendering/material_state.h"
#include "rendering/live_objects.h"

using namespace corvane;
using namespace corvane::c_api;
using filament::math::float2;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat3f;
using filament::math::mat4f;


namespace corvane::materials {
// Builds Filament materials from embedded packages, creates instances of them and sets the
// instances' parameters and render state through plain exported functions. A built material is
// recorded as a live object together with its engine, and Material_createInstance later reads that
// record to file the new instance under the same engine. Parameter values reach Filament only
// after the material has been asked whether it declares the name. Settings this Filament cannot
// express (stencil, transparency mode, most depth functions) are kept in a per-instance state
// record, from which the getters read. The RenderThread variants queue the same plain exports and
// report through a callback.
#define CORVANE_PACKAGE(name)      \
  extern const uint8_t name[];     \
  extern const size_t name##Size;
// Expands to gizmo_overlayPackage and gizmo_overlayPackageSize in corvane::materials. The extern
// matters because a const at namespace scope otherwise has internal linkage and would not link to
// data defined in another source. The Size suffix has to stay as it is, since
// CORVANE_BUILTIN_MATERIAL pastes the same suffix onto its package argument.
CORVANE_PACKAGE(gizmo_overlayPackage)
CORVANE_PACKAGE(translation_axisPackage)
CORVANE_PACKAGE(gridPackage)
CORVANE_PACKAGE(imagePackage)
CORVANE_PACKAGE(silhouettePackage)
CORVANE_PACKAGE(edge_outlinePackage)
CORVANE_PACKAGE(wireframePackage)
CORVANE_PACKAGE(bone_overlayPackage)
#undef CORVANE_PACKAGE
}  // namespace corvane::materials

namespace {

// Shared body of the built-in material exports. The result is nullptr when guarded has to fall
// back, so callers must check the pointer before using it.
TMaterial* buildPackage(TEngine* engine, const uint8_t* data, size_t size) {
  return guarded<TMaterial*>(nullptr, [&] {
    TMaterial* material = filament::Material::Builder().package(data, size).build(*engine);
    // The engine is stored with the material because Material_createInstance receives only the
    // material and has to find the engine from this record.
    rendering::liveObjectMade(rendering::LiveKind::material, material, engine);
    return material;
  });
}

// This Filament raises (inside a noexcept setter, which ends the process) for a
// name the material lacks, so every setter asks the material first.
bool declares(const TMaterialInstance* instance, const char* name) {
  // The null test comes first, so a null name counts as undeclared and never reaches hasParameter.
  // The instance itself is dereferenced unchecked and must be valid.
  return name && instance->getMaterial()->hasParameter(name);
}

// T selects Filament's setParameter overload, so callers convert to the exact uniform type first:
// float rather than double, float3 rather than three numbers. An undeclared name is skipped
// without a log line, unlike in MaterialInstance_setParameterTexture.
template <class T>
void setUniform(TMaterialInstance* instance, const char* name, const T& value) {
  guardedVoid([&] {
    if (declares(instance, name)) instance->setParameter(name, value);
  });
}

// The position in the table is the function number used by MaterialInstance_setDepthFunc: 1 gives
// "greater or equal" and 6 gives "always". Reordering the names would make the warning there name
// the wrong function. Numbers outside 0 to 7 give "unknown" instead of indexing past the table.
const char* compareName(int32_t function) {
  static const char* const names[] = {"less or equal", "greater or equal", "less", "greater",
                                      "equal", "not equal", "always", "never"};
  return function >= 0 && function < 8 ? names[function] : "unknown";
}

// Treats face as a bit mask, with bit 1 for the front and bit 2 for the back. So 1 changes the
// front only, 2 the back only and 3 both, while 0 or 4 has neither bit and leaves both faces as
// they were. Both faces are changed within a single state update.
template <class Fn>
void forFaces(const TMaterialInstance* instance, int32_t face, Fn fn) {
  rendering::updateMaterialInstanceState(instance, [&](rendering::MaterialInstanceState& s) {
    if (face & 1) fn(s.front);
    if (face & 2) fn(s.back);
  });
}

}  // namespace

// Generates one exported function per embedded package. The package argument is used twice, once
// as the data symbol and once with Size pasted on, so it must be a name already declared through
// CORVANE_PACKAGE above.
#define CORVANE_BUILTIN_MATERIAL(Export, package)                                          \
  CORVANE_EXPORT TMaterial* Export(TEngine* engine) {                                      \
    return buildPackage(engine, corvane::materials::package, corvane::materials::package##Size); \
  }

// Becomes Material_createGizmoMaterial(engine), which passes gizmo_overlayPackage and
// gizmo_overlayPackageSize to buildPackage. Each call builds a new material; nothing is cached
// here.
CORVANE_BUILTIN_MATERIAL(Material_createGizmoMaterial, gizmo_overlayPackage)
CORVANE_BUILTIN_MATERIAL(Material_createTranslationAxisMaterial, translation_axisPackage)
CORVANE_BUILTIN_MATERIAL(Material_createGridMaterial, gridPackage)
CORVANE_BUILTIN_MATERIAL(Material_createImageMaterial, imagePackage)
CORVANE_BUILTIN_MATERIAL(Material_createSilhouetteMaterial, silhouettePackage)
CORVANE_BUILTIN_MATERIAL(Material_createEdgeOutlineMaterial, edge_outlinePackage)
CORVANE_BUILTIN_MATERIAL(Material_createWireframeMaterial, wireframePackage)
CORVANE_BUILTIN_MATERIAL(Material_createBoneOverlayMaterial, bone_overlayPackage)

CORVANE_EXPORT TMaterialInstance* Material_createInstance(TMaterial* material) {
  // The material must still be alive, and it needs a live-object record with its engine, as
  // buildPackage makes, for the engine lookup below to have something to find.
  return guarded<TMaterialInstance*>(nullptr, [&] {
    TMaterialInstance* instance = material->createInstance();
    if (instance) {
      // State is looked up by instance pointer, and an allocator may hand out the address of an
      // instance destroyed earlier. Without this step the new instance could start with the
      // stencil, depth or transparency settings of the old one.
      rendering::forgetMaterialInstanceState(instance);
      // The engine is looked up through the material, so the instance is filed under the engine
      // that the material was recorded with.
      rendering::liveObjectMade(rendering::LiveKind::materialInstance, instance,
                                rendering::liveObjectEngine(rendering::LiveKind::material, material));
    }
    return instance;
  });
}

// A null name answers false without asking the material, the same rule that declares applies for
// instances.
CORVANE_EXPORT bool Material_hasParameter(TMaterial* material, const char* name) {
  return guarded<bool>(false, [&] { return name && material->hasParameter(name); });
}

// Passes Filament's enum value through as a bare number, so the caller's numbering has to match
// Filament's BlendingMode. The fallback result is 0.
CORVANE_EXPORT int32_t Material_getBlendingMode(TMaterial* material) {
  return guarded<int32_t>(0, [&] { return static_cast<int32_t>(material->getBlendingMode()); });
}

CORVANE_EXPORT int32_t Material_getFeatureLevel(TMaterial* /*material*/) {
  // This Filament has no feature levels; its materials need what feature level 1 gives.
  return 1;
}

// Flattens the material key into positional arguments.
// MaterialProvider_createMaterialInstanceRenderThread forwards them as v1 to v38 in this same
// order, so adding, removing or moving a parameter here means changing that list too. Many
// neighbours share a type, and the compiler would accept two swapped flags.
CORVANE_EXPORT TMaterialInstance* MaterialProvider_createMaterialInstance(
    TMaterialProvider* provider, bool doubleSided, bool unlit, bool hasVertexColors,
    bool hasBaseColorTexture, bool hasNormalTexture, bool hasOcclusionTexture,
    bool hasEmissiveTexture, bool useSpecularGlossiness, int32_t alphaMode, bool enableDiagnostics,
    bool hasMetallicRoughnessTexture, uint8_t /*metallicRoughnessUV*/,
    bool /*hasSpecularGlossinessTexture*/, uint8_t specularGlossinessUV, uint8_t baseColorUV,
    bool hasClearCoatTexture, uint8_t clearCoatUV, bool hasClearCoatRoughnessTexture,
    uint8_t clearCoatRoughnessUV, bool hasClearCoatNormalTexture, uint8_t clearCoatNormalUV,
    bool hasClearCoat, bool hasTransmission, bool hasTextureTransforms, uint8_t emissiveUV,
    uint8_t aoUV, uint8_t normalUV, bool hasTransmissionTexture, uint8_t transmissionUV,
    bool hasSheenColorTexture, uint8_t sheenColorUV, bool hasSheenRoughnessTexture,
    uint8_t sheenRoughnessUV, bool /*hasVolumeThicknessTexture*/, uint8_t /*volumeThicknessUV*/,
    bool hasSheen, bool /*hasIOR*/, bool /*hasVolume*/) {
  return guarded<TMaterialInstance*>(nullptr, [&] {
    // Volume and IOR have no place in this Filament's key; they are accepted and dropped.
    gltfio::MaterialKey key;
    // Clears every byte, including padding and bit fields that are not assigned below. A key that
    // is hashed or compared by its bytes would otherwise differ between two calls with equal
    // arguments.
    std::memset(&key, 0, sizeof(key));
    key.doubleSided = doubleSided;
    key.unlit = unlit;
    key.hasVertexColors = hasVertexColors;
    key.hasBaseColorTexture = hasBaseColorTexture;
    key.hasNormalTexture = hasNormalTexture;
    key.hasOcclusionTexture = hasOcclusionTexture;
    key.hasEmissiveTexture = hasEmissiveTexture;
    key.useSpecularGlossiness = useSpecularGlossiness;
    // The key holds the alpha mode in four bits, so only the low four are kept: 2 stays 2, 18
    // becomes 2 and -1 becomes 15. No check is made that the result is a named AlphaMode.
    key.alphaMode = static_cast<gltfio::AlphaMode>(alphaMode & 0xf);
    key.enableDiagnostics = enableDiagnostics;
    key.hasMetallicRoughnessTexture = hasMetallicRoughnessTexture;
    // UV indices that share a byte with a flag have seven bits in the key. The mask makes the cut
    // explicit: 1 stays 1, while 130 becomes 2. The same holds for the other masked indices below;
    // baseColorUV, emissiveUV, aoUV and normalUV are stored whole.
    key.specularGlossinessUV = specularGlossinessUV & 0x7f;
    key.baseColorUV = baseColorUV;
    key.hasClearCoatTexture = hasClearCoatTexture;
    key.clearCoatUV = clearCoatUV & 0x7f;
    key.hasClearCoatRoughnessTexture = hasClearCoatRoughnessTexture;
    key.clearCoatRoughnessUV = clearCoatRoughnessUV & 0x7f;
    key.hasClearCoatNormalTexture = hasClearCoatNormalTexture;
    key.clearCoatNormalUV = clearCoatNormalUV & 0x7f;
    key.hasClearCoat = hasClearCoat;
    key.hasTransmission = hasTransmission;
    key.hasTextureTransforms = hasTextureTransforms;
    key.emissiveUV = emissiveUV;
    key.aoUV = aoUV;
    key.normalUV = normalUV;
    key.hasTransmissionTexture = hasTransmissionTexture;
    key.transmissionUV = transmissionUV & 0x7f;
    key.hasSheenColorTexture = hasSheenColorTexture;
    key.sheenColorUV = sheenColorUV & 0x7f;
    key.hasSheenRoughnessTexture = hasSheenRoughnessTexture;
    key.sheenRoughnessUV = sheenRoughnessUV & 0x7f;
    key.hasSheen = hasSheen;
    gltfio::UvMap uvmap{};
    // Both pointers refer to locals. The provider may adjust the key to what it supports and fills
    // uvmap with its UV assignment, and both are gone once this returns, so the caller receives
    // only the instance.
    return provider->createMaterialInstance(&key, &uvmap, "material");
  });
}

CORVANE_EXPORT void MaterialInstance_setParameterFloat(TMaterialInstance* mi, const char* name,
                                                       double value) {
  // Values arrive as double and uniforms are single precision, so digits can be lost: 16777217.0
  // arrives as 16777216.
  setUniform(mi, name, static_cast<float>(value));
}
CORVANE_EXPORT void MaterialInstance_setParameterFloat2(TMaterialInstance* mi, const char* name,
                                                        double x, double y) {
  setUniform(mi, name, float2{float(x), float(y)});
}
CORVANE_EXPORT void MaterialInstance_setParameterFloat3(TMaterialInstance* mi, const char* name,
                                                        double x, double y, double z) {
  setUniform(mi, name, float3{float(x), float(y), float(z)});
}
CORVANE_EXPORT void MaterialInstance_setParameterFloat4(TMaterialInstance* mi, const char* name,
                                                        double x, double y, double z, double w) {
  setUniform(mi, name, float4{float(x), float(y), float(z), float(w)});
}

// count is the number of doubles, not of triples. With count 7 the division gives 2 triples,
// values[0] to values[5] are read and the seventh is ignored.
CORVANE_EXPORT void MaterialInstance_setParameterFloat3Array(TMaterialInstance* mi,
                                                             const char* name,
                                                             const double* values, uint32_t count) {
  guardedVoid([&] {
    if (!declares(mi, name)) return;
    // Only whole triples are read: a trailing partial triple would read past the array.
    std::vector<float3> triples(count / 3);
    // The data is repacked element by element because the input is double and float3 holds floats,
    // so the caller's array cannot be passed on directly. Triple 1 takes values[3], values[4] and
    // values[5].
    for (size_t i = 0; i < triples.size(); ++i) {
      triples[i] = float3{float(values[3 * i]), float(values[3 * i + 1]), float(values[3 * i + 2])};
    }
    mi->setParameter(name, triples.data(), triples.size());
  });
}

CORVANE_EXPORT void MaterialInstance_setParameterInt(TMaterialInstance* mi, const char* name,
                                                     int32_t value) {
  setUniform(mi, name, value);
}
CORVANE_EXPORT void MaterialInstance_setParameterBool(TMaterialInstance* mi, const char* name,
                                                      bool value) {
  setUniform(mi, name, value);
}

// Expects nine doubles in column-major order, which is how Filament's matrices are indexed:
// value[c] is a column. Element m[5] lands in value[1][2], that is column 1, row 2. A row-major
// source would arrive transposed.
CORVANE_EXPORT void MaterialInstance_setParameterMat3(TMaterialInstance* mi, const char* name,
                                                      const double* m) {
  guardedVoid([&] {
    mat3f value;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) value[c][r] = float(m[c * 3 + r]);
    setUniform(mi, name, value);
  });
}

// Expects sixteen doubles in column-major order. A translation therefore sits in m[12], m[13] and
// m[14], which become value[3][0], value[3][1] and value[3][2].
CORVANE_EXPORT void MaterialInstance_setParameterMat4(TMaterialInstance* mi, const char* name,
                                                      const double* m) {
  guardedVoid([&] {
    mat4f value;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) value[c][r] = float(m[c * 4 + r]);
    setUniform(mi, name, value);
  });
}

// Does its own name check instead of going through setUniform, because it logs a name that the
// material lacks and because setting a texture takes a sampler as well.
CORVANE_EXPORT void MaterialInstance_setParameterTexture(TMaterialInstance* mi, const char* name,
                                                         TTexture* texture,
                                                         TTextureSampler* sampler) {
  guardedVoid([&] {
    if (!declares(mi, name)) {
      // A name that is no parameter would end the process inside Filament.
      rendering::logLine("Error: %s:%d Material has no sampler parameter named %s", __FILE__,
                         __LINE__, name ? name : "(null)");
      return;
    }
    // A null sampler selects Filament's default one, which filters to the nearest texel and clamps
    // to the edge. A given sampler is read during this call.
    mi->setParameter(name, texture, sampler ? *sampler : filament::TextureSampler());
  });
}

CORVANE_EXPORT void MaterialInstance_setCullingMode(TMaterialInstance* mi, int32_t mode) {
  guardedVoid([&] {
    // Filament's CullingMode has four values, 0 to 3. Other numbers are dropped before the cast,
    // so the instance keeps its current mode.
    if (mode < 0 || mode > 3) return;
    mi->setCullingMode(static_cast<filament::MaterialInstance::CullingMode>(mode));
  });
}

CORVANE_EXPORT void MaterialInstance_setDoubleSided(TMaterialInstance* mi, bool doubleSided) {
  guardedVoid([&] {
    // Filament refuses this override on a material that is not double-sided.
    if (!mi->getMaterial()->hasParameter("_doubleSided")) {
      rendering::logLine("WARNING - material is not double-sided; double-sidedness not changed");
      return;
    }
    mi->setDoubleSided(doubleSided);
  });
}

// Only records the number, unchecked, for MaterialInstance_getTransparencyMode to return;
// rendering does not change.
CORVANE_EXPORT void MaterialInstance_setTransparencyMode(TMaterialInstance* mi, int32_t mode) {
  guardedVoid([&] {
    CORVANE_LOG_ONCE(
        "WARNING - transparency modes are fixed by the material in this Filament; the instance's "
        "mode is stored only");
    rendering::updateMaterialInstanceState(mi, [&](auto& s) { s.transparencyMode = mode; });
  });
}

CORVANE_EXPORT int32_t MaterialInstance_getTransparencyMode(TMaterialInstance* mi) {
  return rendering::materialInstanceState(mi).transparencyMode;
}

CORVANE_EXPORT void MaterialInstance_setDepthWrite(TMaterialInstance* mi, bool enabled) {
  guardedVoid([&] { mi->setDepthWrite(enabled); });
}

CORVANE_EXPORT void MaterialInstance_setDepthFunc(TMaterialInstance* mi, int32_t function) {
  guardedVoid([&] {
    // Stored before the branches, so the requested function is kept even when Filament cannot be
    // given it. For example, 3 is stored, the warning names it "greater", and the depth test stays
    // as the last call with 1 or 6 left it.
    rendering::updateMaterialInstanceState(mi, [&](auto& s) { s.depthFunction = function; });
    // This Filament can only switch its depth test on (greater or equal) or off (always).
    if (function == 1) {
      mi->setDepthCulling(true);
    } else if (function == 6) {
      mi->setDepthCulling(false);
    } else {
      rendering::logLine(
          "WARNING - depth function %d (%s) cannot be expressed by this Filament; it is stored "
          "and the depth test is left as it was",
          function, compareName(function));
    }
  });
}

// Goes through MaterialInstance_setDepthFunc so that the stored function and Filament's depth test
// change together. It replaces whatever function was stored: after 3, enabling culling stores 1
// and disabling it stores 6.
CORVANE_EXPORT void MaterialInstance_setDepthCulling(TMaterialInstance* mi, bool enabled) {
  MaterialInstance_setDepthFunc(mi, enabled ? 1 : 6);
}

namespace {
// Gives the stencil setters one common place for the warning. Each of them calls it before storing
// its value.
void logStencilOnce() {
  CORVANE_LOG_ONCE("WARNING - this Filament has no stencil state; stencil settings are stored only");
}
}  // namespace

// The write flag belongs to the whole instance rather than to a face, so it bypasses forFaces and
// sits beside the front and back records.
CORVANE_EXPORT void MaterialInstance_setStencilWrite(TMaterialInstance* mi, bool enabled) {
  logStencilOnce();
  rendering::updateMaterialInstanceState(mi, [&](auto& s) { s.stencilWrite = enabled; });
}

CORVANE_EXPORT bool MaterialInstance_isStencilWriteEnabled(TMaterialInstance* mi) {
  return rendering::materialInstanceState(mi).stencilWrite;
}

CORVANE_EXPORT void MaterialInstance_setStencilCompareFunction(TMaterialInstance* mi,
                                                               int32_t function, int32_t face) {
  logStencilOnce();
  // Valid masks are 1, 2 and 3. Anything else is logged and then treated as 3, so a call with face
  // 0 sets the compare function on both faces.
  if (face < 1 || face > 3) {
    // Shortens the path to the bare file name for the log; a path without a slash is used whole.
    const char* file = std::strrchr(__FILE__, '/');
    rendering::logLine("Error: %s:%d Invalid TStencilFace value: %d", file ? file + 1 : __FILE__,
                       __LINE__, face);
    face = 3;
  }
  forFaces(mi, face, [&](rendering::StencilFaceState& f) { f.compareFunction = function; });
}

CORVANE_EXPORT void MaterialInstance_setStencilOpStencilFail(TMaterialInstance* mi, int32_t op,
                                                             int32_t face) {
  logStencilOnce();
  // The face mask goes to forFaces as given, and op is stored without a range check. The
  // depth-fail and pass setters below work the same way, each filling its own field of the face
  // record.
  forFaces(mi, face, [&](rendering::StencilFaceState& f) { f.stencilFail = op; });
}

CORVANE_EXPORT void MaterialInstance_setStencilOpDepthFail(TMaterialInstance* mi, int32_t op,
                                                           int32_t face) {
  logStencilOnce();
  forFaces(mi, face, [&](rendering::StencilFaceState& f) { f.depthFail = op; });
}

CORVANE_EXPORT void MaterialInstance_setStencilOpDepthStencilPass(TMaterialInstance* mi, int32_t op,
                                                                  int32_t face) {
  logStencilOnce();
  forFaces(mi, face, [&](rendering::StencilFaceState& f) { f.depthStencilPass = op; });
}

CORVANE_EXPORT void MaterialInstance_setStencilReferenceValue(TMaterialInstance* mi, uint8_t value,
                                                              int32_t face) {
  logStencilOnce();
  // Front and back keep separate reference values, so a call with face 1 leaves the back value as
  // it was.
  forFaces(mi, face, [&](rendering::StencilFaceState& f) { f.referenceValue = value; });
}

CORVANE_EXPORT void MaterialInstance_setStencilReadMask(TMaterialInstance* mi, uint8_t mask) {
  logStencilOnce();
  // The mask setters take no face, so they pass 3 and give front and back the same mask.
  forFaces(mi, 3, [&](rendering::StencilFaceState& f) { f.readMask = mask; });
}

CORVANE_EXPORT void MaterialInstance_setStencilWriteMask(TMaterialInstance* mi, uint8_t mask) {
  logStencilOnce();
  forFaces(mi, 3, [&](rendering::StencilFaceState& f) { f.writeMask = mask; });
}

// ---- twins ----

#define CORVANE_MATERIAL_TWIN(Export)                                                        \
  CORVANE_EXPORT void Export##RenderThread(TEngine* engine, void (*callback)(TMaterial*)) {  \
    guardedVoid([&] {                                                                        \
      queueResultTwin<TMaterial*>(engine, callback, true, [=] { return Export(engine); });   \
    });                                                                                      \
  }

// Defines Material_createGizmoMaterialRenderThread. The outer lambda runs at once and may capture
// by reference, but the queued one can run after this function has returned and therefore copies
// engine. The callback receives what the plain export returns, including nullptr when the build
// fails.
CORVANE_MATERIAL_TWIN(Material_createGizmoMaterial)
CORVANE_MATERIAL_TWIN(Material_createTranslationAxisMaterial)
CORVANE_MATERIAL_TWIN(Material_createImageMaterial)
CORVANE_MATERIAL_TWIN(Material_createSilhouetteMaterial)
CORVANE_MATERIAL_TWIN(Material_createEdgeOutlineMaterial)
CORVANE_MATERIAL_TWIN(Material_createWireframeMaterial)
CORVANE_MATERIAL_TWIN(Material_createBoneOverlayMaterial)

CORVANE_EXPORT void Material_createInstanceRenderThread(TMaterial* material,
                                                        void (*callback)(TMaterialInstance*)) {
  guardedVoid([&] {
    // The material stands in as the object whose render thread is looked up, since no engine is
    // passed. It has to stay alive until the task has run, because only its pointer is captured.
    queueResultTwin<TMaterialInstance*>(material, callback, true,
                                        [=] { return Material_createInstance(material); });
  });
}

CORVANE_EXPORT void MaterialProvider_createMaterialInstanceRenderThread(
    TMaterialProvider* provider, bool v1, bool v2, bool v3, bool v4, bool v5, bool v6, bool v7,
    bool v8, int32_t v9, bool v10, bool v11, uint8_t v12, bool v13, uint8_t v14, uint8_t v15,
    bool v16, uint8_t v17, bool v18, uint8_t v19, bool v20, uint8_t v21, bool v22, bool v23,
    bool v24, uint8_t v25, uint8_t v26, uint8_t v27, bool v28, uint8_t v29, bool v30, uint8_t v31,
    bool v32, uint8_t v33, bool v34, uint8_t v35, bool v36, bool v37, bool v38,
    void (*callback)(TMaterialInstance*)) {
  guardedVoid([&] {
    // The short names v1 to v38 match the parameters of MaterialProvider_createMaterialInstance by
    // position alone: v9 is alphaMode and v38 is the last flag. All are copied into the task.
    queueResultTwin<TMaterialInstance*>(provider, callback, false, [=] {
      return MaterialProvider_createMaterialInstance(provider, v1, v2, v3, v4, v5, v6, v7, v8, v9,
                                                     v10, v11, v12, v13, v14, v15, v16, v17, v18,
                                                     v19, v20, v21, v22, v23, v24, v25, v26, v27,
                                                     v28, v29, v30, v31, v32, v33, v34, v35, v36,
                                                     v37, v38);
    });
  });
}

CORVANE_EXPORT void MaterialInstance_setParameterTextureRenderThread(
    TMaterialInstance* mi, const char* name, TTexture* texture, TTextureSampler* sampler,
    uint32_t requestId, IdCallback callback) {
  guardedVoid([&] {
    // Only pointers are copied, not the text of name or the sampler behind its pointer. Both are
    // read when the task runs, so the caller must keep them valid, along with the texture and the
    // instance, until the callback arrives.
    queueIdTwin(mi, requestId, callback,
                [=] { MaterialInstance_setParameterTexture(mi, name, texture, sampler); });
  });
}
