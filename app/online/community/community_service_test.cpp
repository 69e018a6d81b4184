/*
 * Checks the role parsing on its own, then the service against a scripted server, first built by
 * hand and then taken from its provider. The service tests read back the recorded requests, since
 * the session header shows which token was current when the call was made.
 */
#include "app/online/community/community_service.h"

#include <gtest/gtest.h>

#include "app/online/account/auth_service.h"
#include "app/online/account/backend_test_support_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::await;
using toolkit::testing::ScriptedResponse;

// Strings, numbers and null must not count as true, and a value that is no object gives no roles
// instead of throwing.
TEST(CommunityRoles, OnlyJsonTrueGrantsARole) {
  struct Case {
    json value;
    CommunityRoles roles;
  };
  const std::vector<Case> cases = {
      {json{{"moderator", true}, {"publisher", true}, {"admin", true}}, {true, true, true}},
      {json{{"publisher", true}}, {false, true, false}},
      {json{{"publisher", "true"}}, {}},
      {json{{"admin", 1}, {"moderator", "yes"}}, {}},
      {json{{"admin", nullptr}}, {}},
      {json{{"admin", false}, {"moderator", true}}, {true, false, false}},
      {json::array({true}), {}},
      {json("admin"), {}},
      {json(), {}},
      {json::object(), {}},
  };
  // The dumped JSON tells which row of the table failed.
  for (const Case& c : cases) EXPECT_EQ(CommunityRoles::fromJson(c.value), c.roles) << c.value.dump();
  EXPECT_EQ(CommunityRoles::none(), CommunityRoles{});
  EXPECT_EQ((CommunityRoles{false, true, false}).toString(),
            "CommunityRoles(moderator: false, publisher: true, admin: false)");
  EXPECT_EQ((CommunityRoles{true, false, true}).toString(),
            "CommunityRoles(moderator: true, publisher: false, admin: true)");
}

class CommunityServiceTest : public BackendTest {};

TEST_F(CommunityServiceTest, AsksForTheRolesWithTheTokenOfTheMoment) {
  // The string "true" for admin must be dropped on the way through the service too, so only
  // publisher is expected.
  server.route("POST", "/api/functions/getMyRoles",
               ScriptedResponse{.body = R"({"result":{"publisher":true,"admin":"true"}})"});
  std::optional<std::string> token = "r:first";
  // The null client makes the service build its own. The getter captures the variable by
  // reference, so the assignment below reaches the second call.
  CommunityService service(nullptr, [&] { return token; });
  EXPECT_EQ(await(service.getMyRoles()), (CommunityRoles{false, true, false}));
  token = std::nullopt;
  EXPECT_EQ(await(service.getMyRoles()), (CommunityRoles{false, true, false}));
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 2u);
  // A call without parameters still sends an empty JSON object as its body.
  EXPECT_EQ(toolkit::parseJsonText<json>(r[0].body), json::object());
  EXPECT_EQ(r[0].header("X-Parse-Session-Token"), "r:first");
  // With no token the header is left out altogether, not sent empty.
  EXPECT_FALSE(r[1].hasHeader("X-Parse-Session-Token"));

  // Replaces the scripted answer for the third call; the error status has to reach the caller as
  // an exception, not as empty roles.
  server.route("POST", "/api/functions/getMyRoles", ScriptedResponse{.status = 209});
  EXPECT_THROW(await(service.getMyRoles()), ParseException);
}

TEST_F(CommunityServiceTest, TheProviderUsesTheSharedClientAndTheSessionToken) {
  server.route("POST", "/api/functions/getMyRoles", ScriptedResponse{.body = R"({"result":{"admin":true}})"});
  toolkit::ProviderContainer c;
  auto service = c.read(communityServiceProvider);
  // A second read gives the same instance, so the token set next reaches a service that already
  // exists.
  EXPECT_EQ(c.read(communityServiceProvider), service);
  c.notifier(sessionTokenProvider).set("r:live");
  EXPECT_EQ(await(service->getMyRoles()), (CommunityRoles{false, false, true}));
  EXPECT_EQ(server.requests().at(0).header("X-Parse-Session-Token"), "r:live");
}

}  // namespace
}  // namespace kestrune
