/*
 * Turns an element id into image bytes for the material texture cache. The cache is given a loader
 * that starts the coroutine, which fetches through three services read from the container. An
 * exception on the way becomes a log line and an empty answer, so the cache sees no throw from the
 * fetch.
 */
#include "app/state/elements/cloud_material_textures.h"

#include <exception>

#include "app/core/log.h"
#include "app/services/effects/material_texture_cache.h"
#include "app/services/elements/insert_element.h"
#include "app/state/elements/element_providers.h"
#include "app/state/elements/element_tree_provider.h"

namespace kestrune {

QCoro::Task<std::optional<std::vector<std::uint8_t>>> cloudTextureBytes(toolkit::ProviderContainer& container,
                                                                         std::string elementId) {
  const std::shared_ptr<ElementCatalogSource> source = container.read(elementCatalogSourceProvider);
  const std::shared_ptr<ElementAssetStore> assets = container.read(elementAssetStoreProvider);
  const std::shared_ptr<ElementTreeCache> tree = container.read(elementTreeCacheProvider);
  std::string failure;
  try {
    // The fetch gets a bare pointer and references, so the three shared_ptr locals keep the
    // services alive until it finishes, even if the container replaces them.
    auto fetching = fetchElementImageBytesById(tree.get(), *assets, elementId, *source);
    std::vector<std::uint8_t> bytes = co_await std::move(fetching);
    co_return bytes;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  Log("elements").warning("cloud texture " + elementId + " unavailable: " + failure);
  co_return std::nullopt;
}

void installCloudMaterialTextures(toolkit::ProviderContainer& container) {
  MaterialTextureCache::instance().setCloudLoader(
      [c = &container](std::string elementId) { return cloudTextureBytes(*c, std::move(elementId)); });
}

}  // namespace kestrune
