/*
 * Wires the showcase catalog and asset store into the provider graph. The Parse client feeds the
 * served catalog, whose rows the notifier loads and publishes, and the asset store is built from
 * the published catalog. Loading runs in a detached coroutine that can outlive its notifier, so
 * the two share a flag that the destructor clears.
 */
#include "app/services/showcase/showcase_asset_providers.h"

#include "app/core/log.h"
#include "app/online/account/auth_service.h"
#include "app/online/cloud/verified_blob_cache.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("showcase");
  return l;
}

// One download cache for every store of the run, so that the stores made after a catalog
// change join the downloads an earlier one started.
const toolkit::Provider<std::shared_ptr<VerifiedBlobCache>> showcaseDownloadsProvider(
    [](toolkit::Ref&) { return std::make_shared<VerifiedBlobCache>("showcase"); }, "showcaseDownloads");

// Publishes the first load, then loads again if the refresh wrote something. The shared pointers
// are held by value, so the flag and the served catalog stay alive across suspensions even when
// the notifier is gone.
QCoro::Task<void> loadAndRefresh(ShowcaseCatalogNotifier* self, std::shared_ptr<bool> alive,
                                 std::shared_ptr<ShowcaseServedCatalog> served) {
  using Value = toolkit::AsyncValue<ShowcaseAssetCatalog>;
  auto publish = [&](Value value) {
    // The flag comes first: once it is false, self points to a destroyed notifier and must not be
    // touched.
    if (*alive && self->mounted()) self->setState(std::move(value));
  };
  // The refresh runs beside the first load: the cached rows are there before the network answers.
  auto refreshing = toolkit::SharedFuture<bool>::start(served->refreshOnce());
  try {
    auto loading = served->load();
    ShowcaseAssetCatalog catalog = co_await std::move(loading);
    publish(Value::data(std::move(catalog)));
  } catch (const std::exception& e) {
    log().error(std::string("[showcase] catalog could not be loaded - ") + e.what());
    publish(Value::failure(e.what()));
    co_return;
  }
  auto waiting = refreshing.get();
  const bool wrote = co_await std::move(waiting);
  if (!wrote || !*alive || !self->mounted()) co_return;
  try {
    auto loading = served->load();
    ShowcaseAssetCatalog catalog = co_await std::move(loading);
    publish(Value::data(std::move(catalog)));
  } catch (const std::exception& e) {
    // A failed second load is logged but not published, so listeners keep the catalog from the
    // first load.
    log().error(std::string("[showcase] catalog could not be loaded - ") + e.what());
  }
}

}  // namespace

const toolkit::Provider<std::shared_ptr<ShowcaseServedCatalog>> showcaseServedCatalogProvider(
    [](toolkit::Ref& ref) {
      auto client = ref.watch(parseClientProvider);
      return std::make_shared<ShowcaseServedCatalog>(std::make_shared<ParseShowcaseCatalogDoor>(client));
    },
    "showcaseServedCatalog");

ShowcaseCatalogNotifier::ShowcaseCatalogNotifier(std::shared_ptr<ShowcaseServedCatalog> served)
    : StateNotifier(toolkit::AsyncValue<ShowcaseAssetCatalog>::loading()) {
  toolkit::detach(loadAndRefresh(this, alive_, std::move(served)), "showcase catalog");
}

ShowcaseCatalogNotifier::~ShowcaseCatalogNotifier() { *alive_ = false; }

const toolkit::StateNotifierProvider<ShowcaseCatalogNotifier> showcaseCatalogProvider(
    [](toolkit::Ref& ref) { return std::make_unique<ShowcaseCatalogNotifier>(ref.watch(showcaseServedCatalogProvider)); },
    "showcaseCatalog");

const toolkit::Provider<std::shared_ptr<ShowcaseAssetStore>> showcaseAssetStoreProvider(
    [](toolkit::Ref& ref) -> std::shared_ptr<ShowcaseAssetStore> {
      // The three providers are watched before the early return, so the dependencies are the same
      // whether or not a catalog exists. Until there is one the store is null, and callers must
      // expect that.
      const auto catalog = ref.watch(showcaseCatalogProvider);
      auto client = ref.watch(parseClientProvider);
      auto downloads = ref.watch(showcaseDownloadsProvider);
      if (!catalog.value()) return nullptr;
      return std::make_shared<ShowcaseAssetStore>(*catalog.value(), std::make_shared<ParseShowcaseRemoteRows>(client),
                                                  downloads);
    },
    "showcaseAssetStore");

}  // namespace kestrune
