/*
 * Asks the backend for the account's roles through one client and parses the answer. The token
 * getter runs at the start of a request, so a login or logout shows in the next one without a new
 * service.
 */
#include "app/online/community/community_service.h"

#include "app/online/account/auth_service.h"

namespace kestrune {

CommunityService::CommunityService(std::shared_ptr<ParseClient> client, TokenGetter token)
    : client_(client ? std::move(client) : std::make_shared<ParseClient>(nullptr, ParseClient::kTimeout)),
      token_(std::move(token)) {}

QCoro::Task<nlohmann::json> CommunityService::call(std::string name, nlohmann::json params) {
  // The coroutine holds its own reference, so the client stays alive even if the service goes away
  // during the wait.
  auto client = client_;
  // An empty getter means a call without a session token.
  std::optional<std::string> token = token_ ? token_() : std::nullopt;
  auto calling = client->callFunction(std::move(name), std::move(params), std::move(token));
  co_return co_await std::move(calling);
}

QCoro::Task<CommunityRoles> CommunityService::getMyRoles() {
  auto calling = call(std::string("getMyRoles"));
  const nlohmann::json result = co_await std::move(calling);
  co_return CommunityRoles::fromJson(result);
}

const toolkit::Provider<std::shared_ptr<CommunityService>> communityServiceProvider(
    [](toolkit::Ref& ref) {
      auto client = ref.watch(parseClientProvider);
      // The getter keeps a bare pointer, so the service must not be called once the container is
      // gone.
      toolkit::ProviderContainer* container = &ref.container();
      return std::make_shared<CommunityService>(std::move(client),
                                                [container] { return container->read(sessionTokenProvider); });
    },
    "communityService");

}  // namespace kestrune
