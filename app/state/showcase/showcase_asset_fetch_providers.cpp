/*
 * Wires the showcase's stores into providers that hand out fetch functions and list notifiers. The
 * fetches are coroutines in free functions holding their store by shared pointer, so a request
 * under way keeps its store even after the provider lets go of it. A sky passes through two steps,
 * first to a local file and then into memory. The two list notifiers publish from detached
 * coroutines that carry an alive flag and a generation number, so a result is dropped when the
 * notifier is gone or a later reload has begun.
 */
#include "app/state/showcase/showcase_asset_fetch_providers.h"

#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/online/stock/stock_provider_registry.h"
#include "app/services/image/appicon_backdrop_store.h"
#include "app/services/showcase/showcase_asset_providers.h"
#include "app/state/polyhaven/poly_haven_providers.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/atomic_file.h"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

const Log& log() {
  static const Log l("showcase");
  return l;
}

using Envs = toolkit::AsyncValue<std::vector<ShowcasePolyHavenEnvRecord>>;
using Backdrops = toolkit::AsyncValue<std::vector<StockPhoto>>;

// A free function and not a coroutine lambda: parameters are copied into the coroutine frame,
// while a lambda's captures die with the closure, which may happen while the fetch is suspended.
QCoro::Task<ShowcaseAssetResult> fetchAsset(std::shared_ptr<ShowcaseAssetStore> store,
                                            std::shared_ptr<ShowcasePolyHavenEnvStore> environments, std::string id) {
  if (isShowcasePolyHavenEnv(id)) {
    auto ensuring = environments->ensure(id);
    ShowcaseAssetResult r = co_await std::move(ensuring);
    co_return r;
  }
  auto ensuring = store->ensure(id);
  ShowcaseAssetResult r = co_await std::move(ensuring);
  co_return r;
}

// Finds the source asset, has the store bring its sky to a file, then reads the file. "ph:dusk"
// gives the source "dusk" with library true; a catalog entry "studio_dusk" whose source is "dusk"
// gives the same asset with library false. An id with neither ends with null bytes before the
// store is asked.
QCoro::Task<ShowcaseSceneDriver::Bytes> fetchSky(std::shared_ptr<ShowcaseSkyStore> store, std::string envId,
                                                 std::optional<ShowcaseCatalogEntry> entry) {
  const bool library = isShowcasePolyHavenEnv(envId);
  std::string source;
  if (library) {
    source = showcasePolyHavenAssetIdOf(envId);
  } else if (entry && entry->source) {
    source = *entry->source;
  } else {
    co_return ShowcaseSceneDriver::Bytes{};
  }
  auto ensuring = store->ensure(source, library);
  const std::optional<fs::path> file = co_await std::move(ensuring);
  if (!file) co_return ShowcaseSceneDriver::Bytes{};
  // The path is copied into the job, which therefore needs nothing from this frame. A failed read
  // is thrown so that it comes out at the co_await below, where it is logged and becomes null
  // bytes, the same answer as for a sky without a file.
  auto reading = runIsolated(
      [path = *file]() -> ShowcaseSceneDriver::Bytes {
        std::string bytes;
        std::string error;
        if (!toolkit::readWholeFile(path, bytes, &error)) throw std::runtime_error(error);
        return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
      },
      "showcase sky read");
  try {
    ShowcaseSceneDriver::Bytes bytes = co_await std::move(reading);
    co_return bytes;
  } catch (const std::exception& e) {
    log().info("[showcase] sky " + source + ": " + e.what());
  }
  co_return ShowcaseSceneDriver::Bytes{};
}

// The generation pointer leads into the notifier and shows its current number, while mine is the
// number this listing was started with.
QCoro::Task<void> listEnvs(ShowcasePolyHavenEnvsNotifier* self, std::shared_ptr<bool> alive, const int* generation,
                           int mine, std::shared_ptr<ShowcasePolyHavenEnvStore> store) {
  std::optional<Envs> next;
  try {
    auto listing = store->list();
    std::vector<ShowcasePolyHavenEnvRecord> records = co_await std::move(listing);
    next = Envs::data(std::move(records));
  } catch (const std::exception& e) {
    next = Envs::failure(e.what());
  }
  // The order of the tests matters: self and generation may be touched only once alive shows that
  // the notifier still exists. If listing 1 ends after reload has started listing 2, *generation
  // is 2 and mine is 1, so the late result is dropped.
  if (*alive && self->mounted() && *generation == mine) self->setState(std::move(*next));
}

QCoro::Task<void> fetchBackdrops(ShowcaseCuratedBackdropsNotifier* self, std::shared_ptr<bool> alive,
                                 const int* generation, int mine, std::shared_ptr<StockApiClient> client) {
  std::vector<StockPhoto> photos;
  try {
    auto asking = client->showcaseBackdrops();
    photos = co_await std::move(asking);
  } catch (const std::exception& e) {
    log().info(std::string("[showcase] curated backdrops: ") + e.what());
  }
  // After a failure photos is still empty and is published as data, not as an error, so a failed
  // reload replaces an earlier list with an empty one.
  if (*alive && self->mounted() && *generation == mine) self->setState(Backdrops::data(std::move(photos)));
}

}  // namespace

