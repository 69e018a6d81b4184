/*
 * Defines the provider whose factory builds the prompt notifier, which starts with no target.
 */
#include "app/state/ai_edit/ai_edit_prompt_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<AiEditPromptNotifier> aiEditPromptProvider(
    [](toolkit::Ref&) { return std::make_unique<AiEditPromptNotifier>(); }, "aiEditPrompt");

}  // namespace kestrune
