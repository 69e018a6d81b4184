#pragma once
// The viewer: one view with its own scene and camera on the engine application object, and
// everything it puts on that scene (models, lights, skybox, image-based light), kept track
// of so that disposal tears all of it down again.
#include <QCoroTask>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer_client/interface/direct_light.h"
#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

// Raised by the scene-resource operations once disposal has begun.
class ViewerDisposedException : public std::exception {
 public:
  const char* what() const noexcept override { return "ViewerDisposedException"; }
};

class CorvaneViewer {
 public:
  virtual ~CorvaneViewer() = default;

  // Completes once the view, scene and camera exist; fails with the error that stopped them.
  virtual QCoro::Task<void> initialized() = 0;
  virtual std::shared_ptr<View> view() const = 0;
  virtual std::shared_ptr<Scene> scene() const = 0;

  virtual QCoro::Task<void> setRendering(bool rendering) = 0;
  virtual bool isRendering() const = 0;
  // Replaces the skybox by a plain colour; `a` is not used (the sky is opaque).
  virtual QCoro::Task<void> setBackgroundColor(double r, double g, double b, double a) = 0;
  // A KTX 1 cube map; completes when the skybox is on the scene.
  virtual QCoro::Task<void> loadSkybox(std::string uri) = 0;
  // A KTX 1 cube map with spherical harmonics; completes when the light is on the scene.
  virtual QCoro::Task<void> loadIbl(std::string uri, double intensity) = 0;
  virtual void rotateIbl(const std::array<double, 9>& rotation) = 0;
  virtual QCoro::Task<void> addToScene(std::shared_ptr<Asset> asset) = 0;
  virtual QCoro::Task<void> removeFromScene(std::shared_ptr<Asset> asset) = 0;
  virtual QCoro::Task<std::shared_ptr<Asset>> loadGltfFromBuffer(std::vector<uint8_t> bytes) = 0;
  virtual QCoro::Task<void> destroyAsset(std::shared_ptr<Asset> asset) = 0;
  virtual QCoro::Task<void> destroyAssets() = 0;
  virtual QCoro::Task<EntityId> addDirectLight(DirectLight light) = 0;
  virtual QCoro::Task<void> removeLight(EntityId entity) = 0;
  virtual QCoro::Task<void> destroyLights() = 0;
  virtual std::shared_ptr<Camera> getActiveCamera() const = 0;
  virtual QCoro::Task<void> hideBoundingBox(std::shared_ptr<Asset> asset) = 0;
  // Run in registration order during disposal.
  virtual void addOnDisposeCallback(std::function<QCoro::Task<void>()> callback) = 0;
  // The first call tears the viewer down; every call waits for that one teardown.
  virtual QCoro::Task<void> dispose() = 0;
};

}  // namespace kestrune::viewer
