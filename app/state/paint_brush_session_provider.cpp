/*
 * Defines the provider whose notifier starts without a paint-brush session, so readers first find
 * none.
 */
#include "app/state/paint_brush_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<PaintBrushSessionNotifier> paintBrushSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<PaintBrushSessionNotifier>(); }, "paintBrushSession");

}  // namespace kestrune
