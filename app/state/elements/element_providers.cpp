/*
 * Defines how a container builds the catalog source and the asset store, which readers share
 * through a shared_ptr.
 */
#include "app/state/elements/element_providers.h"

#include "app/online/account/auth_service.h"

namespace kestrune {

const toolkit::Provider<std::shared_ptr<ElementCatalogSource>> elementCatalogSourceProvider(
    [](toolkit::Ref& ref) -> std::shared_ptr<ElementCatalogSource> {
      // watch ties the source to the client; the store below depends on nothing.
      return std::make_shared<KestruneElementCatalogSource>(ref.watch(parseClientProvider));
    },
    "elementCatalogSource");

const toolkit::Provider<std::shared_ptr<ElementAssetStore>> elementAssetStoreProvider(
    [](toolkit::Ref&) { return std::make_shared<ElementAssetStore>(); }, "elementAssetStore");

}  // namespace kestrune
