#pragma once
// Routes every undo and redo the user asks for: an open liquify or mask-refine session
// takes it first; otherwise the given history steps once no background bake is pending.
//
// The session check runs at once, inside the call; the history step always runs later,
// after the requesting call has returned, and requests step the history in the order they
// were made. An error of the step ends the returned task with it. A history destroyed while
// its step waits (its tab closed during a bake) is not stepped; the context and the reader
// must outlive the task.
#include <QCoroTask>

#include <functional>

#include "app/commands/base/command.h"
#include "app/commands/base/history_manager.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The mask-refine panel that an undo closes with its session.
inline constexpr const char* kSelectAndMaskPanelId = "select_and_mask";

QCoro::Task<void> performUndo(toolkit::ProviderContainer& reader, HistoryManager& history, CommandContext& context);
QCoro::Task<void> performRedo(toolkit::ProviderContainer& reader, HistoryManager& history, CommandContext& context);

// True when an open edit session took the undo: a liquify session steps back (also with
// nothing to take back); a mask-refine session is cancelled and its panel closed.
bool undoActiveSession(toolkit::ProviderContainer& reader);
// True when an open edit session took the redo: a liquify session steps forward; a redo
// while a mask-refine session is open is swallowed.
bool redoActiveSession(toolkit::ProviderContainer& reader);

// Runs `step` after at least one turn of the event loop, once every pending background bake
// has ended and every earlier navigation has stepped.
QCoro::Task<void> dischargeAndNavigate(std::function<void()> step);

}  // namespace kestrune
