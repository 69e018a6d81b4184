#pragma once
// The bare peer of the showcase's live view, on Filament's C++ API straight: a headless swap
// chain of the given size, the live view's options, its key light, an environment from a KTX
// bundle and a glTF model, each frame read back into a buffer of its own and waited for. The
// benchmarks measure our live path and our start-up against it. Used on one thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/TransformManager.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gltfio/AssetLoader.h>
#include <gltfio/FilamentAsset.h>
#include <gltfio/MaterialProvider.h>
#include <gltfio/ResourceLoader.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>
#include <utils/EntityManager.h>

namespace vellicor::bench {

class BareFilamentScene {
 public:
  // Empty error() when the scene is up.
  BareFilamentScene(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& glb,
                    const std::vector<std::uint8_t>& ktx, float environmentIntensity)
      : w_(width), h_(height), pixels_(std::size_t(width) * height * 4) {
    using namespace filament;
    engine_ = Engine::create(Engine::Backend::OPENGL);
    if (!engine_) {
      error_ = "no engine";
      return;
    }
    swapChain_ = engine_->createSwapChain(w_, h_, 0);
    renderer_ = engine_->createRenderer();
    scene_ = engine_->createScene();
    view_ = engine_->createView();
    cameraEntity_ = utils::EntityManager::get().create();
    camera_ = engine_->createCamera(cameraEntity_);
    view_->setScene(scene_);
    view_->setCamera(camera_);
    view_->setViewport({0, 0, w_, h_});
    // The live view's options.
    view_->setBlendMode(View::BlendMode::OPAQUE);
    view_->setPostProcessingEnabled(true);
    view_->setAntiAliasing(View::AntiAliasing::NONE);
    view_->setSampleCount(1);
    View::TemporalAntiAliasingOptions taa;
    taa.enabled = true;
    view_->setTemporalAntiAliasingOptions(taa);
    View::BloomOptions bloom;
    bloom.enabled = true;
    bloom.strength = 0.08f;
    view_->setBloomOptions(bloom);
    View::AmbientOcclusionOptions ao;
    ao.radius = 0.3f;
    ao.power = 1.0f;
    ao.bias = 0.0005f;
    ao.resolution = 0.5f;
    ao.intensity = 1.0f;
    ao.quality = View::QualityLevel::LOW;
    ao.lowPassFilter = View::QualityLevel::MEDIUM;
    ao.upsampling = View::QualityLevel::LOW;
    ao.enabled = true;
    view_->setAmbientOcclusionOptions(ao);
    view_->setShadowingEnabled(true);
    view_->setShadowType(View::ShadowType::PCF);
    View::DepthOfFieldOptions dof;
    dof.enabled = true;
    dof.cocScale = 1.0f;
    view_->setDepthOfFieldOptions(dof);
    grading_ = ColorGrading::Builder().toneMapping(ColorGrading::ToneMapping::LINEAR).build(*engine_);
    view_->setColorGrading(grading_);

    // The key light.
    sun_ = utils::EntityManager::get().create();
    LightManager::ShadowOptions shadows;
    shadows.mapSize = 2048;
    shadows.shadowCascades = 1;
    shadows.constantBias = 0.001f;
    shadows.normalBias = 1.0f;
    shadows.shadowNearHint = 1.0f;
    shadows.shadowFarHint = 100.0f;
    shadows.polygonOffsetConstant = 0.5f;
    shadows.polygonOffsetSlope = 2.0f;
    shadows.screenSpaceContactShadows = true;
    shadows.stepCount = 16;
    shadows.maxShadowDistance = 0.05f;
    const math::float3 direction = normalize(math::float3{-0.4f, -1.0f, -0.6f});
    LightManager::Builder(LightManager::Type::SUN)
        .direction(direction)
        .intensity(60000.0f)
        .castShadows(true)
        .shadowOptions(shadows)
        .sunAngularRadius(1.9f)
        .build(*engine_, sun_);
    scene_->addEntity(sun_);

    // The environment.
    auto* bundle = new image::KtxBundle(ktx.data(), std::uint32_t(ktx.size()));  // the texture takes it
    math::float3 harmonics[9];
    const bool hasHarmonics = bundle->getSphericalHarmonics(harmonics);
    reflections_ = image::ktx::createTexture(engine_, bundle, false);
    IndirectLight::Builder ibl;
    ibl.reflections(reflections_).intensity(environmentIntensity);
    if (hasHarmonics) ibl.irradiance(3, harmonics);
    indirect_ = ibl.build(*engine_);
    scene_->setIndirectLight(indirect_);

    // The model.
    materials_ = gltfio::createUbershaderLoader(engine_);
    loader_ = gltfio::AssetLoader::create({engine_, materials_, nullptr});
    asset_ = loader_->createAssetFromBinary(glb.data(), std::uint32_t(glb.size()));
    if (!asset_) {
      error_ = "the model did not load";
      return;
    }
    gltfio::ResourceLoader resources({engine_, nullptr, true, false});
    resources.loadResources(asset_);
    asset_->releaseSourceData();
    scene_->addEntities(asset_->getEntities(), asset_->getEntityCount());
  }

