/*
 * Turns an asset id into a decoded environment map, sharing one process-wide cache between
 * callers. An id moves from unknown to loading, then to loaded or missing, and the four containers
 * in EnvMapCache hold that state. loadInto answers from them first and otherwise starts load or
 * joins the one already running. load looks the id up in the HDRI library, decodes its blob and
 * tells the listeners on success; on failure it marks the id missing, and an entry with an
 * unusable blob is removed.
 */
#include "app/services/hdri/env_map_cache.h"

#include "app/core/log.h"
#include "app/services/hdri/env_map_codec.h"
#include "app/services/hdri/hdri_library.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("hdri");
  return l;
}

}  // namespace

EnvMapCache& EnvMapCache::instance() {
  static EnvMapCache cache;
  return cache;
}

void EnvMapCache::ensureLoaded(const std::string& id) {
  if (loaded_.count(id) || missing_.count(id) || inFlight_.count(id)) return;
  (void)loadInto(id);
}

QCoro::Task<EnvMapPtr> EnvMapCache::loadInto(std::string id) {
  if (auto it = loaded_.find(id); it != loaded_.end()) {
    EnvMapPtr copy = it->second;  // the coroutine library moves what it is given
    co_return copy;
  }
  if (missing_.count(id)) co_return EnvMapPtr{};
  toolkit::SharedFuture<EnvMapPtr> run;
  if (auto it = inFlight_.find(id); it != inFlight_.end()) {
    run = it->second;
  } else {
    run = toolkit::SharedFuture<EnvMapPtr>::start(load(id));
    // A load that finished without suspending has already run its DropInFlight, so storing it now
    // would leave the id marked as loading for good.
    if (!run.isReady()) inFlight_[id] = run;
  }
  auto waiting = run.get();
  co_return co_await std::move(waiting);
}

QCoro::Task<EnvMapPtr> EnvMapCache::load(std::string id) {
  // Clears the in-flight mark on whichever path leaves the coroutine, exceptions included. It runs
  // after notify, so a listener called for this id still sees isLoading return true.
  struct DropInFlight {
    EnvMapCache* cache;
    std::string id;
    ~DropInFlight() { cache->inFlight_.erase(id); }
  } drop{this, id};
  // Ids come from documents: one that could not name an installed entry has none.
  if (!isSafePolyHavenId(id)) {
    missing_.insert(id);
    co_return EnvMapPtr{};
  }
  auto finding = HdriLibrary::findAny(id);
  const std::optional<HdriLibraryEntry> entry = co_await std::move(finding);
  if (entry) {
    const auto blob = HdriLibrary::readEnvBlob(entry->env);
    if (blob) {
      std::optional<std::string> stale;
      EnvMapPtr map;
      try {
        map = std::make_shared<const render3d::EnvMapData>(hdri::decodeEnvMap(*blob));
      } catch (const hdri::HdrFormatException& e) {
        // co_await is not allowed inside a catch handler, so the message is carried out and the
        // removal happens below.
        stale = e.what();
      }
      if (!stale) {
        // Stored before notify, so a listener that calls get finds the map.
        loaded_[id] = map;
        notify();
        co_return map;
      }
      log().info("EnvMapCache: re-installing " + id + ", its blob is stale (" + *stale + ")");
      auto again = HdriLibrary::findAny(id);
      const std::optional<HdriLibraryEntry> latest = co_await std::move(again);
      if (latest) {
        auto removing = HdriLibrary::remove(latest->key());
        co_await std::move(removing);
      }
    } else {
      auto removing = HdriLibrary::remove(entry->key());
      co_await std::move(removing);
    }
  }
  // Reached with no entry, with an unreadable blob and with a stale one.
  missing_.insert(id);
  co_return EnvMapPtr{};
}

EnvMapPtr EnvMapCache::get(const std::string& id) const {
  auto it = loaded_.find(id);
  return it == loaded_.end() ? nullptr : it->second;
}

void EnvMapCache::invalidate(const std::string& id) {
  loaded_.erase(id);
  missing_.erase(id);
}

void EnvMapCache::clear() {
  loaded_.clear();
  missing_.clear();
}

std::size_t EnvMapCache::addListener(std::function<void()> listener) {
  // Ids count up from 1, so a holder can use 0 for no listener.
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void EnvMapCache::removeListener(std::size_t id) { listeners_.erase(id); }

void EnvMapCache::notify() {
  const auto listeners = listeners_;  // a listener may remove itself
  for (const auto& [id, listener] : listeners) {
    // Skips a listener that an earlier one removed during this round; one added during the round
    // waits for the next.
    if (listeners_.count(id)) listener();
  }
}

void EnvMapCache::resetForTesting() {
  loaded_.clear();
  missing_.clear();
  inFlight_.clear();
  listeners_.clear();
}

std::map<std::string, std::shared_ptr<const LoadedSky>>& skyAssetCache() {
  static std::map<std::string, std::shared_ptr<const LoadedSky>> cache;
  return cache;
}

void clearSkyAssetCache() { skyAssetCache().clear(); }

}  // namespace kestrune
