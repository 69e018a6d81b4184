/*
 * Checks how account roles, the backend's locale and the chosen region preview together decide the
 * content locale. The RegionProviders tests put fixed roles in place of the role providers, so
 * that only the providers deriving from them are under test. The CommunityRolesTest cases instead
 * run the real role check against a scripted server. There the session token must be in the
 * recording storage before the account state is first read, and each test waits for the answer
 * before it checks the roles.
 */
#include "app/state/community/community_providers.h"

#include <gtest/gtest.h>

#include "app/online/account/auth_service.h"
#include "app/online/account/backend_test_support_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::AsyncValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

// Crosses 9 role cases with 3 preview choices, giving 27 combinations.
TEST(RegionProviders, PreviewsFollowTheAdminAndPublisherRoles) {
  const auto yes = AsyncValue<bool>::data(true);
  const auto no = AsyncValue<bool>::data(false);
  const auto loading = AsyncValue<bool>::loading();
  const auto failed = AsyncValue<bool>::failure("offline");
  struct Case {
    const char* name;
    AsyncValue<bool> admin, publisher;
    bool canPreview;
  };
  // Either role is enough. A role that is loading or failed counts by its last known value, and as
  // false when it never had one. In adminFailedAfterFalse the kept false and a publisher still
  // loading give no preview.
  const std::vector<Case> cases = {
      {"neither", no, no, false},
      {"admin", yes, no, true},
      {"publisher", no, yes, true},
      {"both", yes, yes, true},
      {"loadingWithoutValue", loading, loading, false},
      {"failedWithoutValue", failed, failed, false},
      {"adminReloading", yes.reloading(), no, true},  // the last known value counts
      {"publisherFailedAfterTrue", no, yes.failed("offline"), true},
      {"adminFailedAfterFalse", no.failed("offline"), loading, false},
  };
  struct Preview {
    RegionPreview chosen;
    const char* localeWhenAllowed;
  };
  for (const Case& c : cases) {
    for (const Preview p : {Preview{RegionPreview::off, "vi"}, Preview{RegionPreview::vietnam, "vi"},
                            Preview{RegionPreview::international, "en"}}) {
      // A new container for each combination, so no override or chosen preview carries over to the
      // next.
      toolkit::ProviderContainer container;
      container.overrideWith(accountAdminProvider, [v = c.admin](toolkit::Ref&) { return v; });
      container.overrideWith(templatePublisherProvider, [v = c.publisher](toolkit::Ref&) { return v; });
      container.overrideWith(backendLocaleProvider, [](toolkit::Ref&) { return std::string("vi"); });
      // The choice is stored even where the roles forbid previews. The checks below show that it
      // is then read as off, not that storing it is refused.
      container.notifier(regionPreviewProvider).setState(p.chosen);
      const std::string where = std::string(c.name) + " / " + toString(p.chosen);
      EXPECT_EQ(container.read(canPreviewRegionProvider), c.canPreview) << where;
      EXPECT_EQ(container.read(effectiveRegionPreviewProvider), c.canPreview ? p.chosen : RegionPreview::off) << where;
      // The backend locale is fixed at "vi", so only the international choice can change the
      // result: "en" for an admin, still "vi" with neither role.
      EXPECT_EQ(container.read(contentLocaleProvider), c.canPreview ? p.localeWhenAllowed : "vi") << where;
    }
  }
}

TEST(RegionProviders, TheContentLocaleFollowsTheBackendLocaleAndThePreview) {
  toolkit::ProviderContainer container;
  container.overrideWith(accountAdminProvider, [](toolkit::Ref&) { return AsyncValue<bool>::data(true); });
  container.overrideWith(templatePublisherProvider, [](toolkit::Ref&) { return AsyncValue<bool>::data(false); });
  std::vector<std::string> seen;
  // The final true asks for the current value at once, so the list starts with the locale in force
  // before a preview is chosen.
  auto sub = container.listen(contentLocaleProvider, [&](const std::string& l) { seen.push_back(l); }, true);
  const std::string backend = container.read(backendLocaleProvider);
  container.notifier(regionPreviewProvider).setState(RegionPreview::vietnam);
  container.notifier(regionPreviewProvider).setState(RegionPreview::international);
  container.notifier(regionPreviewProvider).setState(RegionPreview::off);
  // The exact count depends on the backend locale, which is not overridden here: with "vi",
  // choosing vietnam changes nothing and the list is vi, en, vi. The assertion also keeps front
  // and back from being called on an empty list.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), backend);
  EXPECT_EQ(seen.back(), backend);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "en"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "vi"), seen.end());
}

class CommunityRolesTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    storage = std::make_shared<RecordingSecureStorage>();
    toolkit::setSecureStorageForTesting(storage);
  }
  void TearDown() override {
    // Takes the test's storage out before the base is torn down, the reverse of the order in
    // SetUp.
    toolkit::setSecureStorageForTesting(nullptr);
    BackendTest::TearDown();
  }
  std::shared_ptr<RecordingSecureStorage> storage;
};

TEST_F(CommunityRolesTest, SignedOutOrLoadingAccountsHaveNoRolesAndAskNothing) {
  // The scripted answer would grant admin, so a question sent by mistake shows up in the roles as
  // well as in the request count.
  server.route("POST", "/api/functions/getMyRoles", ScriptedResponse{.body = R"({"result":{"admin":true}})"});
  toolkit::ProviderContainer c;
  // Read at once: the account state may still be loading; no question is asked then.
  const auto first = c.read(communityRolesProvider);
  EXPECT_EQ(first.valueOr(CommunityRoles::none()), CommunityRoles::none());
  // Once the account state has settled as signed out, the roles must be a finished "none", not a
  // lasting loading state.
  ASSERT_TRUE(pumpUntil([&] { return !c.read(authProvider).isLoading(); }));
  EXPECT_EQ(c.read(communityRolesProvider), AsyncValue<CommunityRoles>::data(CommunityRoles::none()));
  EXPECT_FALSE(c.read(canPreviewRegionProvider));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CommunityRolesTest, SignedInAccountsAskTheBackendAndLoseTheRolesAtSignOut) {
  // The token makes the account signed in, so it has to be stored before anything reads the
  // account state.
  storage->write(kSessionTokenKey, "r:tok");
  server.route("POST", "/api/functions/getMyRoles", ScriptedResponse{.body = R"({"result":{"publisher":true}})"});
  server.route("POST", "/api/functions/signOutDevice", ScriptedResponse{.body = R"({"result":{}})"});
  toolkit::ProviderContainer c;
  auto sub = c.listen(canPreviewRegionProvider, [](bool) {}, false);
  // This turns true only after the role answer has arrived, so the wait covers both loading the
  // account and asking the backend.
  ASSERT_TRUE(pumpUntil([&] { return c.read(canPreviewRegionProvider); }));
  // The second flag is the publisher one, the only role that the response grants.
  EXPECT_EQ(c.read(communityRolesProvider), AsyncValue<CommunityRoles>::data({false, true, false}));
  EXPECT_EQ(c.read(templatePublisherProvider), AsyncValue<bool>::data(true));
  EXPECT_EQ(c.read(accountAdminProvider), AsyncValue<bool>::data(false));
  // Three providers have been read by now, yet they share one answer and cause one request.
  EXPECT_EQ(server.requestCount("/api/functions/getMyRoles"), 1u);
  EXPECT_EQ(server.requests().at(0).header("X-Parse-Session-Token"), "r:tok");

  await(c.notifier(authProvider).signOut());
  EXPECT_EQ(c.read(communityRolesProvider), AsyncValue<CommunityRoles>::data(CommunityRoles::none()));
  EXPECT_FALSE(c.read(canPreviewRegionProvider));
  // Still one request: signing out drops the roles without asking the backend again.
  EXPECT_EQ(server.requestCount("/api/functions/getMyRoles"), 1u);
}

TEST_F(CommunityRolesTest, AFailedRoleCheckIsLoggedAndMeansNoRoles) {
  storage->write(kSessionTokenKey, "r:tok");
  server.route("POST", "/api/functions/getMyRoles",
               ScriptedResponse{.status = 500, .body = R"({"code":1,"error":"down"})"});
  CapturedLog log;
  toolkit::ProviderContainer c;
  auto sub = c.listen(communityRolesProvider, [](const AsyncValue<CommunityRoles>&) {});
  // Both conditions are needed, as the count alone already holds while the answer is on its way.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1 && !c.read(communityRolesProvider).isLoading(); }));
  // The failure is turned into a finished "none", so readers of the roles have no error state to
  // handle.
  EXPECT_EQ(c.read(communityRolesProvider), AsyncValue<CommunityRoles>::data(CommunityRoles::none()));
  // The 500 is the HTTP status, while the 1 and "down" come from the response body.
  EXPECT_TRUE(log.contains("community: role check failed: ParseException(500/1): down"));
  EXPECT_EQ(log.contains("r:tok"), false);
}

}  // namespace
}  // namespace kestrune
