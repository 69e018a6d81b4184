#pragma once
// The update the shell offers, if any: the title bar shows its pill while one is offered.
// This edition has no update service, so nothing sets it and no offer is shown.
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace kestrune {

struct AppUpdateOffer {
  std::string displayVersion;  // the offered release's version text
  bool operator==(const AppUpdateOffer&) const = default;
};

extern const toolkit::StateProvider<std::optional<AppUpdateOffer>> appUpdateProvider;

}  // namespace kestrune
