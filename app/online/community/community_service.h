#pragma once
// The community functions of the backend, called with the session token of the moment.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/online/account/parse_client.h"
#include "app/online/community/community_models.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class CommunityService {
 public:
  using TokenGetter = std::function<std::optional<std::string>()>;
  // Without a client the service makes its own (30 s limit, new HTTP client).
  CommunityService(std::shared_ptr<ParseClient> client, TokenGetter token);

  // "getMyRoles" without parameters.
  QCoro::Task<CommunityRoles> getMyRoles();

 private:
  QCoro::Task<nlohmann::json> call(std::string name, nlohmann::json params = nlohmann::json::object());

  std::shared_ptr<ParseClient> client_;
  TokenGetter token_;
};

// Over the shared client; the token is read from sessionTokenProvider at every call.
extern const toolkit::Provider<std::shared_ptr<CommunityService>> communityServiceProvider;

}  // namespace kestrune
