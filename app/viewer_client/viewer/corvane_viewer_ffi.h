/*
 * Declares a viewer whose asynchronous work runs as coroutines over one engine application, with
 * the state it needs to undo that work later. Initialisation fills the view and scene, and a
 * caller waits for it before anything else. Skybox, light and background changes pass through one
 * queue, so calls issued together take effect in call order. Disposal runs once, however often it
 * is asked for, and refuses scene-resource calls made after it.
 */
#pragma once
// The viewer over the engine library's application object.
#include <QCoroTask>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "app/core/log.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "app/viewer_client/implementation/ffi_indirect_light.h"
#include "app/viewer_client/implementation/serial_queue.h"
#include "app/viewer_client/viewer/corvane_viewer.h"
#include "app/viewer_client/viewer/one_shot.h"

namespace kestrune::viewer {

// Instances must be owned by a shared_ptr, made with make_shared as the tests do, because
// shared_from_this throws on an object that no shared_ptr owns.
class CorvaneViewerFFI final : public CorvaneViewer, public std::enable_shared_from_this<CorvaneViewerFFI> {
 public:
  // Starts initialisation at once; wait for `initialized` before using the viewer. An
  // application object that is not the engine library's fails initialisation.
  explicit CorvaneViewerFFI(std::shared_ptr<FilamentApp> app);

  // A failed initialisation is thrown here and not by the constructor, so a caller that skips this
  // wait never learns of it.
  QCoro::Task<void> initialized() override;
  std::shared_ptr<View> view() const override { return view_; }
  std::shared_ptr<Scene> scene() const override { return scene_; }

  QCoro::Task<void> setRendering(bool rendering) override;
  bool isRendering() const override { return rendering_; }
  QCoro::Task<void> setBackgroundColor(double r, double g, double b, double a) override;
  QCoro::Task<void> loadSkybox(std::string uri) override;
  QCoro::Task<void> loadIbl(std::string uri, double intensity) override;
  void rotateIbl(const std::array<double, 9>& rotation) override;
  QCoro::Task<void> addToScene(std::shared_ptr<Asset> asset) override;
  QCoro::Task<void> removeFromScene(std::shared_ptr<Asset> asset) override;
  QCoro::Task<std::shared_ptr<Asset>> loadGltfFromBuffer(std::vector<uint8_t> bytes) override;
  QCoro::Task<void> destroyAsset(std::shared_ptr<Asset> asset) override;
  QCoro::Task<void> destroyAssets() override;
  QCoro::Task<EntityId> addDirectLight(DirectLight light) override;
  QCoro::Task<void> removeLight(EntityId entity) override;
  QCoro::Task<void> destroyLights() override;
  std::shared_ptr<Camera> getActiveCamera() const override;
  QCoro::Task<void> hideBoundingBox(std::shared_ptr<Asset> asset) override;
  void addOnDisposeCallback(std::function<QCoro::Task<void>()> callback) override;
  QCoro::Task<void> dispose() override;

  bool isDisposed() const { return disposed_; }
  // The engine application object the viewer was made on.
  const std::shared_ptr<FFIFilamentApp>& app() const { return app_; }
  // A reference to the live set: copy it before awaiting removals in a loop, since erasing an
  // entry invalidates the iterator that stands on it.
  const std::set<EntityId>& lights() const { return lights_; }
  std::size_t assetCount() const { return assets_.size(); }
  std::shared_ptr<Texture> skyboxTexture() const { return skyboxTexture_; }
  std::shared_ptr<Skybox> skybox() const { return skybox_; }

 private:
  QCoro::Task<void> initialize(std::shared_ptr<FilamentApp> app);
  void throwIfDisposed() const;
  // The operation is a function and not a started task, so its work can begin when its turn comes.
  QCoro::Task<void> serializeSceneResourceOperation(std::function<QCoro::Task<void>()> operation);
  QCoro::Task<void> removeSkybox();
  QCoro::Task<void> loadSkyboxNow(std::string uri);
  QCoro::Task<void> removeIbl();
  QCoro::Task<void> loadIblNow(std::string uri, double intensity);
  QCoro::Task<void> backgroundColorNow(double r, double g, double b);
  QCoro::Task<void> runDispose();

  std::shared_ptr<FFIFilamentApp> app_;
  std::shared_ptr<View> view_;
  std::shared_ptr<Scene> scene_;
  Log log_{"CorvaneViewerFFI"};
  std::shared_ptr<OneShot> initialized_ = std::make_shared<OneShot>();
  bool rendering_ = false;
  bool disposed_ = false;
  std::shared_ptr<OneShot> disposeDone_;
  SerialQueue sceneResources_;
  std::shared_ptr<OneShot> skyboxUpload_;
  std::shared_ptr<Texture> skyboxTexture_;
  std::shared_ptr<Skybox> skybox_;
  std::shared_ptr<OneShot> iblUpload_;
  // A reflection texture whose light could not be built; nothing else owns it.
  std::shared_ptr<Texture> orphanIblTexture_;
  std::set<EntityId> lights_;
  std::vector<std::shared_ptr<Asset>> assets_;  // in load order
  std::vector<std::shared_ptr<Camera>> cameras_;
  // The key is a bare address that keeps nothing alive, so an entry must not outlast its object: a
  // later object at the same address would match it.
  std::unordered_map<const void*, QCoro::Task<std::shared_ptr<Asset>>> boundingBoxes_;
  std::vector<std::function<QCoro::Task<void>()>> onDisposeCallbacks_;
};

}  // namespace kestrune::viewer
