/*
 * Defines the provider whose factory builds the document history's notifier.
 */
#include "app/state/history_state.h"

namespace kestrune {

const toolkit::StateNotifierProvider<HistoryNotifier> historyStateProvider(
    [](toolkit::Ref&) { return std::make_unique<HistoryNotifier>(); }, "historyState");

}  // namespace kestrune
