#pragma once
// Handle and record types of the flat exported API.
#include <cstdint>

namespace filament {
class Engine;
class Renderer;
class View;
class Scene;
class Camera;
class Fence;
class SwapChain;
class Skybox;
class IndirectLight;
class Material;
class MaterialInstance;
class ColorGrading;
class Texture;
class RenderTarget;
class TransformManager;
class RenderableManager;
class LightManager;
}  // namespace filament
namespace utils {
class EntityManager;
class NameComponentManager;
}  // namespace utils
namespace gltfio {
class FilamentAsset;
}

using TEngine = filament::Engine;
using TRenderer = filament::Renderer;
using TView = filament::View;
using TScene = filament::Scene;
using TCamera = filament::Camera;
using TFence = filament::Fence;
using TSwapChain = filament::SwapChain;
using TSkybox = filament::Skybox;
using TIndirectLight = filament::IndirectLight;
using TMaterial = filament::Material;
using TMaterialInstance = filament::MaterialInstance;
using TColorGrading = filament::ColorGrading;
using TTexture = filament::Texture;
using TRenderTarget = filament::RenderTarget;
using TTransformManager = filament::TransformManager;
using TRenderableManager = filament::RenderableManager;
using TLightManager = filament::LightManager;
using TEntityManager = utils::EntityManager;
using TNameComponentManager = utils::NameComponentManager;
using TFilamentAsset = gltfio::FilamentAsset;
using TDebugRegistry = void;
using EntityId = int32_t;
using TBackend = int32_t;

extern "C" {

struct double3 {
  double x, y, z;
};

struct double4x4 {
  double col[4][4];  // column-major: col[c][r]
};

// Axis-aligned box by centre and half extents, passed by value.
struct Aabb3 {
  float centerX, centerY, centerZ;
  float halfExtentX, halfExtentY, halfExtentZ;
};

// Shadow options of a light, passed by pointer.
struct TShadowOptions {
  uint32_t mapSize;
  uint8_t shadowCascades;
  float cascadeSplitPositions[3];
  float constantBias;
  float normalBias;
  float shadowFar;
  float shadowNearHint;
  float shadowFarHint;
  uint8_t stable;
  uint8_t lispsm;
  float polygonOffsetConstant;
  float polygonOffsetSlope;
  uint8_t screenSpaceContactShadows;
  uint8_t stepCount;
  float maxShadowDistance;
  uint8_t vsmElvsm;
  float vsmBlurWidth;
  float shadowBulbRadius;
  float transform[4];
};

}  // extern "C"

namespace corvane {

extern "C" {

struct TViewport {
  int32_t left;
  int32_t bottom;
  uint32_t width;
  uint32_t height;
};

struct TSoftShadowOptions {
  float penumbraScale;
  float penumbraRatioScale;
};

struct TVsmShadowOptions {
  uint8_t anisotropy;
  bool mipmapping;
  uint8_t msaaSamples;
  bool highPrecision;
  float minVarianceScale;
  float lightBleedReduction;
};

struct TAmbientOcclusionOptions {
  float radius;
  float power;
  float bias;
  float resolution;
  float intensity;
  float bilateralThreshold;
  int32_t quality;
  int32_t lowPassFilter;
  int32_t upsampling;
  bool enabled;
  bool bentNormals;
  float minHorizonAngleRad;
  float ssctLightConeRad;
  float ssctShadowDistance;
  float ssctContactDistanceMax;
  float ssctIntensity;
  float ssctLightDirection[3];
  float ssctDepthBias;
  float ssctDepthSlopeBias;
  uint8_t ssctSampleCount;
  uint8_t ssctRayCount;
  bool ssctEnabled;
};

struct TFogOptions {
  float distance;
  float cutOffDistance;
  float maximumOpacity;
  float height;
  float heightFalloff;
  float density;
  float inScatteringStart;
  float inScatteringSize;
  TTexture* skyColor;
  float color[3];
  bool fogColorFromIbl;
  bool enabled;
};

}  // extern "C"

}  // namespace corvane

using corvane::TAmbientOcclusionOptions;
using corvane::TFogOptions;
using corvane::TSoftShadowOptions;
using corvane::TViewport;
using corvane::TVsmShadowOptions;

using PickCallback = void (*)(uint32_t requestId, int32_t entity, float depth, float fragX,
                              float fragY, float fragZ);
