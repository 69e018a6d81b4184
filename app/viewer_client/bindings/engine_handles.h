#pragma once
// The engine's handle and record types as the viewer client names them: the declarations
// are the engine's public header; these only make them names of the client's namespace
// too (kestrune::viewer::TEngine), as its callers write them.
#include "corvane_engine/corvane_engine.h"

namespace kestrune::viewer {
using ::EntityId;
using ::IdCallback;
using ::PickCallback;
using ::TAmbientOcclusionOptions;
using ::TAnimationManager;
using ::TCamera;
using ::TColorGrading;
using ::TColorGradingBuilder;
using ::TEngine;
using ::TEntityManager;
using ::TFilamentAsset;
using ::TGltfAssetLoader;
using ::TGltfResourceLoader;
using ::TIndirectLight;
using ::TKtx1Bundle;
using ::TLightManager;
using ::TMaterial;
using ::TMaterialInstance;
using ::TMaterialProvider;
using ::TNameComponentManager;
using ::TRenderManager;
using ::TRenderTarget;
using ::TRenderThread;
using ::TRenderableManager;
using ::TRenderer;
using ::TScene;
using ::TSceneAsset;
using ::TShadowOptions;
using ::TSkybox;
using ::TSoftShadowOptions;
using ::TSwapChain;
using ::TTexture;
using ::TTextureSampler;
using ::TToneMapper;
using ::TTransformManager;
using ::TView;
using ::TViewport;
using ::double4x4;
}  // namespace kestrune::viewer
