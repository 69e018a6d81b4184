#pragma once
// The bare peer of the showcase's live view, on Filament's C++ API straight: a headless swap
// chain of the given size, the live view's options, its key light, an environment from a KTX
// bundle and a glTF model, each frame read back into a buffer of its own and waited for; on
// request also a backdrop model and the device's screen dressed as the live view dresses it
// (its screen material, a home-screen picture and an icon with all their mip levels) and the
// plain background colour the live view clears to (a colour skybox). The
// benchmarks measure our live path and our start-up against it. Used on one thread only.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/SwapChain.h>
#include <filament/Texture.h>
#include <filament/TextureSampler.h>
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
    for (gltfio::FilamentAsset* extra : extras_) {
      scene_->removeEntities(extra->getEntities(), extra->getEntityCount());
      loader_->destroyAsset(extra);
    }
    if (skybox_) engine_->destroy(skybox_);
    if (screenInstance_) engine_->destroy(screenInstance_);
    if (screenMaterial_) engine_->destroy(screenMaterial_);
    for (filament::Texture* texture : textures_) engine_->destroy(texture);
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

  // Another glTF model in the scene (a backdrop: it takes shadows and casts none); the model
  // the scene was made with casts and takes them. False when the model does not load.
  bool addBackdrop(const std::vector<std::uint8_t>& glb) {
    gltfio::FilamentAsset* extra = loader_ ? loader_->createAssetFromBinary(glb.data(), std::uint32_t(glb.size())) : nullptr;
    if (!extra) return false;
    gltfio::ResourceLoader resources({engine_, nullptr, true, false});
    resources.loadResources(extra);
    extra->releaseSourceData();
    castShadows(extra, false);
    castShadows(asset_, true);
    scene_->addEntities(extra->getEntities(), extra->getEntityCount());
    extras_.push_back(extra);
    return true;
  }

  // The model's node "Screen" drawn with the given screen material: a picture of
  // screenWidth x screenHeight as the screen and a square icon of iconSide (plus the 8-pixel
  // clear border the live view gives it), both uploaded with every mip level and their
  // mipmaps made by the engine, a 1 x 1 wallpaper. An icon side of 0 shows no icon (a screen
  // showing a picture: the 1 x 1 placeholder at opacity 0). False when the material or the
  // node is missing.
  bool dressScreen(const std::vector<std::uint8_t>& material, std::uint32_t screenWidth, std::uint32_t screenHeight,
                   std::uint32_t iconSide) {
    using namespace filament;
    if (!asset_) return false;
    const utils::Entity node = asset_->getFirstEntityByName("Screen");
    RenderableManager& renderables = engine_->getRenderableManager();
    if (node.isNull() || !renderables.hasComponent(node)) return false;
    screenMaterial_ = Material::Builder().package(material.data(), material.size()).build(*engine_);
    if (!screenMaterial_) return false;
    screenInstance_ = screenMaterial_->createInstance();
    sampler_ = TextureSampler(TextureSampler::MinFilter::LINEAR_MIPMAP_LINEAR, TextureSampler::MagFilter::LINEAR);
    Texture* placeholder = picture(1, 1, false);
    screenInstance_->setParameter("screen", picture(screenWidth, screenHeight, true), sampler_);
    screenInstance_->setParameter("icon", iconSide ? picture(iconSide + 16, iconSide + 16, true) : placeholder, sampler_);
    screenInstance_->setParameter("wallpaper", placeholder, sampler_);
    screenInstance_->setParameter("iconRect", math::float4{0.4f, 0.2f, 0.2f, 0.1f});
    screenInstance_->setParameter("iconScale", 1.0f);
    screenInstance_->setParameter("iconOffset", math::float2{0, 0});
    screenInstance_->setParameter("iconOpacity", iconSide ? 1.0f : 0.0f);
    screenInstance_->setParameter("iconGlow", 0.0f);
    screenInstance_->setParameter("iconPad", iconSide ? 8.0f / float(iconSide + 16) : 0.0f);
    screenInstance_->setParameter("brightness", 1.0f);
    screenInstance_->setParameter("foldOn", 0.0f);
    screenInstance_->setParameter("foldEye", math::float3{0, 0, 1});
    screenInstance_->setParameter("foldEyeFixed", 1.0f);
    screenInstance_->setParameter("wallOn", 0.0f);
    screenInstance_->setParameter("wallOrigin", math::float3{0, 0, 0});
    screenInstance_->setParameter("wallU", math::float3{1, 0, 0});
    screenInstance_->setParameter("wallV", math::float3{0, -1, 0});
    screenInstance_->setParameter("uiOrigin", math::float3{0, 0, 0});
    screenInstance_->setParameter("uiU", math::float3{1, 0, 0});
    screenInstance_->setParameter("uiV", math::float3{0, -1, 0});
    screenInstance_->setParameter("foldBlur", 0.05f);
    screenInstance_->setParameter("foldDim", 0.6f);
    const auto instance = renderables.getInstance(node);
    for (std::size_t i = 0; i < renderables.getPrimitiveCount(instance); ++i) {
      renderables.setMaterialInstanceAt(instance, i, screenInstance_);
    }
    return true;
  }

  // The background the live view shows behind a backdrop of one colour: a skybox of that
  // (linear) colour.
  void setBackgroundColor(float r, float g, float b) {
    if (!skybox_) {
      skybox_ = filament::Skybox::Builder().color({r, g, b, 1}).build(*engine_);
      scene_->setSkybox(skybox_);
    } else {
      skybox_->setColor({r, g, b, 1});
    }
  }

  // Whether the last read-back holds a picture rather than one flat colour.
  bool pixelsVary() const {
    for (std::size_t i = 4; i < pixels_.size(); i += 4) {
      if (pixels_[i] != pixels_[0] || pixels_[i + 1] != pixels_[1] || pixels_[i + 2] != pixels_[2]) return true;
    }
    return false;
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
  void castShadows(gltfio::FilamentAsset* asset, bool cast) {
    filament::RenderableManager& renderables = engine_->getRenderableManager();
    for (std::size_t i = 0; i < asset->getEntityCount(); ++i) {
      const utils::Entity entity = asset->getEntities()[i];
      if (!renderables.hasComponent(entity)) continue;
      renderables.setCastShadows(renderables.getInstance(entity), cast);
      renderables.setReceiveShadows(renderables.getInstance(entity), true);
    }
  }

  // An sRGB picture of the given size, a diagonal ramp, uploaded (with its mipmaps when asked).
  filament::Texture* picture(std::uint32_t width, std::uint32_t height, bool mipmapped) {
    using namespace filament;
    const auto levels = mipmapped ? std::uint8_t(std::floor(std::log2(double(std::max(width, height)))) + 1) : std::uint8_t(1);
    Texture* texture = Texture::Builder()
                           .width(width)
                           .height(height)
                           .levels(levels)
                           .format(Texture::InternalFormat::SRGB8_A8)
                           .usage(Texture::Usage::DEFAULT)
                           .build(*engine_);
    const std::size_t size = std::size_t(width) * height * 4;
    auto* rgba = static_cast<std::uint8_t*>(std::malloc(size));
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* p = rgba + (std::size_t(y) * width + x) * 4;
        p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1u));
        p[1] = std::uint8_t(y * 255 / std::max(height - 1, 1u));
        p[2] = std::uint8_t((x + y) & 0xFF);
        p[3] = 255;
      }
    }
    texture->setImage(*engine_, 0,
                      Texture::PixelBufferDescriptor(rgba, size, Texture::Format::RGBA, Texture::Type::UBYTE,
                                                     [](void* bytes, std::size_t, void*) { std::free(bytes); }));
    if (mipmapped) texture->generateMipmaps(*engine_);
    textures_.push_back(texture);
    return texture;
  }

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
  std::vector<gltfio::FilamentAsset*> extras_;
  filament::Material* screenMaterial_ = nullptr;
  filament::MaterialInstance* screenInstance_ = nullptr;
  filament::TextureSampler sampler_;
  filament::Skybox* skybox_ = nullptr;
  std::vector<filament::Texture*> textures_;
};

}  // namespace vellicor::bench
