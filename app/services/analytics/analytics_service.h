#pragma once
// Product analytics as the rest of the application calls it. Until uploads are built, the
// provider yields a service that records nothing.
#include <memory>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  // Event "ui_mode_switched" with the properties "mode" and "source".
  virtual void trackUiModeSwitched(const std::string& mode, const std::string& source) = 0;
};

// Analytics switched off: every event is dropped.
class DisabledAnalyticsService : public AnalyticsService {
 public:
  void trackUiModeSwitched(const std::string&, const std::string&) override {}
};

extern const toolkit::Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;

// The service, or null when reading its provider fails; never throws.
std::shared_ptr<AnalyticsService> analyticsOrNull(toolkit::Ref& ref);
std::shared_ptr<AnalyticsService> analyticsOrNullFrom(toolkit::ProviderContainer& container);

}  // namespace kestrune
