#pragma once
// The loaded device model of each 3D device layer, by layer id, with the very bytes object it
// was (or is being) loaded from. A newer load or a remove overtakes a load in flight, whose
// scene is then let go on arrival. Bytes that failed to load are remembered for their layer
// and not loaded again until the layer gets other bytes, is removed or the cache is cleared,
// so a broken model does not load (and repaint) at every paint. Listeners are told when a
// scene lands or a load fails. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/layers/kept_layer_record.h"
#include "app/services/render3d/scene3d.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune::render3d {

class Device3DSceneCache {
 public:
  using Loader = std::function<QCoro::Task<Scene3D>(std::vector<std::uint8_t> bytes)>;

  static Device3DSceneCache& instance();

  std::shared_ptr<const Scene3D> get(const std::string& layerId) const;
  // Starts a load of the bytes for the layer unless they are its source already and its scene
  // is there or loading, or they failed to load for it before.
  void ensureLoaded(const std::string& layerId, const AssetBytes& bytes);
  // True when the layer's scene was (or is being) loaded from that very bytes object.
  bool isFor(const std::string& layerId, const AssetBytes& bytes) const;
  bool isLoading(const std::string& layerId) const { return loading_.count(layerId) > 0; }
  // True when that very bytes object failed to load for the layer.
  bool failedFor(const std::string& layerId, const AssetBytes& bytes) const;
  // Lets go of the layer's scene and forgets its source; a load in flight is dropped on arrival.
  void remove(const std::string& layerId);
  // Lets go of every scene and forgets everything.
  void clear();

  toolkit::ChangeNotifier& listeners() { return listeners_; }

  // Tests: the loader used from now on (none restores GlbLoader::load).
  void setLoaderForTesting(Loader loader) { loader_ = std::move(loader); }

 private:
  Device3DSceneCache() = default;
  QCoro::Task<void> load(std::string layerId, AssetBytes bytes, std::uint64_t generation);

  std::map<std::string, std::shared_ptr<Scene3D>> scenes_;
  std::map<std::string, AssetBytes> sources_;
  std::set<std::string> loading_;
  std::map<std::string, std::uint64_t> generations_;
  std::map<std::string, AssetBytes> failed_;
  toolkit::ChangeNotifier listeners_;
  Loader loader_;
};

}  // namespace kestrune::render3d
