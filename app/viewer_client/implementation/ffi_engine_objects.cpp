/*
 * Implements the viewer's textures, materials, scenes, cameras, assets and views as thin wrappers
 * around raw engine handles. Calls that change render state mostly follow one pattern: copy the
 * handles into locals, pass a RenderThread export a completion callback, and await it. Getters,
 * transforms, material parameters and camera settings call the engine directly. Where a wrapper
 * remembers what it set, such as a view's scene or render target, it does so after the engine has
 * finished. Views also match asynchronous pick results to their requests through a small ring of
 * slots.
 */
#include "app/viewer_client/implementation/ffi_engine_objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/core/log.h"

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/implementation/ffi_animation_manager.h"
#include "app/viewer_client/implementation/ffi_color_grading.h"

namespace kestrune::viewer {

namespace {

// Bytes per pixel of an upload, or 0 for packed and compressed types the size is not checked for.
std::size_t bytesPerPixel(PixelDataFormat format, PixelDataType type) {
  std::size_t channels = 0;
  // A format outside these cases leaves `channels` at 0, which makes the size 0 for any type.
  switch (format) {
    case PixelDataFormat::R: case PixelDataFormat::R_INTEGER: channels = 1; break;
    case PixelDataFormat::RG: case PixelDataFormat::RG_INTEGER: channels = 2; break;
    case PixelDataFormat::RGB: case PixelDataFormat::RGB_INTEGER: channels = 3; break;
    case PixelDataFormat::RGBA: case PixelDataFormat::RGBA_INTEGER: channels = 4; break;
  }
  // RGBA with HALF gives 4 * 2 = 8 bytes, RGB with FLOAT 3 * 4 = 12.
  switch (type) {
    case PixelDataType::UBYTE: case PixelDataType::BYTE: return channels;
    case PixelDataType::USHORT: case PixelDataType::SHORT: case PixelDataType::HALF: return channels * 2;
    case PixelDataType::UINT: case PixelDataType::INT: case PixelDataType::FLOAT: return channels * 4;
    default: return 0;
  }
}
}  // namespace

TextureFormat FFITexture::getFormat() const { return textureFormatFromEngine(ex().Texture_getFormat(handle_)); }

// Checks the arguments, then gives the pixel buffer away to the engine. As this is a coroutine,
// its exceptions appear when the task is awaited.
QCoro::Task<void> FFITexture::setImage(int level, std::vector<uint8_t> pixels, int width, int height,
                                       PixelDataFormat format, PixelDataType type) {
  // Must come before the casts to uint32_t below, where -1 would turn into 4294967295.
  if (level < 0 || width < 1 || height < 1) {
    throw std::invalid_argument("Invalid image level " + std::to_string(level) + " or size " +
                                std::to_string(width) + "x" + std::to_string(height));
  }
  // The engine reads width x height pixels from the buffer whatever its length.
  const std::size_t needed = bytesPerPixel(format, type) * std::size_t(width) * std::size_t(height);
  // A 1920x1080 RGBA image of UBYTE needs 4 * 1920 * 1080 = 8294400 bytes; a larger buffer is
  // accepted. Where bytesPerPixel() gives 0, `needed` is 0 and any length passes. The product is
  // formed in std::size_t, so it does not overflow int.
  if (pixels.size() < needed) {
    throw std::invalid_argument("Failed to set image: " + std::to_string(pixels.size()) + " bytes for a " +
                                std::to_string(width) + "x" + std::to_string(height) + " image that needs " +
                                std::to_string(needed));
  }
  TEngine* engine = engine_;
  TTexture* texture = handle_;
  const auto l = static_cast<uint32_t>(level);
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  const auto f = static_cast<uint32_t>(engineValue(format));
  const auto t = static_cast<uint32_t>(engineValue(type));
  // The engine reads the pixels where they lie and frees them once it is done: a phone screen
  // is tens of megabytes, whose copy into fresh memory costs more than the upload.
  auto handed = std::make_shared<std::vector<uint8_t>>(std::move(pixels));
  // The shared_ptr lets a copyable, non-mutable lambda move the vector out, which a captured
  // vector would not allow. The lambda has to run just once, since a second run would find the
  // vector empty.
  QCoro::Task<bool> uploaded = withBoolCallback([=](void (*cb)(bool)) {
    auto held = std::make_unique<std::vector<uint8_t>>(std::move(*handed));
    // Pointer and size are read before the call, because held.release() in the argument list
    // empties `held` and the order in which arguments are evaluated is not fixed. From the release
    // on, the deleter passed beside it is what frees the vector.
    const uint8_t* data = held->data();
    const std::size_t size = held->size();
    ex().Texture_setImageHandedRenderThread(
        engine, texture, l, data, size, 0, 0, 0, w, h, 1, f, t,
        [](void* context) { delete static_cast<std::vector<uint8_t>*>(context); }, held.release(), cb);
  });
  if (!co_await std::move(uploaded)) throw std::runtime_error("Failed to set image");
}

QCoro::Task<void> FFITexture::generateMipmaps() {
  TEngine* engine = engine_;
  TTexture* texture = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Texture_generateMipMapsRenderThread(texture, engine, id, cb); });
  co_await std::move(done);
}

