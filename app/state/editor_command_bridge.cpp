/*
 * Defines the provider whose factory makes a notifier that starts with a null bridge.
 */
#include "app/state/editor_command_bridge.h"

namespace kestrune {

const toolkit::StateNotifierProvider<EditorCommandBridgeNotifier> editorCommandBridgeProvider(
    [](toolkit::Ref&) { return std::make_unique<EditorCommandBridgeNotifier>(); }, "editorCommandBridge");

}  // namespace kestrune
