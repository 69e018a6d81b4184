/*
 * Runs the application's analytics service against a loopback server, with storage in memory and a
 * clock that the tests move by hand. Tests that capture events or change the sharing choice first
 * write the stored preference and any account keys, then make a container, read the service and
 * wait for consent and account to load. They check the local queue as well as the request bodies
 * that reach the server. The property builder and the factory installation are tested separately.
 */
#include "app/state/analytics/analytics_provider.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"
#include "app/online/account/auth_service.h"
#include "app/online/account/backend_config.h"
#include "app/online/account/client_build_info.h"
#include "app/online/account/session_store.h"
#include "app/online/analytics/analytics_identity.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/app_theme_choice.h"
#include "toolkit/async/clock.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/secure_storage.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

constexpr const char* kKey = "phc_0123456789abcdefghijABCDEFGHIJ0123456789abcd";
// Distinctive enough to search for in the request body and the log.
constexpr const char* kEmail = "Someone.Private@example.com";

// The application's service in a container of its own: analytics settings pointing at a
// loopback "/batch/", preferences and secure storage in memory, a virtual clock.
class AnalyticsProviderTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    server.route("POST", "/batch/", ScriptedResponse{.status = 200, .body = "{}"});
    // The first two settings stay empty; uploads go to the loopback address and arrive at the
    // route above.
    setBackendSettingsForTesting(BackendSettings{"", "", server.baseUrl(), kKey});
    storage = std::make_shared<toolkit::InMemorySecureStorage>();
    // A known anonymous id lets the tests compare it in the events.
    storage->write(kAnalyticsDistinctIdKey, "anon-42");
    toolkit::setSecureStorageForTesting(storage);
  }
  void TearDown() override {
    // The container goes first and pending work is pumped out before the storage and settings it
    // relies on are put back.
    container.reset();
    EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
    toolkit::setSecureStorageForTesting(nullptr);
    setBackendSettingsForTesting(std::nullopt);
    testing::StorageTest::TearDown();
  }

  // Writes the session's keys straight into storage, so it has to run before the container loads
  // the account.
  void signIn() {
    storage->write(kSessionTokenKey, "r:token-value");
    storage->write(kAccountEmailKey, kEmail);
    storage->write(kAccountUserIdKey, "user-7");
  }
  // Replaces the fixture's container, so a reference returned by an earlier call is no longer
  // valid.
  toolkit::ProviderContainer& make() {
    container = std::make_unique<toolkit::ProviderContainer>();
    container->overrideWith(analyticsServiceProvider, [](toolkit::Ref& ref) { return createAnalyticsService(ref); });
    // A fixed theme makes the expected "theme" property independent of stored preferences.
    container->overrideWith(appThemeProvider,
                            [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::sepia); });
    return *container;
  }
  // Consent and account load asynchronously; pumping until both are there keeps the later steps
  // from depending on timing.
  void settle(toolkit::ProviderContainer& c) {
    ASSERT_TRUE(pumpUntil([&] {
      return c.read(appPreferencesProvider).consentResolved && !c.read(authProvider).isLoading();
    }));
  }
  // The events of the i-th request. The at() call throws when there is no such request, so wait
  // for its arrival first.
  json batch(std::size_t i) const { return toolkit::parseJsonText<json>(server.requests().at(i).body)["batch"]; }

  toolkit::testing::LoopbackHttpServer server;
  toolkit::VirtualClock clock;
  std::shared_ptr<toolkit::InMemorySecureStorage> storage;
  std::unique_ptr<toolkit::ProviderContainer> container;
};

TEST_F(AnalyticsProviderTest, EventsWaitForConsentThenCarryTheBaseProperties) {
  prefs_->setBool("kestrune_analytics_enabled", true);
  signIn();
  auto& c = make();
  auto service = c.read(analyticsServiceProvider);
  ASSERT_TRUE(service->configured());
  settle(c);
  c.notifier(appVersionProvider).setState("3.1.0");
  // The build facts come from a detached task, so the probe is captured repeatedly until an event
  // carries "os_version". That event is the last in the queue, which is why the checks below look
  // at the back of the batch.
  ASSERT_TRUE(pumpUntil([&] {
    await(service->capture("probe"));
    const bool hasBuild = service->queue().back()["properties"].contains("os_version");
    return hasBuild;
  }));
  clock.advance(15s);  // the provider's automatic upload
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
  const json sent = batch(0);
  const json& p = sent.back()["properties"];
  EXPECT_EQ(p["app_version"], "3.1.0");
  EXPECT_EQ(p["platform"], "Linux");
  EXPECT_EQ(p["theme"], "sepia");
  EXPECT_EQ(p["ui_mode"], "design");
  EXPECT_EQ(p["distribution"], "direct");
  EXPECT_EQ(p["edition"], "vellicor");
  EXPECT_EQ(p["locale"], systemLocaleTag());
  EXPECT_EQ(p["os_version"], operatingSystemVersion());
  EXPECT_EQ(p["distinct_id"], "anon-42");
  EXPECT_EQ(p["$set"], (json{{"user_ref", *analyticsUserRef(std::string(kEmail))}}));
  // The account appears only as its derived reference; the address itself must reach neither the
  // request nor the log.
  EXPECT_EQ(server.requests().at(0).body.find(kEmail), std::string::npos);
  EXPECT_FALSE(logged(kEmail));
}

