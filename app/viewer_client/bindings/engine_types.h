#pragma once
// The handle and record types of the engine library's exported C interface, as the client
// passes them. Handles are opaque: the client only ever holds their addresses.
#include <cstdint>

namespace kestrune::viewer {

// Opaque engine objects; only pointers to them cross the interface.
struct TEngine;
struct TRenderer;
struct TView;
struct TScene;
struct TCamera;
struct TSwapChain;
struct TSkybox;
struct TIndirectLight;
struct TMaterial;
struct TMaterialInstance;
struct TMaterialProvider;
struct TColorGrading;
struct TColorGradingBuilder;
struct TToneMapper;
struct TTexture;
struct TTextureSampler;
struct TRenderTarget;
struct TTransformManager;
struct TRenderableManager;
struct TLightManager;
struct TEntityManager;
struct TNameComponentManager;
struct TRenderManager;
struct TAnimationManager;
struct TGltfAssetLoader;
struct TGltfResourceLoader;
struct TFilamentAsset;
struct TSceneAsset;
struct TKtx1Bundle;
struct TRenderThread;

using EntityId = int32_t;

// Request-id completions come back as the signed reading of the id that was sent.
using IdCallback = void (*)(int32_t);

extern "C" {

// A 4x4 matrix by value: 16 doubles, column-major (element k is column k / 4, row k % 4).
struct double4x4 {
  double values[16];
};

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

static_assert(sizeof(double4x4) == 128);
static_assert(sizeof(TViewport) == 16);

}  // namespace kestrune::viewer
