/*
 * Binds each opaque handle name of the C interface to a real C++ type and then pulls in the public
 * header, so exports can use handles without casts. Nearly all types are only forward declared,
 * which is enough for pointers and keeps the engine headers out of files that do not need them.
 * SurfaceOrientation is included in full because its nested Builder cannot be named from a forward
 * declaration. TDebugRegistry is plain void, so the compiler does not check what kind of object
 * such a pointer refers to. The closing block makes the global option structs usable as members of
 * namespace corvane.
 */
#pragma once
// The handle types of the exported interface as the library itself sees them: each
// handle of the public header names the class behind it, so every export defined here
// is checked against its declaration there.
#include <cstdint>

#include <geometry/SurfaceOrientation.h>

namespace filament {
// These names stay incomplete here. A source file that calls a method on one, or deletes one, must
// include the header that defines it.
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
class TextureSampler;
class RenderTarget;
class TransformManager;
class RenderableManager;
class LightManager;
class VertexBuffer;
class IndexBuffer;
}  // namespace filament
namespace utils {
class EntityManager;
class NameComponentManager;
}  // namespace utils
namespace gltfio {
class FilamentAsset;
class AssetLoader;
class ResourceLoader;
class MaterialProvider;
}  // namespace gltfio
namespace image {
class KtxBundle;
class LinearImage;
}  // namespace image
namespace corvane {
class RenderThread;
class RenderManager;
class AnimationManager;
class SceneAsset;
class Gizmo;
namespace rendering {
// Declared with struct while the classes above use class. Keep the keyword in step with the
// definition, since some compilers warn when the two differ.
struct ToneMapper;
struct ColorGradingBuilder;
struct VertexBufferBuilder;
struct IndexBufferBuilder;
struct RenderableBuilder;
}  // namespace rendering
}  // namespace corvane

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
using TMaterialProvider = gltfio::MaterialProvider;
using TColorGrading = filament::ColorGrading;
using TColorGradingBuilder = corvane::rendering::ColorGradingBuilder;
using TToneMapper = corvane::rendering::ToneMapper;
using TTexture = filament::Texture;
using TTextureSampler = filament::TextureSampler;
using TLinearImage = image::LinearImage;
using TKtx1Bundle = image::KtxBundle;
using TRenderTarget = filament::RenderTarget;
using TTransformManager = filament::TransformManager;
using TRenderableManager = filament::RenderableManager;
using TLightManager = filament::LightManager;
using TEntityManager = utils::EntityManager;
using TNameComponentManager = utils::NameComponentManager;
using TRenderManager = corvane::RenderManager;
using TRenderThread = corvane::RenderThread;
using TAnimationManager = corvane::AnimationManager;
using TGltfAssetLoader = gltfio::AssetLoader;
using TGltfResourceLoader = gltfio::ResourceLoader;
using TFilamentAsset = gltfio::FilamentAsset;
using TSceneAsset = corvane::SceneAsset;
using TGizmo = corvane::Gizmo;
using TVertexBuffer = filament::VertexBuffer;
using TVertexBufferBuilder = corvane::rendering::VertexBufferBuilder;
using TIndexBuffer = filament::IndexBuffer;
using TIndexBufferBuilder = corvane::rendering::IndexBufferBuilder;
using TRenderableBuilder = corvane::rendering::RenderableBuilder;
using TSurfaceOrientation = filament::geometry::SurfaceOrientation;
using TSurfaceOrientationBuilder = filament::geometry::SurfaceOrientation::Builder;
using TDebugRegistry = void;

// Must stand before the include below, because a macro is visible only to text that follows it.
// The aliases also have to come first, so that declarations in the public header can use them.
#define CORVANE_ENGINE_HANDLE_TYPES 1
#include "corvane_engine/corvane_engine.h"

namespace corvane {
using ::TAmbientOcclusionOptions;
using ::TFogOptions;
using ::TSoftShadowOptions;
using ::TViewport;
using ::TVsmShadowOptions;
}  // namespace corvane
