#include "app/state/session_undo_router.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/state/editor/runtime/cancel_mask_refine_session.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/state/liquify_session_actions.h"
#include "app/state/liquify_session_provider.h"
#include "app/state/mask_refine_session_provider.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune {
namespace {

// One navigation in the order of requests; the next one steps only after it ended.
struct NavigationTurn {
  bool ended = false;
  std::vector<toolkit::Completer<void>> waiters;
};

std::shared_ptr<NavigationTurn>& latestTurn() {
  static std::shared_ptr<NavigationTurn> turn;
  return turn;
}

// Marks the turn ended however the navigation ends, and wakes the one after it.
struct EndTurn {
  std::shared_ptr<NavigationTurn> turn;
  ~EndTurn() {
    turn->ended = true;
    auto waiters = std::move(turn->waiters);
    for (auto& waiter : waiters) waiter.complete();
  }
};

}  // namespace

bool undoActiveSession(toolkit::ProviderContainer& reader) {
  if (reader.read(liquifySessionProvider)) {
    undoLiquifySession(reader);
    return true;
  }
  if (reader.read(maskRefineSessionProvider)) {
    cancelMaskRefineSession(reader);
    closeFloatingPanel(kSelectAndMaskPanelId);
    return true;
  }
  return false;
}

bool redoActiveSession(toolkit::ProviderContainer& reader) {
  if (reader.read(liquifySessionProvider)) {
    redoLiquifySession(reader);
    return true;
  }
  return reader.read(maskRefineSessionProvider).has_value();
}

QCoro::Task<void> dischargeAndNavigate(std::function<void()> step) {
  std::shared_ptr<NavigationTurn> previous = latestTurn();
  auto mine = std::make_shared<NavigationTurn>();
  latestTurn() = mine;
  EndTurn endTurn{mine};

  // Always a real suspension, so the step never runs inside the requesting call.
  co_await toolkit::resumeOnUiThread();
  QCoro::Task<void> bakes = PendingBakesRegistry::instance().awaitAll();
  co_await std::move(bakes);
  if (previous && !previous->ended) {
    toolkit::Completer<void> woke("earlier undo or redo");
    previous->waiters.push_back(woke);
    QCoro::Task<void> earlier = woke.future();
    co_await std::move(earlier);
  }
  step();
}

// The history may go while the step waits (its tab closed during a bake): the step then
// does nothing.
QCoro::Task<void> performUndo(toolkit::ProviderContainer& reader, HistoryManager& history, CommandContext& context) {
  if (undoActiveSession(reader)) co_return;
  QCoro::Task<void> navigation = dischargeAndNavigate([alive = history.lifetime(), &history, &context] {
    if (!alive.expired()) history.undo(context);
  });
  co_await std::move(navigation);
}

QCoro::Task<void> performRedo(toolkit::ProviderContainer& reader, HistoryManager& history, CommandContext& context) {
  if (redoActiveSession(reader)) co_return;
  QCoro::Task<void> navigation = dischargeAndNavigate([alive = history.lifetime(), &history, &context] {
    if (!alive.expired()) history.redo(context);
  });
  co_await std::move(navigation);
}

}  // namespace kestrune
