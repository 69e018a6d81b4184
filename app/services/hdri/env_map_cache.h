#pragma once
// Decoded environments of installed HDRIs for the software device renderer, by asset id:
// the first ask starts a load from the HDRI library without waiting, later paints take the
// map once it is there. Ids without a usable environment file are remembered as missing
// until invalidated; a stale file is dropped from the library so it is installed again.
// UI thread only.
#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/services/render3d/env_map_data.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {

using EnvMapPtr = std::shared_ptr<const render3d::EnvMapData>;

class EnvMapCache {
 public:
  static EnvMapCache& instance();

  // Starts a load unless the id is loaded, missing or loading.
  void ensureLoaded(const std::string& id);
  // The map, or null when the id has none; one load per id at a time.
  QCoro::Task<EnvMapPtr> loadInto(std::string id);
  // The loaded map or null, at once.
  EnvMapPtr get(const std::string& id) const;
  bool isMissing(const std::string& id) const { return missing_.count(id) > 0; }
  bool isLoading(const std::string& id) const { return inFlight_.count(id) > 0; }
  // Forgets the id (loaded or missing); the next ask loads it again.
  void invalidate(const std::string& id);
  // Forgets every loaded and missing id (not the loads in flight).
  void clear();

  // Told after each map that finished loading.
  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

  // Tests: forgets everything, loads in flight and listeners included.
  void resetForTesting();

 private:
  QCoro::Task<EnvMapPtr> load(std::string id);
  void notify();

  std::map<std::string, EnvMapPtr> loaded_;
  std::set<std::string> missing_;
  std::map<std::string, toolkit::SharedFuture<EnvMapPtr>> inFlight_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 0;
};

// A decoded sky picture of an environment.
struct LoadedSky {
  toolkit::RgbaImage image;
};

// The process-wide sky asset cache (nothing fills it in this edition).
std::map<std::string, std::shared_ptr<const LoadedSky>>& skyAssetCache();
void clearSkyAssetCache();

}  // namespace kestrune
