#pragma once
// The baked image of each 3D device layer, by layer id, with the silhouette of the model in it,
// and the bake loop that makes it. A bake request replaces the layer's pending one; one loop per
// layer renders the latest request on the rasterizer's background lanes until the baked image
// is of the latest request: large final bakes show a 1024-pixel preview first, and results that
// a newer request, a remove or a clear overtook are dropped. Listeners are told when an image
// lands. UI thread only.
#include <QCoroTask>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/render3d/camera3d.h"
#include "app/services/render3d/device3d_raster_worker.h"
#include "app/services/render3d/env_map_data.h"
#include "app/services/render3d/render_scene.h"
#include "app/services/render3d/scene3d.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune::render3d {

// What one bake renders; `signature` names everything the image depends on.
struct _BakeRequest {
  std::string signature;
  std::shared_ptr<const Scene3D> scene;
  Camera3D camera;
  int width = 16;
  int height = 16;
  bool draft = false;
  std::shared_ptr<const TexturePixels> screenTexture;
  std::optional<int> screenMaterialIndex;
  bool flatShade = false;
  std::shared_ptr<const EnvMapData> environment;
  double envIntensity = 1;
  double envRotation = 0;
};

// The lanes a bake loop renders on: Device3DRasterWorker::instance() unless a test gives its
// own.
struct Device3DBakePool {
  std::function<QCoro::Task<void>(std::string key, std::string signature, std::shared_ptr<const RenderScene> scene,
                                  std::shared_ptr<const TexturePixels> screenTexture,
                                  std::shared_ptr<const EnvMapData> environment)>
      ensureUploaded;
  std::function<QCoro::Task<Device3DRenderResult>(std::string key, std::array<double, 8> camera, int width,
                                                  int height, bool flatShade, std::optional<int> screenMaterialIndex,
                                                  double envIntensity, double envRotation, double ssaa)>
      render;
  std::function<void(const std::string& key)> drop;
  std::function<void()> shutdown;

  static Device3DBakePool of(Device3DRasterWorker& worker);
};

class Device3DImageCache {
 public:
  // The longest side above which a final bake is previewed first, and the preview's side.
  static constexpr int kPreviewAbove = 1200;
  static constexpr int kPreviewSide = 1024;
  // The longest supersampled side of a final bake.
  static constexpr double kSupersampledSide = 3072;

  static Device3DImageCache& instance();

  std::optional<toolkit::Image> get(const std::string& layerId) const;
  // Makes the request the layer's pending one and starts the layer's bake loop unless one runs
  // or the image is of that request already; the image held now (none before the first bake).
  // A pending request of the same signature and scene is kept, so a preview in flight is not
  // thrown away by repaints.
  std::optional<toolkit::Image> imageFor(const std::string& layerId, _BakeRequest request);
  // True when the layer holds no image, or one of another signature or scene than these.
  bool needsBake(const std::string& layerId, const std::string& signature, const Scene3D& scene) const;
  // The signature of the last final bake stored; none before.
  std::optional<std::string> bakedSignature(const std::string& layerId) const;
  // [bottom row, leftmost, rightmost column] of the model in the held image; none without.
  std::optional<std::array<int, 3>> silhouetteFor(const std::string& layerId) const;
  bool isBaking(const std::string& layerId) const { return running_.count(layerId) > 0; }
  // Lets go of the layer's image and request, and of its scene on the lanes.
  void remove(const std::string& layerId);
  // Lets go of everything and shuts the lanes down.
  void clear();

  // Makes the request pending without a preview pass, runs the layer's loop and waits for it to
  // end; the image when it is of this request, else none (no pixels, an error, or overtaken).
  // For export warm-up.
  QCoro::Task<std::optional<toolkit::Image>> bakeNow(std::string layerId, _BakeRequest request);

  toolkit::ChangeNotifier& listeners() { return listeners_; }

  // Tests: the lanes used from now on (none restores the shared worker pool).
  void setPoolForTesting(std::optional<Device3DBakePool> pool) { testPool_ = std::move(pool); }

 private:
  Device3DImageCache() = default;
  QCoro::Task<void> _bakeLoop(std::string layerId, std::uint64_t loop);
  Device3DBakePool pool() const;
  // Uploads the request's scene and renders it at (width, height); throws what the pool throws.
  QCoro::Task<Device3DRenderResult> renderRequest(std::string layerId, std::shared_ptr<const _BakeRequest> request,
                                                  int width, int height, double ssaa);
  void store(const std::string& layerId, const Device3DRenderResult& result, int width, int height);

  std::map<std::string, toolkit::Image> images_;
  std::map<std::string, std::string> baked_;              // signature of the last final bake
  std::map<std::string, std::uint64_t> bakedScenes_;      // serial of the scene it was baked from
  std::map<std::string, std::shared_ptr<const _BakeRequest>> pending_;
  std::map<std::string, std::uint64_t> running_;          // the loop serial of each running loop
  std::map<std::string, std::array<int, 3>> silhouettes_;
  std::map<std::string, std::string> previewed_;
  std::map<std::string, std::uint64_t> generations_;      // raised by remove and clear
  std::map<std::string, std::vector<toolkit::Completer<void>>> loopEnded_;  // bakeNow waiters
  std::uint64_t loops_ = 0;
  toolkit::ChangeNotifier listeners_;
  std::optional<Device3DBakePool> testPool_;
};

}  // namespace kestrune::render3d