  ~BareFilamentScene() {
    if (!engine_) return;
    if (asset_) {
      scene_->removeEntities(asset_->getEntities(), asset_->getEntityCount());
      loader_->destroyAsset(asset_);
    }
    if (materials_) {
      materials_->destroyMaterials();
      delete materials_;
    }
    if (loader_) gltfio::AssetLoader::destroy(&loader_);
    engine_->destroy(indirect_);
    engine_->destroy(reflections_);
    engine_->destroy(sun_);
    engine_->destroy(grading_);
    engine_->destroyCameraComponent(cameraEntity_);
    utils::EntityManager::get().destroy(cameraEntity_);
    utils::EntityManager::get().destroy(sun_);
    engine_->destroy(view_);
    engine_->destroy(scene_);
    engine_->destroy(renderer_);
    engine_->destroy(swapChain_);
    filament::Engine::destroy(&engine_);
  }

  BareFilamentScene(const BareFilamentScene&) = delete;
  BareFilamentScene& operator=(const BareFilamentScene&) = delete;

  const std::string& error() const { return error_; }
  filament::Camera& camera() { return *camera_; }
  std::uint32_t width() const { return w_; }
  std::uint32_t height() const { return h_; }
  // Poses the model (column-major 4 x 4).
  void setModelPose(const float (&m)[16]) {
    auto& transforms = engine_->getTransformManager();
    filament::math::mat4f pose;
    for (int i = 0; i < 16; ++i) pose[i / 4][i % 4] = m[i];
    transforms.setTransform(transforms.getInstance(asset_->getRoot()), pose);
  }

  // One frame rendered (and read back when asked) and waited for; false when the frame was
  // skipped.
  bool frame(bool readBack) {
    const bool drawn = renderer_->beginFrame(swapChain_);
    if (drawn) {
      renderer_->render(view_);
      if (readBack) {
        renderer_->readPixels(0, 0, w_, h_,
                              filament::backend::PixelBufferDescriptor(pixels_.data(), pixels_.size(),
                                                                       filament::backend::PixelDataFormat::RGBA,
                                                                       filament::backend::PixelDataType::UBYTE));
      }
      renderer_->endFrame();
    }
    engine_->flushAndWait();
    return drawn;
  }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  std::uint32_t w_, h_;
  std::string error_;
  std::vector<std::uint8_t> pixels_;
  filament::Engine* engine_ = nullptr;
  filament::SwapChain* swapChain_ = nullptr;
  filament::Renderer* renderer_ = nullptr;
  filament::Scene* scene_ = nullptr;
  filament::View* view_ = nullptr;
  utils::Entity cameraEntity_;
  filament::Camera* camera_ = nullptr;
  filament::ColorGrading* grading_ = nullptr;
  utils::Entity sun_;
  filament::Texture* reflections_ = nullptr;
  filament::IndirectLight* indirect_ = nullptr;
  gltfio::MaterialProvider* materials_ = nullptr;
  gltfio::AssetLoader* loader_ = nullptr;
  gltfio::FilamentAsset* asset_ = nullptr;
};

}  // namespace vellicor::bench
