/*
 * Keeps one template asset store per container and trims its cache once after launch. The next
 * frame's callback starts a detached coroutine, which waits, then has the store evict and logs a
 * failure.
 */
#include "app/state/template_catalog_provider.h"

#include <chrono>
#include <exception>
#include <string>

#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"

namespace kestrune {

namespace {

const Log& templateCatalogProviderLog() {
  static const Log l("templates");
  return l;
}

constexpr std::chrono::seconds kLaunchDelay{20};

// Takes the pointer by value so that the coroutine keeps the store alive during the wait.
QCoro::Task<void> evictAfterLaunchDelay(std::shared_ptr<TemplateAssetStore> store) {
  try {
    co_await toolkit::delay(kLaunchDelay);
    auto evicting = store->evictOnce();
    co_await std::move(evicting);
  } catch (const std::exception& e) {
    // Nothing awaits the detached task, so an error has to end here as a warning.
    templateCatalogProviderLog().warning(std::string("TemplateAssetStore: launch eviction failed: ") + e.what());
  } catch (...) {
    templateCatalogProviderLog().warning("TemplateAssetStore: launch eviction failed: unknown error");
  }
}

}  // namespace

const toolkit::Provider<std::shared_ptr<TemplateAssetStore>> templateAssetStoreProvider(
    [](toolkit::Ref&) { return std::make_shared<TemplateAssetStore>(); }, "templateAssetStoreProvider");

void scheduleTemplateAssetEviction(toolkit::ProviderContainer& container, const AfterNextFrame& afterNextFrame) {
  // Read now and not in the callback, which therefore needs no container.
  std::shared_ptr<TemplateAssetStore> store = container.read(templateAssetStoreProvider);
  afterNextFrame([store] { toolkit::detach(evictAfterLaunchDelay(store), "template asset eviction"); });
}

}  // namespace kestrune
