#pragma once
// What the undo routing and the history hooks do to an open liquify session.
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Step the open session back / forward. Both answer false.
bool undoLiquifySession(toolkit::ProviderContainer& reader);
bool redoLiquifySession(toolkit::ProviderContainer& reader);

// Keeps the strokes of the open session in the document and ends the session. Returns at
// once when none is open.
void commitLiquifySession(toolkit::ProviderContainer& reader);

}  // namespace kestrune
