/*
 * Defines the provider whose notifier starts with no text being edited.
 */
#include "app/state/text_editing_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<TextEditingNotifier> textEditingProvider(
    [](toolkit::Ref&) { return std::make_unique<TextEditingNotifier>(); }, "textEditing");

}  // namespace kestrune