FFIMaterialInstance::FFIMaterialInstance(TEngine* engine, TMaterialInstance* handle)
    : engine_(engine), handle_(handle) {
  // Callers rely on this check: createInstance() passes on whatever the engine returned, and a
  // null ends here as an exception.
  if (!handle) throw std::runtime_error("MaterialInstance not found");
}

// The parameter setters call the engine directly and have no completion to await. Doubles are
// passed on without narrowing here.
void FFIMaterialInstance::setParameterFloat(const std::string& name, double x) {
  ex().MaterialInstance_setParameterFloat(handle_, name.c_str(), x);
}
void FFIMaterialInstance::setParameterFloat2(const std::string& name, double x, double y) {
  ex().MaterialInstance_setParameterFloat2(handle_, name.c_str(), x, y);
}
void FFIMaterialInstance::setParameterFloat3(const std::string& name, double x, double y, double z) {
  ex().MaterialInstance_setParameterFloat3(handle_, name.c_str(), x, y, z);
}
void FFIMaterialInstance::setParameterFloat4(const std::string& name, double x, double y, double z, double w) {
  ex().MaterialInstance_setParameterFloat4(handle_, name.c_str(), x, y, z, w);
}
// Only the raw handles are passed and no reference to the texture or sampler is kept, so their
// lifetime remains the caller's concern.
void FFIMaterialInstance::setParameterTexture(const std::string& name, const Texture& texture,
                                              const TextureSampler& sampler) {
  ex().MaterialInstance_setParameterTexture(handle_, name.c_str(), texture.handle(), sampler.handle());
}

// The destroy methods in this file do not clear their handle. Call them once, and do not use the
// wrapper afterwards.
QCoro::Task<void> FFIMaterialInstance::destroy() {
  TEngine* engine = engine_;
  TMaterialInstance* instance = handle_;
  QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
    ex().Engine_destroyMaterialInstanceRenderThread(engine, instance, id, cb);
  });
  co_await std::move(done);
}

QCoro::Task<std::shared_ptr<MaterialInstance>> FFIMaterial::createInstance() {
  TMaterial* material = handle_;
  QCoro::Task<TMaterialInstance*> created = withPointerCallback<TMaterialInstance>(
      [=](void (*cb)(TMaterialInstance*)) { ex().Material_createInstanceRenderThread(material, cb); });
  TMaterialInstance* instance = co_await std::move(created);
  // engine_ is read after the wait, so this material wrapper has to outlive the task, unlike in
  // destroy(), which works from locals alone.
  co_return std::make_shared<FFIMaterialInstance>(engine_, instance);
}

QCoro::Task<void> FFIMaterial::destroy() {
  TEngine* engine = engine_;
  TMaterial* material = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyMaterialRenderThread(engine, material, id, cb); });
  co_await std::move(done);
}

QCoro::Task<void> FFITexture::destroy() {
  TEngine* engine = engine_;
  TTexture* texture = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyTextureRenderThread(engine, texture, id, cb); });
  co_await std::move(done);
}

// Makes a new wrapper on each call. To tell whether two results are the same texture, compare
// their handles, not the shared pointers.
std::shared_ptr<Texture> FFIRenderTarget::getColorTexture() const {
  return std::make_shared<FFITexture>(engine_, ex().RenderTarget_getColorTexture(handle_));
}

std::shared_ptr<Texture> FFIRenderTarget::getDepthTexture() const {
  return std::make_shared<FFITexture>(engine_, ex().RenderTarget_getDepthTexture(handle_));
}

QCoro::Task<void> FFIRenderTarget::destroy() {
  TEngine* engine = engine_;
  TRenderTarget* target = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().RenderTarget_destroyRenderThread(engine, target, id, cb); });
  co_await std::move(done);
}

