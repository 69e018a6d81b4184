/*
 * Gives the tests prototypes for the engine's C interface, together with alias names for the
 * handle types that pass through it. The usual path runs from builders to vertex and index
 * buffers, then with material instances into a renderable or a scene asset, which is added to a
 * scene. Handles are raw pointers, so nothing is released until the matching destroy export is
 * called. C linkage keeps parameter types out of the symbol name, so a prototype that disagrees
 * with its definition can still link and then go wrong at run time.
 */
#pragma once
// Declarations of the light, material, texture, geometry, scene-asset, colour-grading
// and KTX exports the tests call.
#include <cstddef>
#include <cstdint>

#include "engine_test_support.h"
#include "c_api/api_types.h"
#include "rendering/geometry_builders.h"
#include "scene/scene_asset.h"

namespace filament {
// A forward declaration is enough because samplers pass through here as pointers; code that needs
// the members must include the Filament header.
class TextureSampler;
}
namespace image {
class LinearImage;
class KtxBundle;
}

extern "C" {
using TVertexBufferBuilder = corvane::rendering::VertexBufferBuilder;
using TIndexBufferBuilder = corvane::rendering::IndexBufferBuilder;
using TRenderableBuilder = corvane::rendering::RenderableBuilder;
using TVertexBuffer = filament::VertexBuffer;
using TIndexBuffer = filament::IndexBuffer;
using TTextureSampler = filament::TextureSampler;
using TLinearImage = image::LinearImage;
using TKtx1Bundle = image::KtxBundle;
using TSurfaceOrientationBuilder = void;
using TSurfaceOrientation = void;
using TToneMapper = void;
using TColorGradingBuilder = void;

// Filament expects the instances of a material to be destroyed before the material itself, so call
// this after Engine_destroyMaterialInstance has run for them.
void Engine_destroyMaterial(TEngine*, TMaterial*);
void Engine_destroyMaterialInstance(TEngine*, TMaterialInstance*);

// lights
EntityId LightManager_createLight(TEngine*, TLightManager*, int32_t);
void LightManager_destroyLight(TLightManager*, EntityId);
bool LightManager_hasComponent(TLightManager*, EntityId);
int32_t LightManager_getType(TLightManager*, EntityId);
bool LightManager_isDirectional(TLightManager*, EntityId);
bool LightManager_isPointLight(TLightManager*, EntityId);
bool LightManager_isSpotLight(TLightManager*, EntityId);
void LightManager_setColor(TLightManager*, EntityId, double, double, double);
void LightManager_setColorTemperature(TLightManager*, EntityId, double);
// Takes neither a manager nor an entity, so it can be called without any light existing.
double3 LightManager_colorTemperatureToRgb(double);
double3 LightManager_getColor(TLightManager*, EntityId);
void LightManager_setIntensity(TLightManager*, EntityId, double);
void LightManager_setIntensityWatts(TLightManager*, EntityId, double, double);
void LightManager_setIntensityCandela(TLightManager*, EntityId, double);
// Returns float although the setters take double, so a value read back may differ from the one set
// by rounding; compare with a tolerance.
float LightManager_getIntensity(TLightManager*, EntityId);
void LightManager_setPosition(TLightManager*, EntityId, double, double, double);
double3 LightManager_getPosition(TLightManager*, EntityId);
void LightManager_setDirection(TLightManager*, EntityId, double, double, double);
double3 LightManager_getDirection(TLightManager*, EntityId);
void LightManager_setFalloff(TLightManager*, EntityId, double);
float LightManager_getFalloff(TLightManager*, EntityId);
void LightManager_setSpotLightCone(TLightManager*, EntityId, double, double);
float LightManager_getSpotLightInnerCone(TLightManager*, EntityId);
float LightManager_getSpotLightOuterCone(TLightManager*, EntityId);
// The sun setters take float where the other numeric setters take double. The two are passed
// differently, so the type here has to match the definition exactly.
void LightManager_setSunAngularRadius(TLightManager*, EntityId, float);
float LightManager_getSunAngularRadius(TLightManager*, EntityId);
void LightManager_setSunHaloSize(TLightManager*, EntityId, float);
float LightManager_getSunHaloSize(TLightManager*, EntityId);
void LightManager_setSunHaloFalloff(TLightManager*, EntityId, float);
float LightManager_getSunHaloFalloff(TLightManager*, EntityId);
void LightManager_setShadowCaster(TLightManager*, EntityId, bool);
bool LightManager_isShadowCaster(TLightManager*, EntityId);
// The options travel by value as one struct. To change a single field, read the current options,
// edit that copy and set it back.
void LightManager_setShadowOptions(TLightManager*, EntityId, TShadowOptions);
TShadowOptions LightManager_getShadowOptions(TLightManager*, EntityId);
void LightManager_setLightChannel(TLightManager*, EntityId, uint32_t, bool);
bool LightManager_getLightChannel(TLightManager*, EntityId, uint32_t);
// Results are written through the pointer and no capacity is passed, so the caller must size the
// array. Filament's own helper writes one split fewer than the cascade count, for example 3 values
// for 4 cascades.
void LightManager_computeUniformSplits(float*, uint8_t);
void LightManager_computeLogSplits(float*, uint8_t, float, float);
void LightManager_computePracticalSplits(float*, uint8_t, float, float, float);

// materials
TMaterial* Material_createGizmoMaterial(TEngine*);
TMaterial* Material_createTranslationAxisMaterial(TEngine*);
TMaterial* Material_createGridMaterial(TEngine*);
TMaterial* Material_createImageMaterial(TEngine*);
TMaterial* Material_createSilhouetteMaterial(TEngine*);
TMaterial* Material_createEdgeOutlineMaterial(TEngine*);
TMaterial* Material_createWireframeMaterial(TEngine*);
TMaterial* Material_createBoneOverlayMaterial(TEngine*);
// The callback is a plain function pointer without a user-data argument, so a lambda passed here
// cannot capture; state has to reach it through something static.
void Material_createGizmoMaterialRenderThread(TEngine*, void (*)(TMaterial*));
TMaterialInstance* Material_createInstance(TMaterial*);
bool Material_hasParameter(TMaterial*, const char*);
int32_t Material_getBlendingMode(TMaterial*);
int32_t Material_getFeatureLevel(TMaterial*);
void MaterialInstance_setParameterFloat(TMaterialInstance*, const char*, double);
void MaterialInstance_setParameterFloat2(TMaterialInstance*, const char*, double, double);
void MaterialInstance_setParameterFloat3(TMaterialInstance*, const char*, double, double, double);
void MaterialInstance_setParameterFloat4(TMaterialInstance*, const char*, double, double, double,
                                         double);
void MaterialInstance_setParameterFloat3Array(TMaterialInstance*, const char*, const double*,
                                              uint32_t);
void MaterialInstance_setParameterInt(TMaterialInstance*, const char*, int32_t);
void MaterialInstance_setParameterBool(TMaterialInstance*, const char*, bool);
// No length is passed with the pointer, so the caller must supply all 16 doubles of the 4x4
// matrix.
void MaterialInstance_setParameterMat4(TMaterialInstance*, const char*, const double*);
void MaterialInstance_setParameterTexture(TMaterialInstance*, const char*, TTexture*,
                                          TTextureSampler*);
void MaterialInstance_setCullingMode(TMaterialInstance*, int32_t);
void MaterialInstance_setDoubleSided(TMaterialInstance*, bool);
void MaterialInstance_setTransparencyMode(TMaterialInstance*, int32_t);
int32_t MaterialInstance_getTransparencyMode(TMaterialInstance*);
void MaterialInstance_setDepthWrite(TMaterialInstance*, bool);
void MaterialInstance_setDepthCulling(TMaterialInstance*, bool);
void MaterialInstance_setDepthFunc(TMaterialInstance*, int32_t);
void MaterialInstance_setStencilWrite(TMaterialInstance*, bool);
bool MaterialInstance_isStencilWriteEnabled(TMaterialInstance*);
// The last argument is the stencil face, as in Filament's own setters. No default is declared
// here, so each call has to name it.
void MaterialInstance_setStencilCompareFunction(TMaterialInstance*, int32_t, int32_t);
void MaterialInstance_setStencilReferenceValue(TMaterialInstance*, uint8_t, int32_t);
void MaterialInstance_setStencilOpStencilFail(TMaterialInstance*, int32_t, int32_t);

// textures, samplers, images
TTexture* Texture_build(TEngine*, uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, int64_t, int32_t,
                        int32_t);
uint32_t Texture_getWidth(TTexture*);
uint32_t Texture_getHeight(TTexture*);
uint32_t Texture_getDepth(TTexture*);
uint32_t Texture_getLevels(TTexture*);
uint32_t Texture_getFormat(TTexture*);
bool Texture_loadImage(TEngine*, TTexture*, TLinearImage*, int32_t, int32_t, int32_t);
// The eight trailing uint32_t arguments are told apart by position alone, so swapped values
// compile without a warning. The size_t after the data pointer is its length.
bool Texture_setImage(TEngine*, TTexture*, uint32_t, const uint8_t*, size_t, uint32_t, uint32_t,
                      uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
void Texture_generateMipMaps(TTexture*, TEngine*);
TTextureSampler* TextureSampler_create();
TTextureSampler* TextureSampler_createWithFiltering(int32_t, int32_t, int32_t, int32_t, int32_t);
TTextureSampler* TextureSampler_createWithComparison(int32_t, int32_t);
void TextureSampler_destroy(TTextureSampler*);
void TextureSampler_setMinFilter(TTextureSampler*, int32_t);
void TextureSampler_setAnisotropy(TTextureSampler*, double);
void TextureSampler_setCompareMode(TTextureSampler*, int32_t, int32_t);
TLinearImage* Image_createEmpty(uint32_t, uint32_t, uint32_t);
TLinearImage* Image_decode(const uint8_t*, size_t, const char*, bool);
void Image_destroy(TLinearImage*);
// Returns floats despite its name, so index by channel value and not by byte. A 4x2 image with 3
// channels holds 24 floats, which is 96 bytes.
float* Image_getBytes(TLinearImage*);
uint32_t Image_getChannels(TLinearImage*);
uint32_t Image_getWidth(TLinearImage*);
uint32_t Image_getHeight(TLinearImage*);

// geometry builders
TVertexBufferBuilder* VertexBufferBuilder_create();
// Setters hand back the builder they were given, so calls can be chained or the result ignored. A
// rejected VertexBufferBuilder_attribute call still returns the builder.
TVertexBufferBuilder* VertexBufferBuilder_vertexCount(TVertexBufferBuilder*, uint32_t);
TVertexBufferBuilder* VertexBufferBuilder_bufferCount(TVertexBufferBuilder*, uint8_t);
// The arguments are attribute, buffer index, element type, byte offset and byte stride. The stride
// is a uint8_t, so it cannot exceed 255; tightly packed float3 positions use 12.
TVertexBufferBuilder* VertexBufferBuilder_attribute(TVertexBufferBuilder*, int32_t, uint8_t, int32_t,
                                                    uint32_t, uint8_t);
TVertexBufferBuilder* VertexBufferBuilder_normalized(TVertexBufferBuilder*, int32_t, bool);
// Building does not consume the builder, which the caller still has to destroy. The tests call
// this on the render thread.
TVertexBuffer* VertexBufferBuilder_build(TVertexBufferBuilder*, TEngine*);
void VertexBufferBuilder_destroy(TVertexBufferBuilder*);
// The size_t is a byte count, not a vertex count: four float3 positions are 48 bytes.
void VertexBuffer_setBufferAt(TEngine*, TVertexBuffer*, uint8_t, const void*, size_t, uint32_t);
void VertexBuffer_setBufferAtRenderThread(TEngine*, TVertexBuffer*, uint8_t, const void*, size_t,
                                          uint32_t, uint32_t, IdCb);
uint32_t VertexBuffer_getVertexCount(TVertexBuffer*);
void VertexBuffer_destroy(TEngine*, TVertexBuffer*);
TIndexBufferBuilder* IndexBufferBuilder_create();
// Counts indices, while the upload below takes bytes. Six 16-bit indices mean 6 here and 12 there.
TIndexBufferBuilder* IndexBufferBuilder_indexCount(TIndexBufferBuilder*, uint32_t);
// 0 selects 16-bit indices and 1 selects wide ones. Other values such as 2 print an error and
// leave the builder unchanged.
TIndexBufferBuilder* IndexBufferBuilder_bufferType(TIndexBufferBuilder*, int32_t);
TIndexBuffer* IndexBufferBuilder_build(TIndexBufferBuilder*, TEngine*);
void IndexBufferBuilder_destroy(TIndexBufferBuilder*);
void IndexBuffer_setBuffer(TEngine*, TIndexBuffer*, const void*, size_t, uint32_t);
// Can be called from outside the render thread. The source is copied during the call, so the
// caller may reuse it at once; the last two arguments are an id and the callback that receives
// this id on completion.
void IndexBuffer_setBufferRenderThread(TEngine*, TIndexBuffer*, const void*, size_t, uint32_t,
                                       uint32_t, IdCb);
uint32_t IndexBuffer_getIndexCount(TIndexBuffer*);
void IndexBuffer_destroy(TEngine*, TIndexBuffer*);
// The primitive count is fixed here. Later calls that name an index at or past it are ignored.
TRenderableBuilder* RenderableBuilder_create(size_t);
// After the primitive index and type come the two buffers, then the first index to use and the
// number of indices.
TRenderableBuilder* RenderableBuilder_geometry(TRenderableBuilder*, size_t, int32_t, TVertexBuffer*,
                                               TIndexBuffer*, size_t, size_t);
TRenderableBuilder* RenderableBuilder_material(TRenderableBuilder*, size_t, TMaterialInstance*);
TRenderableBuilder* RenderableBuilder_boundingBox(TRenderableBuilder*, const Aabb3&);
// Values above 7 are clamped to 7.
TRenderableBuilder* RenderableBuilder_channel(TRenderableBuilder*, uint8_t);
// The first mask selects the bits to change and the second gives their new values; unselected bits
// stay. Selecting 0x0F with values 0x05 turns 0xF0 into 0xF5.
TRenderableBuilder* RenderableBuilder_layerMask(TRenderableBuilder*, uint8_t, uint8_t);
// Each channel is one bit of an 8-bit mask, so channel 3 sets 0x8 and channel 8 is ignored.
TRenderableBuilder* RenderableBuilder_lightChannel(TRenderableBuilder*, uint32_t, bool);
// Clamped to the range 1 to 32767, so 0 becomes 1.
TRenderableBuilder* RenderableBuilder_instances(TRenderableBuilder*, size_t);
TRenderableBuilder* RenderableBuilder_blendOrder(TRenderableBuilder*, size_t, uint16_t);
TRenderableBuilder* RenderableBuilder_globalBlendOrderEnabled(TRenderableBuilder*, size_t, bool);
TRenderableBuilder* RenderableBuilder_priority(TRenderableBuilder*, uint8_t);
// Returns 0 on success. It also records the triangles for picking under the entity, so the builder
// can be destroyed straight afterwards.
int32_t RenderableBuilder_build(TRenderableBuilder*, TEngine*, EntityId);
void RenderableBuilder_destroy(TRenderableBuilder*);
// Builder and finished orientation are both void aliases, so the compiler cannot notice one being
// passed where the other is expected.
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_create();
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_vertexCount(TSurfaceOrientationBuilder*, size_t);
// The size_t is the stride in bytes between normals; 0 means they are tightly packed.
TSurfaceOrientationBuilder* SurfaceOrientationBuilder_normals(TSurfaceOrientationBuilder*,
                                                              const float*, size_t);
TSurfaceOrientation* SurfaceOrientationBuilder_build(TSurfaceOrientationBuilder*);
void SurfaceOrientationBuilder_destroy(TSurfaceOrientationBuilder*);
size_t SurfaceOrientation_getVertexCount(TSurfaceOrientation*);
// Takes the output, the number of quaternions wanted and the stride in bytes. No more than the
// vertex count is written, however many are asked for.
void SurfaceOrientation_getQuats_float4(TSurfaceOrientation*, void*, size_t, size_t);
void SurfaceOrientation_getQuats_short4(TSurfaceOrientation*, void*, size_t, size_t);
void SurfaceOrientation_destroy(TSurfaceOrientation*);

// scene assets
TSceneAsset* SceneAsset_createFromBuffers(TEngine*, TVertexBuffer*, TIndexBuffer*,
                                          TMaterialInstance**, int32_t, int32_t, Aabb3);
// With a null list the new instance takes over the material instances of the original. Passing an
// asset that is itself an instance prints a message and returns null.
TSceneAsset* SceneAsset_createInstance(TSceneAsset*, TMaterialInstance**, int32_t);
// What goes depends on the asset. An instance removes itself from its owner and leaves the shared
// buffers; the owner takes its remaining instances and its buffers with it.
void SceneAsset_destroy(TSceneAsset*);
void SceneAsset_addToScene(TSceneAsset*, TScene*);
void SceneAsset_removeFromScene(TSceneAsset*, TScene*);
int32_t SceneAsset_getType(TSceneAsset*);
EntityId SceneAsset_getEntity(TSceneAsset*);
int32_t SceneAsset_getChildEntityCount(TSceneAsset*);
// The array has no length argument, so size it from SceneAsset_getChildEntityCount. A geometry
// asset has no children and leaves the array untouched.
void SceneAsset_getChildEntities(TSceneAsset*, EntityId*);
size_t SceneAsset_getInstanceCount(TSceneAsset*);
// Returns null for a negative index or one past the end. Indices are not stable, because
// destroying an instance moves the later ones down.
TSceneAsset* SceneAsset_getInstance(TSceneAsset*, int32_t);
Aabb3 SceneAsset_getBoundingBox(TSceneAsset*);
int32_t SceneAsset_getBoneCount(TSceneAsset*, int32_t);
void SceneAsset_getBones(TSceneAsset*, int32_t, EntityId*);
TVertexBuffer* SceneAsset_getVertexBuffer(TSceneAsset*, int32_t);
TIndexBuffer* SceneAsset_getIndexBuffer(TSceneAsset*, int32_t);
}
