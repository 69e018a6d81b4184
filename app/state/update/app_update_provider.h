#pragma once
// The update the shell offers, if any: the title bar shows its "Update" pill while one is
// offered, and a tap asks the update service for an interactive check.
#include <QCoroTask>

#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct AppUpdateOffer {
  std::string displayVersion;  // the offered release's version text
  bool operator==(const AppUpdateOffer&) const = default;
};

// An update of a web deployment; never offered in this edition.
struct WebUpdateOffer {
  std::string version;
  bool operator==(const WebUpdateOffer&) const = default;
};
extern const toolkit::Provider<std::optional<WebUpdateOffer>> webUpdateProvider;

// The newest release the feed offers above the installed build (updateAvailableProvider),
// none while it is loading, failed or absent. The dismissed build does not change it.
extern const toolkit::Provider<std::optional<AppUpdateOffer>> appUpdateProvider;

// Runs the environment's apply-update (an interactive check of the update service).
QCoro::Task<void> applyAppUpdate(toolkit::ProviderContainer& container);

}  // namespace kestrune
