/*
 * Turns bake requests into images held per layer id. Both imageFor, which returns at once with
 * what is held, and bakeNow, which waits, put a request into pending_, register a loop serial in
 * running_ and start _bakeLoop, which renders through renderRequest and stores the outcome. The
 * maps are shared by these coroutines, so a loop looks its layer up again after a render, when
 * remove, clear or a newer request may have changed them.
 */
#include "app/services/render3d/device3d_image_cache.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/throttled_log.h"

namespace kestrune::render3d {

namespace {

ThrottledLog& bakeLog() {
  static ThrottledLog log("device3d");
  return log;
}

// Scales a side so that the longest one, m, becomes cap: 2400 by 1600 with cap 1024 gives 1024 and
// 683. The floor of 16 keeps the short side of a very thin image from rounding to nothing.
int roundedSide(double side, int m, int cap) {
  return std::clamp(static_cast<int>(std::lround(side * cap / m)), 16, cap);
}

}  // namespace

Device3DBakePool Device3DBakePool::of(Device3DRasterWorker& worker) {
  Device3DBakePool pool;
  pool.ensureUploaded = [&worker](std::string key, std::string signature, std::shared_ptr<const RenderScene> scene,
                                  std::shared_ptr<const TexturePixels> texture,
                                  std::shared_ptr<const EnvMapData> environment) {
    return worker.ensureUploaded(std::move(key), std::move(signature), std::move(scene), std::move(texture),
                                 std::move(environment));
  };
  pool.render = [&worker](std::string key, std::array<double, 8> camera, int width, int height, bool flatShade,
                          std::optional<int> screenMaterialIndex, double intensity, double rotation, double ssaa) {
    return worker.render(std::move(key), camera, width, height, flatShade, screenMaterialIndex, intensity, rotation,
                         ssaa);
  };
  pool.drop = [&worker](const std::string& key) { worker.drop(key); };
  pool.shutdown = [&worker] { worker.shutdown(); };
  return pool;
}

Device3DImageCache& Device3DImageCache::instance() {
  static Device3DImageCache cache;
  return cache;
}

Device3DBakePool Device3DImageCache::pool() const {
  return testPool_ ? *testPool_ : Device3DBakePool::of(Device3DRasterWorker::instance());
}

std::optional<toolkit::Image> Device3DImageCache::get(const std::string& layerId) const {
  const auto it = images_.find(layerId);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Device3DImageCache::bakedSignature(const std::string& layerId) const {
  const auto it = baked_.find(layerId);
  if (it == baked_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::array<int, 3>> Device3DImageCache::silhouetteFor(const std::string& layerId) const {
  const auto it = silhouettes_.find(layerId);
  if (it == silhouettes_.end()) return std::nullopt;
  return it->second;
}

// The signature alone is not enough: the same signature with another scene serial still needs a
// bake. An image without a baked_ entry is a preview, so it counts as unbaked.
bool Device3DImageCache::needsBake(const std::string& layerId, const std::string& signature,
                                   const Scene3D& scene) const {
  if (!images_.count(layerId)) return true;
  const auto b = baked_.find(layerId);
  const auto s = bakedScenes_.find(layerId);
  return b == baked_.end() || b->second != signature || s == bakedScenes_.end() || s->second != scene.serial;
}

std::optional<toolkit::Image> Device3DImageCache::imageFor(const std::string& layerId, _BakeRequest request) {
  if (!request.scene) return get(layerId);
  const auto held = pending_.find(layerId);
  if (held == pending_.end() || held->second->signature != request.signature ||
      held->second->scene->serial != request.scene->serial) {
    pending_[layerId] = std::make_shared<const _BakeRequest>(std::move(request));
  }
  const _BakeRequest& latest = *pending_[layerId];
  const auto b = baked_.find(layerId);
  const auto s = bakedScenes_.find(layerId);
  const bool baked = b != baked_.end() && b->second == latest.signature && s != bakedScenes_.end() &&
                     s->second == latest.scene->serial;
  if (!baked && !running_.count(layerId)) {
    const std::uint64_t loop = ++loops_;
    // Set before the call because the coroutine runs on this stack until it first suspends, and
    // its loop condition reads this entry.
    running_[layerId] = loop;
    (void)_bakeLoop(layerId, loop);
  }
  return get(layerId);
}

QCoro::Task<std::optional<toolkit::Image>> Device3DImageCache::bakeNow(std::string layerId, _BakeRequest request) {
  if (!request.scene) co_return std::nullopt;
  // Copied out before the request is moved into pending_, to check after the wait whether the bake
  // was of this very request.
  const std::string signature = request.signature;
  const std::uint64_t scene = request.scene->serial;
  if (!needsBake(layerId, signature, *request.scene)) co_return get(layerId);
  // Marks the signature as previewed already, which makes the loop go straight to the full-size
  // render.
  previewed_[layerId] = signature;
  pending_[layerId] = std::make_shared<const _BakeRequest>(std::move(request));
  if (!running_.count(layerId)) {
    const std::uint64_t loop = ++loops_;
    running_[layerId] = loop;
    (void)_bakeLoop(layerId, loop);
  }
  // Looked up again because the loop may have ended without suspending; a completer added after
  // that would wait for a loop that is gone.
  if (running_.count(layerId)) {
    toolkit::Completer<void> ended("device bake");
    loopEnded_[layerId].push_back(ended);
    QCoro::Task<void> waiting = ended.future();
    co_await std::move(waiting);
  }
  const auto b = baked_.find(layerId);
  const auto s = bakedScenes_.find(layerId);
  if (b == baked_.end() || b->second != signature || s == bakedScenes_.end() || s->second != scene) {
    co_return std::nullopt;
  }
  co_return get(layerId);
}

QCoro::Task<Device3DRenderResult> Device3DImageCache::renderRequest(std::string layerId,
                                                                    std::shared_ptr<const _BakeRequest> request,
                                                                    int width, int height, double ssaa) {
  // This copy serves both the upload and the render, so a setPoolForTesting call during the first
  // co_await cannot split them over two pools.
  const Device3DBakePool lanes = pool();
  const auto renderScene = std::make_shared<const RenderScene>(RenderScene::fromScene(*request->scene));
  // Identity numbers of the three objects; 0 stands for an absent one (serials start above it).
  const std::string upload = std::to_string(request->scene->serial) + "|" +
                             std::to_string(request->screenTexture ? request->screenTexture->serial : 0) + "|" +
                             std::to_string(request->environment ? request->environment->serial : 0);
  QCoro::Task<void> uploading =
      lanes.ensureUploaded(layerId, upload, renderScene, request->screenTexture, request->environment);
  co_await std::move(uploading);
  const Camera3D& c = request->camera;
  const std::array<double, 8> camera{c.target[0], c.target[1], c.target[2], c.distance,
                                     c.yaw,       c.pitch,     c.roll,      c.fovDegrees};
  QCoro::Task<Device3DRenderResult> rendering =
      lanes.render(layerId, camera, width, height, request->flatShade, request->screenMaterialIndex,
                   request->envIntensity, request->envRotation, ssaa);
  co_return co_await std::move(rendering);
}

void Device3DImageCache::store(const std::string& layerId, const Device3DRenderResult& result, int width, int height) {
  images_[layerId] = toolkit::Image::fromPremultiplied(width, height, *result.rgba);
}

QCoro::Task<void> Device3DImageCache::_bakeLoop(std::string layerId, std::uint64_t loop) {
  // False once clear has emptied running_, also when a newer loop has since registered the layer
  // under another serial. remove leaves the entry, so the same loop then goes on with whatever
  // request is pending.
  auto current = [this, &layerId, loop] {
    const auto it = running_.find(layerId);
    return it != running_.end() && it->second == loop;
  };
  try {
    while (current()) {
      const auto p = pending_.find(layerId);
      if (p == pending_.end()) break;
      const std::shared_ptr<const _BakeRequest> request = p->second;
      const auto b = baked_.find(layerId);
      const auto s = bakedScenes_.find(layerId);
      if (b != baked_.end() && b->second == request->signature && s != bakedScenes_.end() &&
          s->second == request->scene->serial) {
        break;
      }
      // The lookup also creates a missing entry at 0, which clear needs, as it raises only the
      // entries present. A remove during the render makes 0 into 1, and the result is dropped.
      const std::uint64_t generation = generations_[layerId];
      const int w = request->width, h = request->height;
      const int m = std::max(w, h);
      const auto prev = previewed_.find(layerId);
      if ((prev == previewed_.end() || prev->second != request->signature) && !request->draft && m > kPreviewAbove) {
        // Recorded before the render, so that the next turn goes on to the full size whether the
        // preview was stored, dropped or came back without pixels.
        previewed_[layerId] = request->signature;
        const int pw = roundedSide(w, m, kPreviewSide), ph = roundedSide(h, m, kPreviewSide);
        QCoro::Task<Device3DRenderResult> rendering = renderRequest(layerId, request, pw, ph, 1);
        const Device3DRenderResult result = co_await std::move(rendering);
        const auto now = pending_.find(layerId);
        if (!result.rgba || generations_[layerId] != generation || now == pending_.end() || now->second != request) {
          continue;
        }
        // baked_ stays untouched here, so the next turn still sees the request as unbaked and
        // renders it in full.
        store(layerId, result, pw, ph);
        if (result.silhouette) silhouettes_[layerId] = *result.silhouette;
        listeners_.notifyListeners();
        continue;
      }
      // Supersamples up to a side of 3072: a longest side of 1000 gets 2, 2048 gets 1.5 and 4096
      // gets 1.
      const double ssaa = request->draft ? 1.0 : std::clamp(kSupersampledSide / m, 1.0, 2.0);
      QCoro::Task<Device3DRenderResult> rendering = renderRequest(layerId, request, w, h, ssaa);
      const Device3DRenderResult result = co_await std::move(rendering);
      // Going round again could render the same request without end; a later imageFor call starts
      // a new loop.
      if (!result.rgba) break;
      // A remove or clear while it rendered: the result is of a layer that went away.
      if (generations_[layerId] != generation) continue;
      // A newer pending request does not stop this: the image is stored under the signature it was
      // made from, and the next turn renders the newer one.
      store(layerId, result, w, h);
      baked_[layerId] = request->signature;
      bakedScenes_[layerId] = request->scene->serial;
      if (result.silhouette) {
        silhouettes_[layerId] = *result.silhouette;
      } else {
        silhouettes_.erase(layerId);
      }
      // Sent once all maps agree; a listener calling imageFor now finds running_ set and so starts
      // no second loop.
      listeners_.notifyListeners();
    }
  } catch (const std::exception& error) {
    bakeLog().debug(layerId, "Device3D bake failed for " + layerId + ": " + error.what());
  }
  // After a clear the entry may belong to a newer loop, which must stay registered.
  if (current()) running_.erase(layerId);
  const auto waiting = loopEnded_.find(layerId);
  if (waiting != loopEnded_.end() && !running_.count(layerId)) {
    // Taken out of the map before completing, because a resumed bakeNow caller may add waiters for
    // the same layer.
    const auto waiters = std::move(waiting->second);
    loopEnded_.erase(waiting);
    for (const auto& w : waiters) w.complete();
  }
}

// Leaves running_ and loopEnded_ alone: a render under way finds the raised generation, and its
// loop then ends or picks up a request made since.
void Device3DImageCache::remove(const std::string& layerId) {
  bakeLog().forget(layerId);
  images_.erase(layerId);
  baked_.erase(layerId);
  bakedScenes_.erase(layerId);
  pending_.erase(layerId);
  silhouettes_.erase(layerId);
  previewed_.erase(layerId);
  // Raised and not erased: a counter back at 0 could match the one a render under way has noted.
  ++generations_[layerId];
  if (const Device3DBakePool lanes = pool(); lanes.drop) lanes.drop(layerId);
}

void Device3DImageCache::clear() {
  bakeLog().clear();
  images_.clear();
  baked_.clear();
  bakedScenes_.clear();
  pending_.clear();
  silhouettes_.clear();
  previewed_.clear();
  // The loops still running end at their next turn; waiters hear of it then.
  running_.clear();
  for (auto& [id, generation] : generations_) ++generation;
  if (const Device3DBakePool lanes = pool(); lanes.shutdown) lanes.shutdown();
}

}  // namespace kestrune::render3d
