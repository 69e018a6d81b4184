#pragma once
// The application's one stock photo client, asking the session token of the moment.
#include <memory>

#include "app/online/stock/stock_api_client.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Closed when the container that made it ends.
extern const toolkit::Provider<std::shared_ptr<StockApiClient>> stockApiClientProvider;

}  // namespace kestrune
