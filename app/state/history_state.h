#pragma once
// The published summaries of the undo histories: the document's history behind
// historyStateProvider. The value and its notifier sit with the history itself
// (app/commands/base/history_state.h); the showcase histories publish into
// showcaseHistoryStateProvider (app/state/showcase/showcase_histories.h).
#include "app/commands/base/history_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The document history's summary; the editor's HistoryManager publishes into its notifier.
extern const toolkit::StateNotifierProvider<HistoryNotifier> historyStateProvider;

}  // namespace kestrune
