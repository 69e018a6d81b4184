/*
 * Defines the provider that builds the frame content edit's notifier, which starts out holding no
 * edit.
 */
#include "app/state/frame_content_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<FrameContentEditNotifier> frameContentEditProvider(
    [](toolkit::Ref&) { return std::make_unique<FrameContentEditNotifier>(); }, "frameContentEdit");

}  // namespace kestrune