// The client is read and not watched, so a change of client does not rebuild the store and lose
// the requests it shares.
const toolkit::Provider<std::shared_ptr<ShowcasePolyHavenEnvStore>> showcasePolyHavenEnvStoreProvider(
    [](toolkit::Ref& ref) { return std::make_shared<ShowcasePolyHavenEnvStore>(ref.read(polyHavenClientProvider)); },
    "showcasePolyHavenEnvStore");

const toolkit::Provider<std::shared_ptr<ShowcaseSkyStore>> showcaseSkyStoreProvider(
    [](toolkit::Ref& ref) { return std::make_shared<ShowcaseSkyStore>(ref.read(polyHavenClientProvider)); },
    "showcaseSkyStore");

const toolkit::Provider<ShowcaseAssetFetcher> showcaseAssetFetchProvider(
    [](toolkit::Ref& ref) {
      // The stores go into the result as well as into the closure because the fetcher's equality
      // compares them; std::function objects cannot be compared with each other.
      ShowcaseAssetFetcher f;
      f.store = ref.watch(showcaseAssetStoreProvider);
      f.environments = ref.watch(showcasePolyHavenEnvStoreProvider);
      // A null asset store leaves fetch empty, which is what ready() reports, and this holds back
      // library environments too.
      if (f.store) {
        f.fetch = [store = f.store, environments = f.environments](std::string id) {
          return fetchAsset(store, environments, std::move(id));
        };
      }
      return f;
    },
    "showcaseAssetFetch");

ShowcaseSceneDriver::SkyFetch showcaseSkyFetchOver(std::shared_ptr<ShowcaseSkyStore> store) {
  return [store](std::string envId, std::optional<ShowcaseCatalogEntry> entry) {
    return fetchSky(store, std::move(envId), std::move(entry));
  };
}

const toolkit::Provider<ShowcaseSceneDriver::SkyFetch> showcaseSkyFetchProvider(
    [](toolkit::Ref& ref) { return showcaseSkyFetchOver(ref.watch(showcaseSkyStoreProvider)); }, "showcaseSkyFetch");

const toolkit::Provider<ShowcaseOwnIconLoad> showcaseOwnIconLoadProvider(
    [](toolkit::Ref&) -> ShowcaseOwnIconLoad {
      return [](std::string path, int size) { return loadShowcaseOwnIcon(std::move(path), size); };
    },
    "showcaseOwnIconLoad");

ShowcasePolyHavenEnvsNotifier::ShowcasePolyHavenEnvsNotifier(std::shared_ptr<ShowcasePolyHavenEnvStore> store)
    : StateNotifier(Envs::loading()), store_(std::move(store)) {
  reload();
}

// Listings still running share the flag and so can read it after the notifier is gone.
ShowcasePolyHavenEnvsNotifier::~ShowcasePolyHavenEnvsNotifier() { *alive_ = false; }

void ShowcasePolyHavenEnvsNotifier::reload() {
  // A reload during loading leaves the state as it is but still starts a new listing, which
  // outdates the one before. The call from the constructor takes this path and becomes generation
  // 1.
  if (!state().isLoading()) setState(state().reloading());
  // Raised before the coroutine is made, because the new value is copied into it as its own
  // number.
  ++generation_;
  toolkit::detach(listEnvs(this, alive_, &generation_, generation_, store_), "poly haven environments");
}

const toolkit::StateNotifierProvider<ShowcasePolyHavenEnvsNotifier> showcasePolyHavenEnvsProvider(
    [](toolkit::Ref& ref) {
      return std::make_unique<ShowcasePolyHavenEnvsNotifier>(ref.watch(showcasePolyHavenEnvStoreProvider));
    },
    "showcasePolyHavenEnvs");

ShowcaseCuratedBackdropsNotifier::ShowcaseCuratedBackdropsNotifier(std::shared_ptr<StockApiClient> client)
    : StateNotifier(Backdrops::loading()), client_(std::move(client)) {
  reload();
}

ShowcaseCuratedBackdropsNotifier::~ShowcaseCuratedBackdropsNotifier() { *alive_ = false; }

void ShowcaseCuratedBackdropsNotifier::reload() {
  if (!state().isLoading()) setState(state().reloading());
  ++generation_;
  toolkit::detach(fetchBackdrops(this, alive_, &generation_, generation_, client_),
                  "curated backdrops");
}

const toolkit::StateNotifierProvider<ShowcaseCuratedBackdropsNotifier> showcaseCuratedBackdropsProvider(
    [](toolkit::Ref& ref) { return std::make_unique<ShowcaseCuratedBackdropsNotifier>(ref.watch(stockApiClientProvider)); },
    "showcaseCuratedBackdrops");

namespace {

// A plain function, so the client and the photo live in the coroutine's own frame.
QCoro::Task<std::filesystem::path> downloadCurated(std::shared_ptr<StockApiClient> client, StockPhoto photo) {
  auto downloading = AppIconBackdropStore::download(*client, std::move(photo));
  std::filesystem::path path = co_await std::move(downloading);
  co_return path;
}

}  // namespace

const toolkit::Provider<ShowcaseCuratedDownload> showcaseCuratedDownloadProvider(
    [](toolkit::Ref& ref) -> ShowcaseCuratedDownload {
      std::shared_ptr<StockApiClient> client = ref.watch(stockApiClientProvider);
      return [client](StockPhoto photo) { return downloadCurated(client, std::move(photo)); };
    },
    "showcaseCuratedDownload");

}  // namespace kestrune