QCoro::Task<void> FFIScene::addEntity(EntityId entity) {
  TScene* scene = handle_;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Scene_addEntityRenderThread(scene, entity, id, cb); });
  co_await std::move(done);
}

QCoro::Task<void> FFIScene::removeEntity(EntityId entity) {
  TScene* scene = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Scene_removeEntityRenderThread(scene, entity, id, cb); });
  co_await std::move(done);
}

// Leaves the work to the asset, which makes the engine call with its own handle. The asset wants a
// shared_ptr<Scene>, so it gets a temporary wrapper of the same engine scene. The `asset`
// parameter lives in the coroutine's frame and keeps the asset alive until the call is done.
QCoro::Task<void> FFIScene::add(std::shared_ptr<Asset> asset) {
  QCoro::Task<void> done = asset->addToScene(std::make_shared<FFIScene>(handle_));
  co_await std::move(done);
}

QCoro::Task<void> FFIScene::remove(std::shared_ptr<Asset> asset) {
  QCoro::Task<void> done = asset->removeFromScene(std::make_shared<FFIScene>(handle_));
  co_await std::move(done);
}

// Null takes the light out of the scene.
QCoro::Task<void> FFIScene::setIndirectLight(std::shared_ptr<IndirectLight> light) {
  TScene* scene = handle_;
  TIndirectLight* handle = light ? light->handle() : nullptr;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Scene_setIndirectLightRenderThread(scene, handle, id, cb); });
  co_await std::move(done);
  // Stored after the engine has switched, so the previous light is still held while the scene may
  // be using it. This writes a member after a wait, so the scene wrapper must outlive the task.
  indirectLight_ = std::move(light);
}

// Null clears the skybox. The scene wrapper keeps no reference, so the parameter holds the skybox
// only until the engine call has finished.
QCoro::Task<void> FFIScene::setSkybox(std::shared_ptr<Skybox> skybox) {
  TScene* scene = handle_;
  TSkybox* handle = skybox ? skybox->handle() : nullptr;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Scene_setSkyboxRenderThread(scene, handle, id, cb); });
  co_await std::move(done);
}

// The entity is asked for once, here, so `handle` must already be a valid camera. The call uses
// the parameter and not handle_, and so does not depend on the order in which the members are
// declared.
FFICamera::FFICamera(TEngine* engine, TCamera* handle)
    : engine_(engine), handle_(handle), entity_(ex().Camera_getEntity(handle)) {}

namespace {
// A double as decimal text, integral values with ".0" (so -0.0 stays "-0.0").
std::string doubleText(double value) {
  // NaN and the infinities are handled first, so that the text below is always a plain number.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // Without a precision argument, to_chars writes the shortest text that reads back as the same
  // double. That is at most 24 characters, so 64 bytes are enough and `ec` needs no check.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // 5 comes out as "5" and becomes "5.0"; 0.25 and 1e+30 already hold a '.' or an 'e' and stay as
  // they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}
}  // namespace

// Throws for the first bad value in the order near, far, aspect, focalLength. Zero and positive
// infinity pass.
void FFICamera::validateLens(double near, double far, double aspect, double focalLength) {
  const std::pair<const char*, double> values[] = {
      {"near", near}, {"far", far}, {"aspect", aspect}, {"focalLength", focalLength}};
  // All four are checked for NaN before any sign is looked at: with near = -1 and far = NaN, the
  // message is about far. It also keeps a NaN with its sign bit set from being reported as
  // negative.
  for (const auto& [name, value] : values) {
    if (std::isnan(value)) throw std::invalid_argument(std::string(name) + " must not be NaN, but was NaN.");
  }
  for (const auto& [name, value] : values) {
    // signbit also catches -0.0, which a comparison with 0 would let through.
    if (std::signbit(value)) {
      throw std::invalid_argument(std::string(name) + " must not be negative, but was " + doubleText(value) + ".");
    }
  }
}

// Has no wait inside: the engine call is made before the function returns, and the task is already
// complete. A failed validation is thrown when the task is awaited, and the engine is then not
// called.
QCoro::Task<void> FFICamera::setLensProjection(double near, double far, double aspect, double focalLength) {
  validateLens(near, far, aspect, focalLength);
  ex().Camera_setLensProjection(handle_, near, far, aspect, focalLength);
  co_return;
}

// The engine takes floats here, so the doubles lose precision beyond about seven digits.
QCoro::Task<void> FFICamera::setExposure(double aperture, double shutterSpeed, double sensitivity) {
  ex().Camera_setExposure(handle_, float(aperture), float(shutterSpeed), float(sensitivity));
  co_return;
}

QCoro::Task<void> FFICamera::setFocusDistance(double distance) {
  ex().Camera_setFocusDistance(handle_, float(distance));
  co_return;
}

// Taking the matrix by reference is fine because the coroutine never suspends: it is converted
// before the caller gets the task back.
QCoro::Task<void> FFICamera::setModelMatrix(const Matrix4& matrix) {
  ex().Camera_setModelMatrix(handle_, matrix4ToDouble4x4(matrix));
  co_return;
}

Matrix4 FFICamera::getViewMatrix() const { return double4x4ToMatrix4(ex().Camera_getViewMatrix(handle_)); }
Matrix4 FFICamera::getProjectionMatrix() const {
  return double4x4ToMatrix4(ex().Camera_getProjectionMatrix(handle_));
}
Matrix4 FFICamera::getCullingProjectionMatrix() const {
  return double4x4ToMatrix4(ex().Camera_getCullingProjectionMatrix(handle_));
}

QCoro::Task<void> FFICamera::setProjectionMatrixWithCulling(const Matrix4& matrix, double near, double far) {
  ex().Camera_setCustomProjectionWithCulling(handle_, matrix4ToDouble4x4(matrix), near, far);
  co_return;
}

QCoro::Task<void> FFICamera::destroy() {
  TEngine* engine = engine_;
  TCamera* camera = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroyCameraRenderThread(engine, camera, id, cb); });
  co_await std::move(done);
}

