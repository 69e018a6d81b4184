#pragma once
// The process-wide pool of one to four long-lived background lanes that render device
// scenes in software. A scene is uploaded to every lane once per signature and then
// rendered many times from a few numbers: split into bands over the lanes, or whole and
// supersampled in one lane. Every call runs on the UI thread; lanes share no mutable state
// with it.
#include <QCoroTask>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/services/render3d/camera3d.h"
#include "app/services/render3d/env_map_data.h"
#include "app/services/render3d/render_scene.h"
#include "app/services/render3d/scene3d.h"
#include "toolkit/async/shared_future.h"

namespace kestrune::render3d {

struct Device3DRenderResult {
  std::optional<std::vector<std::uint8_t>> rgba;   // width x height x 4, rows top to bottom
  std::optional<std::array<int, 3>> silhouette;    // [bottomRow, minX, maxX]
};

// The camera of a request's eight numbers: target x, y, z, distance, yaw, pitch, roll,
// fovDegrees.
Camera3D cameraFromNumbers(const std::array<double, 8>& camera);

class Device3DRasterWorker {
 public:
  // The number of logical processors sizes the pool; tests give their own.
  explicit Device3DRasterWorker(std::function<unsigned()> logicalProcessors = [] {
    return std::thread::hardware_concurrency();
  });
  ~Device3DRasterWorker();
  Device3DRasterWorker(const Device3DRasterWorker&) = delete;
  Device3DRasterWorker& operator=(const Device3DRasterWorker&) = delete;

  static Device3DRasterWorker& instance();

  // clamp(logical processors - 1, 1, 4).
  static int laneCountFor(unsigned logicalProcessors);
  // (start, end) rows of each band: at least 48 rows each, at most `laneCount` bands.
  static std::vector<std::pair<int, int>> bandRows(int height, int laneCount);

  // Starts the lanes when needed and sends the three objects to every lane unless `key`
  // already holds `signature`.
  QCoro::Task<void> ensureUploaded(std::string key, std::string signature, std::shared_ptr<const RenderScene> scene,
                                   std::shared_ptr<const TexturePixels> screenTexture,
                                   std::shared_ptr<const EnvMapData> environment);
  // `camera`: target x, y, z, distance, yaw, pitch, roll, fovDegrees. No pixels when the
  // key holds no scene, a lane failed or the pool was shut down meanwhile.
  QCoro::Task<Device3DRenderResult> render(std::string key, std::array<double, 8> camera, int width, int height,
                                           bool flatShade, std::optional<int> screenMaterialIndex,
                                           double envIntensity, double envRotation, double ssaa = 1);
  // Forgets the key; the last key gone shuts the lanes down.
  void drop(const std::string& key);
  // Stops every lane; the next call starts new ones.
  void shutdown();

  // Lanes running now (0 before a start and after shutdown).
  int laneCount() const;

  struct Lane;

 private:
  QCoro::Task<bool> ensureSpawned();
  QCoro::Task<bool> spawn();

  std::function<unsigned()> logicalProcessors_;
  std::shared_ptr<std::vector<std::shared_ptr<Lane>>> lanes_;
  toolkit::SharedFuture<bool> spawning_;
  std::uint64_t spawnSerial_ = 0;
  std::uint64_t generation_ = 0;
  std::map<std::string, std::string> uploaded_;
  // Killed lanes' threads with their "has ended" flags: ended ones are joined at the next
  // shutdown, the rest on destruction.
  std::vector<std::pair<std::thread, std::shared_ptr<const std::atomic<bool>>>> stopped_;
  void retire(Lane& lane);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune::render3d
