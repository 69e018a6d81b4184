/*
 * Loads the HDRI listing and publishes it as loading, data or failure. The notifier starts a
 * detached coroutine when built and again on each retry. A shared flag and a generation number let
 * a finished load tell whether the notifier still exists and still wants its result.
 */
#include "app/state/polyhaven/poly_haven_providers.h"

#include "app/state/analytics/analytics_provider.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

using Listing = toolkit::AsyncValue<std::vector<PolyHavenAsset>>;

// alive is shared, so it can still be read after the notifier is gone, whereas generation points
// into the notifier. The check before setState must therefore test *alive first.
QCoro::Task<void> loadListing(PolyHavenHdrisNotifier* self, std::shared_ptr<bool> alive, const int* generation,
                              int mine, std::shared_ptr<PolyHavenClient> client) {
  std::optional<Listing> next;
  try {
    auto listing = PolyHavenCatalog::hdris(client);
    std::vector<PolyHavenAsset> assets = co_await std::move(listing);
    next = Listing::data(std::move(assets));
  } catch (const std::exception& e) {
    next = Listing::failure(e.what());
  }
  // A retry started meanwhile owns the state now.
  if (*alive && self->mounted() && *generation == mine) self->setState(std::move(*next));
}

}  // namespace

const toolkit::Provider<std::shared_ptr<PolyHavenClient>> polyHavenClientProvider(
    [](toolkit::Ref& ref) { return std::make_shared<PolyHavenClient>(ref.watch(appVersionProvider)); },
    "polyHavenClient");

PolyHavenHdrisNotifier::PolyHavenHdrisNotifier(std::shared_ptr<PolyHavenClient> client)
    : StateNotifier(Listing::loading()), client_(std::move(client)) {
  start();
}

PolyHavenHdrisNotifier::~PolyHavenHdrisNotifier() { *alive_ = false; }

void PolyHavenHdrisNotifier::start() {
  // Each load keeps its own number: after one retry the counter is 2, so a first load that ends
  // late with 1 is dropped.
  ++generation_;
  toolkit::detach(loadListing(this, alive_, &generation_, generation_, client_), "poly haven listing");
}

void PolyHavenHdrisNotifier::retry() {
  // Set before the new load begins, so this state cannot overwrite a result that arrives at once.
  setState(state().reloading());
  start();
}

const toolkit::StateNotifierProvider<PolyHavenHdrisNotifier> polyHavenHdrisProvider(
    [](toolkit::Ref& ref) { return std::make_unique<PolyHavenHdrisNotifier>(ref.watch(polyHavenClientProvider)); },
    "polyHavenHdris");

const toolkit::StateNotifierProvider<HdriBrowserFilterNotifier> hdriBrowserFilterProvider(
    [](toolkit::Ref&) { return std::make_unique<HdriBrowserFilterNotifier>(); }, "hdriBrowserFilter");

}  // namespace kestrune
