#pragma once
// Hands the MCP showcase tools what only the showcase screen's side has: scene leases (the
// live viewport's driver, or a headless scene), the exporter of the export seams and the
// backdrop colour drawn from the app icon.
#include "toolkit/state/provider_container.h"

namespace kestrune {

void installShowcaseMcpSceneSeams(toolkit::ProviderContainer& container);

}  // namespace kestrune
