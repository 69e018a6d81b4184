#pragma once
// The showcase's catalog and asset store in the application state: the served catalog over
// the account service's backend client, the catalog the application sees (built-in rows
// with the cached served rows, built again once when this run's refresh wrote new rows),
// and the asset store over that catalog (a new store whenever the catalog changes).
#include <memory>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_served_catalog.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<ShowcaseServedCatalog>> showcaseServedCatalogProvider;

// Loading until the first load finished; then the catalog, replaced at most once more.
// A load that fails (the built-in catalog is part of the application) is an error value.
class ShowcaseCatalogNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<ShowcaseAssetCatalog>> {
 public:
  explicit ShowcaseCatalogNotifier(std::shared_ptr<ShowcaseServedCatalog> served);
  ~ShowcaseCatalogNotifier() override;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<ShowcaseCatalogNotifier> showcaseCatalogProvider;

// None until the catalog has loaded.
extern const toolkit::Provider<std::shared_ptr<ShowcaseAssetStore>> showcaseAssetStoreProvider;

}  // namespace kestrune