// The fourth component is fixed at 1.0, so callers can set only the three colours.
void FFISkybox::setColor(double r, double g, double b) { ex().Skybox_setColor(handle_, r, g, b, 1.0); }

QCoro::Task<void> FFISkybox::destroy() {
  TEngine* engine = engine_;
  TSkybox* skybox = handle_;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().Engine_destroySkyboxRenderThread(engine, skybox, id, cb); });
  co_await std::move(done);
}

// `owner` is set for instances made by getInstances() and tells them apart from the asset they
// came from. The root entity is read from the engine once and reused by the methods below.
FFIAsset::FFIAsset(TSceneAsset* handle, Managers managers, std::shared_ptr<const Asset> owner)
    : handle_(handle),
      managers_(managers),
      animationManager_(managers.animation),
      instanceOwner_(std::move(owner)),
      names_(managers.names),
      renderables_(managers.renderables),
      entity_(ex().SceneAsset_getEntity(handle)) {}

// Without an entity the transform applies to the asset's root.
void FFIAsset::setTransform(const Matrix4& matrix, std::optional<EntityId> entity) {
  if (!managers_.transforms) throw std::logic_error("Failed to set transform: the asset has no transform manager");
  ex().TransformManager_setTransform(managers_.transforms, entity.value_or(entity_), matrix4ToDouble4x4(matrix));
}

Matrix4 FFIAsset::getLocalTransform(EntityId entity) const {
  if (!managers_.transforms) throw std::logic_error("Failed to get transform: the asset has no transform manager");
  return double4x4ToMatrix4(ex().TransformManager_getLocalTransform(managers_.transforms, entity));
}

// Works on primitive 0 only. A missing renderable manager is a caller's error and throws, while an
// entity that is not renderable, or a refusal by the engine, only logs a warning and leaves things
// as they were.
void FFIAsset::setMaterialInstanceAt(const MaterialInstance& instance, EntityId entity) {
  static const Log log("FFIAsset");
  if (!renderables_) throw std::logic_error("Failed to set material instance: the asset has no renderable manager");
  if (!ex().RenderableManager_isRenderable(renderables_, entity)) {
    log.warning("Provided entity is not renderable");
    return;
  }
  if (!ex().RenderableManager_setMaterialInstanceAt(renderables_, entity, 0, instance.handle())) {
    log.warning("Failed to set material instance for entity " + std::to_string(entity) + " at primitive index 0");
  }
}

// Unlike the setter, this throws when nothing is found. A missing manager and a missing instance
// both end in the same exception.
std::shared_ptr<MaterialInstance> FFIAsset::getMaterialInstanceAt(EntityId entity) const {
  TMaterialInstance* instance =
      renderables_ ? ex().RenderableManager_getMaterialInstanceAt(renderables_, entity, 0) : nullptr;
  if (!instance) throw std::runtime_error("Failed to get material instance for asset");
  return std::make_shared<FFIMaterialInstance>(managers_.engine, instance);
}

