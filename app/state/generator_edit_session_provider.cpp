/*
 * Defines the provider that builds the generator edit session's notifier, which starts out holding
 * no session.
 */
#include "app/state/generator_edit_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<GeneratorEditSessionNotifier> generatorEditSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<GeneratorEditSessionNotifier>(); }, "generatorEditSession");

}  // namespace kestrune
