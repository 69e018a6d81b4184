#pragma once
// Leaving an open generator-layer edit session from the editor's session routing.
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Ends the open generator edit session without keeping its changes; returns at once when none
// is open.
void cancelGeneratorEdit(toolkit::ProviderContainer& reader);

// Before a command of another tool runs: ends the open generator edit session and answers
// whether there was one to end.
bool resolveGeneratorSessionForForeignCommand(toolkit::ProviderContainer& reader);

}  // namespace kestrune