std::size_t FFIAsset::getInstanceCount() const { return ex().SceneAsset_getInstanceCount(handle_); }

std::optional<EntityId> FFIAsset::getChildEntity(const std::string& name) const {
  if (!names_) throw std::logic_error("Failed to look up child entity " + name + ": the asset has no name manager");
  // Searches the children but not the root, and returns the first match, so of two children with
  // one name the earlier in the list wins.
  for (EntityId child : getChildEntities()) {
    const char* found = ex().NameComponentManager_getName(names_, child);
    // A child without a name gives null, which must be skipped before the comparison with a
    // std::string.
    if (found && name == found) return child;
  }
  return std::nullopt;
}

namespace {
// The asset's root entity followed by its children.
std::vector<EntityId> withRoot(EntityId root, std::vector<EntityId> children) {
  // Root 7 with children {8, 9} gives {7, 8, 9}. The list is passed by value, so the asset's
  // cached children are not changed.
  children.insert(children.begin(), root);
  return children;
}
}  // namespace

void FFIAsset::setCastShadows(bool cast) {
  if (!renderables_) throw std::logic_error("Failed to set shadows: the asset has no renderable manager");
  // Only the entities that hold a renderable: the root and the plain nodes have no shadows.
  for (EntityId e : withRoot(entity_, getChildEntities())) {
    if (ex().RenderableManager_isRenderable(renderables_, e)) ex().RenderableManager_setCastShadows(renderables_, e, cast);
  }
}

// Walks the same entities as setCastShadows() and likewise skips those without a renderable.
void FFIAsset::setReceiveShadows(bool receive) {
  if (!renderables_) throw std::logic_error("Failed to set shadows: the asset has no renderable manager");
  for (EntityId e : withRoot(entity_, getChildEntities())) {
    if (ex().RenderableManager_isRenderable(renderables_, e)) {
      ex().RenderableManager_setReceiveShadows(renderables_, e, receive);
    }
  }
}

SceneAssetType FFIAsset::type() const {
  const int32_t value = ex().SceneAsset_getType(handle_);
  // The value is checked before the cast so that no unknown number becomes an enumerator. gizmo is
  // the upper bound: a type added after it would be refused until this line is changed.
  if (value < 0 || value > engineValue(SceneAssetType::gizmo)) {
    throw std::runtime_error("Unknown SceneAssetType: " + std::to_string(value));
  }
  return static_cast<SceneAssetType>(value);
}

// Asks the engine on the first call only and returns copies of that list afterwards, an empty one
// included. Children that appear later are therefore not seen.
std::vector<EntityId> FFIAsset::getChildEntities() const {
  if (!childEntities_) {
    const int32_t count = ex().SceneAsset_getChildEntityCount(handle_);
    // Clamped before the cast: a count of -1 would otherwise become a huge size.
    std::vector<EntityId> children(static_cast<std::size_t>(std::max(count, 0)));
    if (!children.empty()) ex().SceneAsset_getChildEntities(handle_, children.data());
    childEntities_ = std::move(children);
  }
  return *childEntities_;
}

// Wraps the engine's instances in new FFIAsset objects on each call, sharing this asset's
// managers. One missing instance fails the whole call, so the result is never partial.
std::vector<std::shared_ptr<Asset>> FFIAsset::getInstances() const {
  static const Log log("FFIAsset");
  const std::size_t count = ex().SceneAsset_getInstanceCount(handle_);
  std::vector<std::shared_ptr<Asset>> instances;
  instances.reserve(count);
  // Needs the asset to be owned by a shared_ptr; otherwise shared_from_this() throws
  // std::bad_weak_ptr. Passing `self` as owner is what lets FFIAnimationManager::target()
  // recognise an instance.
  auto self = std::static_pointer_cast<const Asset>(shared_from_this());
  for (std::size_t i = 0; i < count; ++i) {
    log.debug("Getting instance at index " + std::to_string(i));
    TSceneAsset* instance = ex().SceneAsset_getInstance(handle_, static_cast<int32_t>(i));
    if (!instance) throw std::runtime_error("Failed to get asset instance at index " + std::to_string(i));
    instances.push_back(std::make_shared<FFIAsset>(instance, managers_, self));
  }
  return instances;
}

// `scene` must not be null. Its handle is read at once, and the parameter keeps the wrapper alive
// until the engine has answered.
QCoro::Task<void> FFIAsset::addToScene(std::shared_ptr<Scene> scene) {
  TSceneAsset* asset = handle_;
  TScene* target = scene->handle();
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().SceneAsset_addToSceneRenderThread(asset, target, id, cb); });
  co_await std::move(done);
}