TEST_F(AnalyticsProviderTest, BasePropertiesLeaveOutWhatIsUnknown) {
  const json p = buildAnalyticsBaseProperties("unknown", "en-US", "classicDark", "photo", {}, std::string(""));
  // Comparing the whole object also catches a key that should have been left out: no build facts
  // and an empty e-mail add nothing.
  EXPECT_EQ(p, (json{{"app_version", "unknown"}, {"platform", "Linux"}, {"locale", "en-US"},
                     {"theme", "classicDark"}, {"ui_mode", "photo"}, {"distribution", "direct"},
                     {"edition", "vellicor"}}));
  // The "appVersion" among the build facts is not copied; "app_version" comes from the argument
  // alone.
  const json q = buildAnalyticsBaseProperties("1", "vi-VN", "light", "design",
                                              {{"build", "77"}, {"osVersion", "Debian"}, {"appVersion", "1"}},
                                              std::string("a@b.c"));
  EXPECT_EQ(q["build"], "77");
  EXPECT_EQ(q["os_version"], "Debian");
  EXPECT_EQ(q["$set"]["user_ref"], *analyticsUserRef(std::string("a@b.c")));
}

TEST_F(AnalyticsProviderTest, OptingOutEmptiesTheQueueAndNothingLeaves) {
  prefs_->setBool("kestrune_analytics_enabled", true);
  auto& c = make();
  auto service = c.read(analyticsServiceProvider);
  settle(c);
  for (int i = 0; i < 5; ++i) await(service->capture("e" + std::to_string(i)));
  // Checked before opting out, so that the empty queue afterwards is known to come from the change
  // of choice.
  ASSERT_EQ(service->queue().size(), 5u);
  await(c.notifier(appPreferencesProvider).setShareUsageData(false));
  EXPECT_TRUE(service->queue().empty());
  // More captures and two full upload periods of 15 s must still send nothing.
  for (int i = 0; i < 25; ++i) await(service->capture("later"));
  clock.advance(30s);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(server.requestCount(), 0u);
  // The choice has to be stored as well; a missing value would read as true and fail here.
  EXPECT_FALSE(prefs_->getBool("kestrune_analytics_enabled").value_or(true));
}

TEST_F(AnalyticsProviderTest, OptingInWhileSignedInIdentifiesTheUser) {
  struct Case {
    bool signedIn;
    bool identifies;
  };
  for (const Case& k : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(k.signedIn);
    // Each case starts with no recorded requests and new storage, so the account keys of the first
    // case cannot sign in the second.
    server.clearRequests();
    storage = std::make_shared<toolkit::InMemorySecureStorage>();
    storage->write(kAnalyticsDistinctIdKey, "anon-42");
    toolkit::setSecureStorageForTesting(storage);
    // Starts opted out, because the service reacts only when the choice changes.
    prefs_->setBool("kestrune_analytics_enabled", false);
    if (k.signedIn) signIn();
    auto& c = make();
    auto service = c.read(analyticsServiceProvider);
    settle(c);
    ASSERT_FALSE(c.read(appPreferencesProvider).shareUsageData);
    await(c.notifier(appPreferencesProvider).setShareUsageData(true));
    if (k.identifies) {
      // The clock is not advanced: identifying is sent at once and does not wait for the periodic
      // upload.
      ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
      const json sent = batch(0);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["event"], "$identify");
      // The account's id becomes the distinct id, and the earlier anonymous id travels along in
      // "$anon_distinct_id".
      EXPECT_EQ(sent[0]["properties"]["distinct_id"], "user-7");
      EXPECT_EQ(sent[0]["properties"]["$anon_distinct_id"], "anon-42");
      EXPECT_EQ(service->identifiedId(), "user-7");
    } else {
      ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
      EXPECT_EQ(server.requestCount(), 0u);
      EXPECT_EQ(service->identifiedId(), std::nullopt);
    }
  }
}

TEST_F(AnalyticsProviderTest, InstalledFactoryMakesTheApplicationService) {
  toolkit::ProviderContainer plain;
  EXPECT_FALSE(plain.read(analyticsServiceProvider)->configured());
  installAnalyticsService();
  toolkit::ProviderContainer wired;
  EXPECT_TRUE(wired.read(analyticsServiceProvider)->configured());
  // The factory is global, so it is taken out again to keep it from affecting other tests.
  setAnalyticsServiceFactory(nullptr);
  // With an endpoint but no key, even the application's service counts as not configured.
  setBackendSettingsForTesting(BackendSettings{"", "", server.baseUrl(), ""});
  toolkit::ProviderContainer noKey;
  installAnalyticsService();
  EXPECT_FALSE(noKey.read(analyticsServiceProvider)->configured());
  setAnalyticsServiceFactory(nullptr);
}

}  // namespace
}  // namespace kestrune
