/*
 * Checks that the lookups return a usable service from a working container and null when the
 * provider's creation throws.
 */
#include "app/services/analytics/analytics_service.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(AnalyticsOrNull, YieldsTheServiceOrNullWhenItsProviderFails) {
  toolkit::ProviderContainer working;
  auto service = analyticsOrNullFrom(working);
  ASSERT_NE(service, nullptr);
  service->trackUiModeSwitched("simple", "menu");  // records nothing, must not throw
  // The same pointer comes back, so the container keeps the service it created.
  EXPECT_EQ(analyticsOrNullFrom(working), service);

  toolkit::ProviderContainer broken;
  broken.overrideWith(analyticsServiceProvider, [](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> {
    throw std::runtime_error("no session store");
  });
  EXPECT_EQ(analyticsOrNullFrom(broken), nullptr);

  // From a provider's own creation.
  const toolkit::Provider<bool> reader(
      [](toolkit::Ref& ref) { return analyticsOrNull(ref) != nullptr; }, "reader");
  // The reader reduces the lookup to a bool, so the failure shows as false and not as an
  // exception.
  EXPECT_TRUE(working.read(reader));
  EXPECT_FALSE(broken.read(reader));
}

}  // namespace
}  // namespace kestrune
