#pragma once
// The elements library's catalog source (made again when the backend client changes) and its
// asset store, one of each per application state container.
#include <memory>

#include "app/services/elements/element_asset_store.h"
#include "app/services/elements/element_catalog_source.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<ElementCatalogSource>> elementCatalogSourceProvider;
extern const toolkit::Provider<std::shared_ptr<ElementAssetStore>> elementAssetStoreProvider;

}  // namespace kestrune