QCoro::Task<void> FFIAsset::removeFromScene(std::shared_ptr<Scene> scene) {
  TSceneAsset* asset = handle_;
  TScene* target = scene->handle();
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().SceneAsset_removeFromSceneRenderThread(asset, target, id, cb); });
  co_await std::move(done);
}

void FFIAsset::removeAnimationComponent() {
  static const Log log("FFIAsset");
  const SceneAssetType kind = type();
  // Any other kind returns without an engine call.
  if (kind != SceneAssetType::geometry && kind != SceneAssetType::gltf && kind != SceneAssetType::light) return;
  FFIAnimationManager animations(animationManager_);
  // The type test comes first, so removeGltfAnimationComponent() is not called for other kinds and
  // does not log its own warning. A failure is logged and the remaining steps still run.
  if (kind == SceneAssetType::gltf && !animations.removeGltfAnimationComponent(*this)) {
    log.warning("Failed to remove glTF animation component");
  }
  if (!animations.removeBoneAnimationComponent(*this)) log.warning("Failed to remove bone animation component");
  // Morph components are removed entity by entity, so the root and each child get their own call,
  // whereas the calls above take the whole asset.
  animations.removeMorphAnimationComponent(entity_);
  for (EntityId child : getChildEntities()) animations.removeMorphAnimationComponent(child);
}

QCoro::Task<std::shared_ptr<FFIView>> FFIView::create(TEngine* engine) {
  QCoro::Task<TView*> created = withPointerCallback<TView>(
      [engine](void (*cb)(TView*)) { ex().Engine_createViewRenderThread(engine, cb); });
  TView* view = co_await std::move(created);
  // Checked before the wrapper is made, because the constructor already queries the handle.
  if (!view) throw std::runtime_error("Failed to create view");
  co_return std::make_shared<FFIView>(engine, view);
}

FFIView::FFIView(TEngine* engine, TView* handle) : engine_(engine), handle_(handle) {
  // Picks up a render target the view already has, so renderTarget_ matches the engine from the
  // start.
  if (TRenderTarget* existing = ex().View_getRenderTarget(handle)) {
    renderTarget_ = std::make_shared<FFIRenderTarget>(engine, existing);
  }
  // The callback captures `this`, so the view must stay at its address as long as a result can
  // arrive. destroy() disposes the holder before anything else.
  onPickResultHolder_ = asCallback([this](uint32_t requestId, int32_t entity, float depth, float fragX, float fragY,
                                          float fragZ) { onPickResult(requestId, entity, depth, fragX, fragY, fragZ); });
}

// Asks the engine each time and returns a new wrapper, or null when the view has no camera.
std::shared_ptr<Camera> FFIView::getCamera() const {
  TCamera* camera = ex().View_getCamera(handle_);
  if (!camera) return nullptr;
  return std::make_shared<FFICamera>(engine_, camera);
}

// Stores the handler under a request id and returns at once; onPickResult() calls the handler
// later. The handler must not be empty, since it is called without a check.
void FFIView::pick(int x, int y, std::function<void(const PickResult&)> handler) {
  PickCallback callback = onPickResultHolder_->pointer();  // fails once the view is destroyed
  const uint32_t id = ++pickCounter_;
  // The mask picks a slot in a ring and works only while kPickSlots is a power of two: with 16
  // slots, id 17 would use slot 17 & 15 = 1. A new pick landing on an occupied slot replaces the
  // one waiting there. The slot is filled before the engine is called, so the result cannot come
  // too early.
  pickSlots_[id & (kPickSlots - 1)] = PendingPick{std::move(handler), x, y};
  const Viewport viewport = getViewport();
  // The engine counts rows from the bottom; the toolkit from the top.
  const int flipped = viewport.height - y;
  // In a view 600 high, y = 100 is sent as 500. A y of 700 gives -100 and is clamped to 0, as is a
  // negative x; without the clamp the casts would produce huge coordinates.
  ex().View_pickRenderThread(handle_, id, static_cast<uint32_t>(std::max(x, 0)),
                             static_cast<uint32_t>(std::max(flipped, 0)), callback);
}

