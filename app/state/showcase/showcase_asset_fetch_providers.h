#pragma once
// Which store serves the showcase's assets, environments and skies: "ph:" environments come
// from the HDRI library's environment store, every other id from the showcase asset store;
// skies of "ph:" environments (normalised) and of catalog environments made from a library
// asset (raw) from the sky store. Also the installed library environments and the curated
// stock backdrops. The stores are made once per container and keep their requests in flight,
// so consumers asking for one asset at once share one download.
#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/online/stock/stock_api_client.h"
#include "app/online/stock/stock_photo.h"
#include "app/services/polyhaven/showcase_poly_haven_env_store.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "toolkit/canvas/image.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<ShowcasePolyHavenEnvStore>> showcasePolyHavenEnvStoreProvider;
extern const toolkit::Provider<std::shared_ptr<ShowcaseSkyStore>> showcaseSkyStoreProvider;

// The asset fetch of the moment: not ready while the catalog (and so the asset store) loads.
struct ShowcaseAssetFetcher {
  std::shared_ptr<ShowcaseAssetStore> store;
  std::shared_ptr<ShowcasePolyHavenEnvStore> environments;
  ShowcaseSceneDriver::AssetFetch fetch;  // empty while not ready

  bool ready() const { return static_cast<bool>(fetch); }
  bool operator==(const ShowcaseAssetFetcher& o) const { return store == o.store && environments == o.environments; }
};
extern const toolkit::Provider<ShowcaseAssetFetcher> showcaseAssetFetchProvider;

// (environment id, its catalog entry) -> the sky cube map's bytes, or none.
extern const toolkit::Provider<ShowcaseSceneDriver::SkyFetch> showcaseSkyFetchProvider;
// The sky fetch over a given store.
ShowcaseSceneDriver::SkyFetch showcaseSkyFetchOver(std::shared_ptr<ShowcaseSkyStore> store);

// (image path, size in pixels) -> the user's own icon picture, its centred square at that
// size, or none when the file is missing or unreadable.
using ShowcaseOwnIconLoad = std::function<QCoro::Task<std::optional<toolkit::Image>>(std::string, int)>;
extern const toolkit::Provider<ShowcaseOwnIconLoad> showcaseOwnIconLoadProvider;

// The installed library environments, newest first; `reload` after an install.
class ShowcasePolyHavenEnvsNotifier
    : public toolkit::StateNotifier<toolkit::AsyncValue<std::vector<ShowcasePolyHavenEnvRecord>>> {
 public:
  explicit ShowcasePolyHavenEnvsNotifier(std::shared_ptr<ShowcasePolyHavenEnvStore> store);
  ~ShowcasePolyHavenEnvsNotifier() override;
  void reload();

 private:
  std::shared_ptr<ShowcasePolyHavenEnvStore> store_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int generation_ = 0;
};
extern const toolkit::StateNotifierProvider<ShowcasePolyHavenEnvsNotifier> showcasePolyHavenEnvsProvider;

// The curated stock backdrops of the backend: empty (and logged) when they cannot be had;
// `reload` asks again.
class ShowcaseCuratedBackdropsNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<std::vector<StockPhoto>>> {
 public:
  explicit ShowcaseCuratedBackdropsNotifier(std::shared_ptr<StockApiClient> client);
  ~ShowcaseCuratedBackdropsNotifier() override;
  void reload();

 private:
  std::shared_ptr<StockApiClient> client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int generation_ = 0;
};
extern const toolkit::StateNotifierProvider<ShowcaseCuratedBackdropsNotifier> showcaseCuratedBackdropsProvider;

// A curated photo downloaded into the backdrop folder unless it is there already, answered
// with its local path; failures (StockDownloadException) reach the caller.
using ShowcaseCuratedDownload = std::function<QCoro::Task<std::filesystem::path>(StockPhoto)>;
extern const toolkit::Provider<ShowcaseCuratedDownload> showcaseCuratedDownloadProvider;

}  // namespace kestrune
