/*
 * Runs the shutdown steps one after another and keeps going when a step throws. A step without a
 * limit is awaited directly, while a limited one runs detached and races a timer, so the sequence
 * can move on without it. run() supplies the real crash-report and JSON-store steps, and
 * runSteps() fixes their order.
 */
#include "app/online/update/quit_for_update.h"

#include <memory>

#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "app/core/native_crash_report.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"

namespace kestrune {

namespace {

const Log& quitForUpdateLog() {
  static const Log l("update");
  return l;
}

// Runs the step to its end, whatever the waiter does meanwhile.
QCoro::Task<void> finishStep(QuitForUpdate::Step step, toolkit::Completer<bool> done) {
  try {
    auto running = step();
    co_await std::move(running);
  } catch (...) {
  }
  done.complete(true);
}

}  // namespace

QCoro::Task<bool> QuitForUpdate::_quietly(Step step, std::optional<std::chrono::milliseconds> limit) {
  // An absent step counts as ended in time.
  if (!step) co_return true;
  if (!limit) {
    try {
      auto running = step();
      co_await std::move(running);
    } catch (...) {
    }
    co_return true;
  }
  toolkit::Completer<bool> done("quit step");
  auto waiting = done.future();
  auto timer = std::make_shared<toolkit::OneShotTimer>();
  timer->start(*limit, [done] { done.complete(false); });
  // Detached, so reaching the limit ends only the wait and not the step. If settling takes 700 ms
  // against a 500 ms limit, false comes back at 500 ms and the writes carry on.
  toolkit::detach(finishStep(std::move(step), done), "quit step");
  const bool inTime = co_await std::move(waiting);
  // The step may have ended first, and the timer is then no longer needed.
  timer->cancel();
  co_return inTime;
}

QCoro::Task<void> QuitForUpdate::runSteps(Steps steps) {
  auto ending = _quietly(std::move(steps.endRun));
  co_await std::move(ending);
  auto allowing = _quietly(std::move(steps.allowClose));
  co_await std::move(allowing);
  auto settling = _quietly(std::move(steps.settle), steps.settleLimit);
  // A timeout is only logged; the window is destroyed all the same.
  if (!co_await std::move(settling)) {
    quitForUpdateLog().debug("QuitForUpdate: JSON writes did not settle in " + std::to_string(steps.settleLimit.count()) + " ms");
  }
  auto destroying = _quietly(std::move(steps.destroyWindow));
  co_await std::move(destroying);
}

// The parameter order is not the running order: allowClose runs before destroyWindow.
QCoro::Task<void> QuitForUpdate::run(Step destroyWindow, Step allowClose) {
  Steps steps;
  steps.endRun = []() -> QCoro::Task<void> {
    NativeCrashReport::endRunCleanly();
    co_return;
  };
  steps.allowClose = std::move(allowClose);
  steps.settle = []() -> QCoro::Task<void> {
    auto settling = JsonFileStore::settle();
    co_await std::move(settling);
  };
  steps.destroyWindow = std::move(destroyWindow);
  auto running = runSteps(std::move(steps));
  co_await std::move(running);
}

}  // namespace kestrune
