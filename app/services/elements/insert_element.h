#pragma once
// Fetching the image bytes of an element by its id: the record from the backend (stored in the
// tree cache, and read back from it when the backend cannot be reached), then the verified
// asset file.
#include <QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/elements/element_asset_store.h"
#include "app/services/elements/element_catalog_source.h"
#include "app/services/elements/element_models.h"
#include "app/services/elements/element_tree_cache.h"

namespace kestrune {

// The record of `id`: the source's first record carrying exactly that id (stored in the tree
// cache under "asset" and "en" first); when the source fails, the stored record of that id.
// Fails with ElementInsertException "not_found" (also for an id that is not one plain path
// name, before any request) or "offline".
QCoro::Task<ElementAssetInfo> resolveElementById(ElementTreeCache* treeCache, std::string id,
                                                 ElementCatalogSource& source);

// The PNG or JPEG bytes of an image element. Fails with ElementInsertException: "not_found",
// "offline", "unsupported_kind" (another kind or format, before any download) or
// "asset_unavailable".
QCoro::Task<std::vector<std::uint8_t>> fetchElementImageBytesById(ElementTreeCache* treeCache,
                                                                  ElementAssetStore& assetStore, std::string id,
                                                                  ElementCatalogSource& source);

}  // namespace kestrune
