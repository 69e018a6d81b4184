#pragma once
// Leaving an open mask-refine session without keeping its result.
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Ends the open mask-refine session and puts the live document back to the state it had
// when the session opened. Returns at once when no session is open.
void cancelMaskRefineSession(toolkit::ProviderContainer& reader);

}  // namespace kestrune