void FFIView::onPickResult(uint32_t requestId, int32_t entity, float depth, float fragX, float fragY, float fragZ) {
  static const Log log("FFIView");
  auto& slot = pickSlots_[requestId & (kPickSlots - 1)];
  if (!slot) {
    log.error(
        "Warning : pick result received with no matching request ID. This indicates you're clearing the pick "
        "cache too quickly");
    return;
  }
  // The request is moved out and its slot freed before the handler runs, so the handler may start
  // another pick straight away.
  PendingPick pending = std::move(*slot);
  slot.reset();
  const Viewport viewport = getViewport();
  // Turns the engine's row back into one counted from the top: height 600 and fragY 500 give 100.
  // The last two fields are the caller's original x and y, neither flipped nor clamped.
  PickResult result{entity, depth, fragX, viewport.height - double(fragY), fragZ, pending.x, pending.y};
  pending.handler(result);
}

QCoro::Task<void> FFIView::setName(std::string name) {
  TView* view = handle_;
  // `name` lives in this frame until the render thread has read it.
  const char* text = name.c_str();
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().View_setNameRenderThread(view, text, id, cb); });
  co_await std::move(done);
}

// Null detaches the scene from the view.
QCoro::Task<void> FFIView::setScene(std::shared_ptr<Scene> scene) {
  TView* view = handle_;
  TScene* target = scene ? scene->handle() : nullptr;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().View_setSceneRenderThread(view, target, id, cb); });
  co_await std::move(done);
  // Replaced only once the engine has switched, so the old scene wrapper is held until then. The
  // view must outlive the task, because a member is written after the wait.
  sceneWrapper_ = std::move(scene);
}

// Returns the wrapper given to setScene(), so what that wrapper remembers, such as its indirect
// light, is kept. Without one, it wraps the engine's current scene and reuses that wrapper from
// then on; null means the view has no scene.
std::shared_ptr<Scene> FFIView::getScene() {
  if (!sceneWrapper_) {
    if (TScene* scene = ex().View_getScene(handle_)) sceneWrapper_ = std::make_shared<FFIScene>(scene);
  }
  return sceneWrapper_;
}

// Nothing is remembered here, as getCamera() asks the engine. Null clears the camera.
QCoro::Task<void> FFIView::setCamera(std::shared_ptr<Camera> camera) {
  TView* view = handle_;
  TCamera* target = camera ? camera->handle() : nullptr;
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().View_setCameraRenderThread(view, target, id, cb); });
  co_await std::move(done);
}

// Null removes the target. renderTarget_ follows after the engine is done, so the former target
// stays referenced while it may still be in use.
QCoro::Task<void> FFIView::setRenderTarget(std::shared_ptr<RenderTarget> target) {
  TView* view = handle_;
  TRenderTarget* handle = target ? target->handle() : nullptr;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().View_setRenderTargetRenderThread(view, handle, id, cb); });
  co_await std::move(done);
  renderTarget_ = std::move(target);
}

QCoro::Task<void> FFIView::setViewport(int width, int height) {
  // Rejected before the casts, where -1 would become 4294967295. A size of zero is allowed.
  if (width < 0 || height < 0) {
    throw std::invalid_argument("Viewport size must not be negative: " + std::to_string(width) + "x" +
                                std::to_string(height));
  }
  TView* view = handle_;
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  QCoro::Task<void> done =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().View_setViewportRenderThread(view, w, h, id, cb); });
  co_await std::move(done);
}

Viewport FFIView::getViewport() const {
  const TViewport v = ex().View_getViewport(handle_);
  return Viewport{static_cast<int>(v.width), static_cast<int>(v.height)};
}

// Defines a view setter that makes one render-thread call and awaits it. Params and Args carry
// their own parentheses so that their commas do not split the macro's arguments. Args may use the
// names `view`, `id` and `cb` from the body as well as the setter's parameters, which the lambda
// copies.
#define KESTRUNE_VIEW_SETTER(Method, Export, Params, Args)                                            \
  QCoro::Task<void> FFIView::Method Params {                                                           \
    TView* view = handle_;                                                                             \
    QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Export Args; });  \
    co_await std::move(done);                                                                          \
  }

// With `enabled` true, this one calls View_setFrustumCullingEnabledRenderThread(view, true, id,
// cb). Further down, enums go through engineValue() and option structs through toNative(), both
// converted inside the lambda.
KESTRUNE_VIEW_SETTER(setFrustumCullingEnabled, View_setFrustumCullingEnabledRenderThread, (bool enabled),
                     (view, enabled, id, cb))
KESTRUNE_VIEW_SETTER(setBloom, View_setBloomRenderThread, (bool enabled, double strength),
                     (view, enabled, strength, id, cb))
