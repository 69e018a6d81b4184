/*
 * Defines the provider for the generate preview, whose generation starts at 0 with no layer or
 * prompt.
 */
#include "app/state/generate_preview_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<GeneratePreviewSessionNotifier> generatePreviewSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<GeneratePreviewSessionNotifier>(); }, "generatePreviewSession");

}  // namespace kestrune
