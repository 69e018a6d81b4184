/*
 * Defines the provider whose notifier starts without a pointer position.
 */
#include "app/state/cursor_position_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<CursorPositionNotifier> cursorPositionProvider(
    [](toolkit::Ref&) { return std::make_unique<CursorPositionNotifier>(); }, "cursorPosition");

}  // namespace kestrune