KESTRUNE_VIEW_SETTER(setBlendMode, View_setBlendModeRenderThread, (BlendMode mode),
                     (view, engineValue(mode), id, cb))
KESTRUNE_VIEW_SETTER(setShadowsEnabled, View_setShadowsEnabledRenderThread, (bool enabled), (view, enabled, id, cb))
KESTRUNE_VIEW_SETTER(setStencilBufferEnabled, View_setStencilBufferEnabledRenderThread, (bool enabled),
                     (view, enabled, id, cb))
KESTRUNE_VIEW_SETTER(setAntiAliasing, View_setAntiAliasingRenderThread, (bool msaa, bool fxaa, bool taa),
                     (view, msaa, fxaa, taa, id, cb))
KESTRUNE_VIEW_SETTER(setDithering, View_setDitheringEnabledRenderThread, (bool enabled), (view, enabled, id, cb))
KESTRUNE_VIEW_SETTER(setRenderQuality, View_setRenderQualityRenderThread, (QualityLevel quality),
                     (view, engineValue(quality), id, cb))
KESTRUNE_VIEW_SETTER(setPostProcessing, View_setPostProcessingRenderThread, (bool enabled),
                     (view, enabled, id, cb))
KESTRUNE_VIEW_SETTER(setShadowType, View_setShadowTypeRenderThread, (ShadowType type),
                     (view, engineValue(type), id, cb))
KESTRUNE_VIEW_SETTER(setSoftShadowOptions, View_setSoftShadowOptionsRenderThread, (SoftShadowOptions options),
                     (view, toNative(options), id, cb))
KESTRUNE_VIEW_SETTER(setAmbientOcclusionOptions, View_setAmbientOcclusionOptionsRenderThread,
                     (AmbientOcclusionOptions options), (view, toNative(options), id, cb))
// The export takes the mid point, then the roundness, then the feather.
KESTRUNE_VIEW_SETTER(setVignette, View_setVignetteRenderThread, (bool enabled, double a, double b, double c),
                     (view, enabled, b, c, a, id, cb))
// 0.01 is the largest aperture diameter the depth of field is computed for.
KESTRUNE_VIEW_SETTER(setDepthOfField, View_setDepthOfFieldRenderThread,
                     (bool enabled, int ringCount, double cocScale, int maxCoc, bool nativeResolution),
                     (view, enabled, cocScale, 0.01, nativeResolution, maxCoc, ringCount, id, cb))
#undef KESTRUNE_VIEW_SETTER

QCoro::Task<void> FFIView::setColorGrading(std::shared_ptr<ColorGrading> grading) {
  TView* view = handle_;
  // Null removes the grading. The view keeps no reference to a grading it was given, so the caller
  // has to hold on to it and dispose of it.
  TColorGrading* handle = grading ? grading->handle() : nullptr;
  QCoro::Task<void> done = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().View_setColorGradingRenderThread(view, handle, id, cb); });
  co_await std::move(done);
}

// The engine-side builder made here is destroyed by FFIColorGradingBuilder::build(), so a builder
// that was asked for should be carried through to that call.
QCoro::Task<std::unique_ptr<ColorGradingBuilder>> FFIView::createColorGradingBuilder() {
  QCoro::Task<TColorGradingBuilder*> created = withPointerCallback<TColorGradingBuilder>(
      [](void (*cb)(TColorGradingBuilder*)) { ex().ColorGradingBuilder_createRenderThread(cb); });
  TColorGradingBuilder* builder = co_await std::move(created);
  if (!builder) throw std::runtime_error("Failed to create ColorGradingBuilder");
  co_return std::make_unique<FFIColorGradingBuilder>(builder, engine_);
}

QCoro::Task<void> FFIView::destroy() {
  // Disposed first, so that pick() fails from here on instead of sending requests to a view that
  // is going away.
  onPickResultHolder_->dispose();
  TView* view = handle_;
  TEngine* engine = engine_;
  // The grading is detached and that call awaited before the view is destroyed, so the view no
  // longer refers to it when it goes. The grading itself is not destroyed here.
  QCoro::Task<void> ungraded = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().View_setColorGradingRenderThread(view, nullptr, id, cb); });
  co_await std::move(ungraded);
  QCoro::Task<void> destroyed =
      withVoidCallback([=](uint32_t id, IdCallback cb) { ex().Engine_destroyViewRenderThread(engine, view, id, cb); });
  co_await std::move(destroyed);
}

}  // namespace kestrune::viewer
