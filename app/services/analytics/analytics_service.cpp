/*
 * Provides the analytics service and two lookups for it, one through a Ref and one through a
 * container. Both turn a std::exception from the provider into a debug line and a null result, so
 * an event is skipped instead of failing the action that raised it.
 */
#include "app/services/analytics/analytics_service.h"

#include "app/core/log.h"

namespace kestrune {

namespace {
const Log& log() {
  static const Log l("analytics");
  return l;
}
}  // namespace

const toolkit::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider(
    [](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> {
      return std::make_shared<DisabledAnalyticsService>();
    },
    "analyticsService");

std::shared_ptr<AnalyticsService> analyticsOrNull(toolkit::Ref& ref) {
  try {
    // Creation may run inside this read, so a failing override surfaces here.
    return ref.read(analyticsServiceProvider);
  } catch (const std::exception& e) {
    log().debug(std::string("analytics unavailable (") + e.what() + ") - event skipped");
    return nullptr;
  }
}

std::shared_ptr<AnalyticsService> analyticsOrNullFrom(toolkit::ProviderContainer& container) {
  try {
    return container.read(analyticsServiceProvider);
  } catch (const std::exception& e) {
    log().debug(std::string("analytics unavailable (") + e.what() + ") - event skipped");
    return nullptr;
  }
}

}  // namespace kestrune
