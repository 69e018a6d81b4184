#include "app/online/stock/stock_provider_registry.h"

#include "app/online/account/auth_service.h"

namespace kestrune {

const toolkit::Provider<std::shared_ptr<StockApiClient>> stockApiClientProvider(
    [](toolkit::Ref& ref) {
      toolkit::ProviderContainer* container = &ref.container();
      auto* client = new StockApiClient([container] { return container->read(sessionTokenProvider); });
      // The last holder closes the client's HTTP connections on its way out.
      return std::shared_ptr<StockApiClient>(client, [](StockApiClient* c) {
        c->close();
        delete c;
      });
    },
    "stockApiClient");

}  // namespace kestrune
