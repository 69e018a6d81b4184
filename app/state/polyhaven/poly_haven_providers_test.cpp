/*
 * Checks the version the client carries, the states of the listing and the browser filter. The
 * listing test follows one notifier against a scripted server, from loading to failure and, after
 * a retry, to data. It pumps the event loop while it waits for answers.
 */
#include "app/state/polyhaven/poly_haven_providers.h"

#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "app/state/analytics/analytics_provider.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::testing {
namespace {

TEST_F(PolyHavenTest, TheClientCarriesTheApplicationVersion) {
  toolkit::ProviderContainer container;
  // The version is set before the first read, because the client is built on that read from the
  // value then held.
  container.notifier(appVersionProvider).setState("4.2.1");
  // rfind from position 0 can match only at the start, so 0 means the user agent begins with this
  // text.
  EXPECT_EQ(container.read(polyHavenClientProvider)->userAgent().rfind("Kestrune/4.2.1", 0), 0u);
}

TEST_F(PolyHavenTest, TheListingLoadsFailsAndLoadsAgainOnRetry) {
  toolkit::ProviderContainer container;
  container.overrideWith(polyHavenClientProvider, [this](toolkit::Ref&) { return client_; });
  server_.route("GET", "/assets", ScriptedResponse{.status = 502});
  // The first read creates the notifier, whose constructor starts the load.
  EXPECT_TRUE(container.read(polyHavenHdrisProvider).isLoading());
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !container.read(polyHavenHdrisProvider).isLoading(); }));
  EXPECT_EQ(container.read(polyHavenHdrisProvider).error(), std::optional<std::string>("Poly Haven answered 502"));
  // The new answer has to be in place before retry, which starts the next load at once.
  server_.route("GET", "/assets", ScriptedResponse{.body = R"({"a": {"name": "A", "type": 0}})"});
  container.notifier(polyHavenHdrisProvider).retry();
  EXPECT_TRUE(container.read(polyHavenHdrisProvider).isLoading());
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return container.read(polyHavenHdrisProvider).hasValue(); }));
  EXPECT_EQ(container.read(polyHavenHdrisProvider).value()->at(0).id, "a");
  EXPECT_FALSE(container.read(polyHavenHdrisProvider).hasError());
}

TEST(HdriBrowserFilterProvider, TogglesTheCategoryAndKeepsTheRest) {
  toolkit::ProviderContainer container;
  auto& filter = container.notifier(hdriBrowserFilterProvider);
  filter.setQuery("sun");
  filter.toggleCategory("outdoor");
  filter.setResolution(PolyHavenResolution::r4k);
  EXPECT_EQ(container.read(hdriBrowserFilterProvider),
            (TextureBrowserFilter{"sun", std::string("outdoor"), PolyHavenResolution::r4k}));
  // A different category replaces the current one; toggling the one already set clears it, and the
  // query stays.
  filter.toggleCategory("indoor");
  EXPECT_EQ(container.read(hdriBrowserFilterProvider).category, std::optional<std::string>("indoor"));
  filter.toggleCategory("indoor");
  EXPECT_FALSE(container.read(hdriBrowserFilterProvider).category);
  EXPECT_EQ(container.read(hdriBrowserFilterProvider).query, "sun");
}

}  // namespace
}  // namespace kestrune::testing
