#pragma once
// The ordered shutdown before an installer runs: end the crash-tracking run cleanly, let
// the window close, wait (at most 500 ms) for pending JSON writes, destroy the window.
// Every step is waited for and its failure swallowed; a failing or late step never stops
// the next.
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrune {

class QuitForUpdate {
 public:
  using Step = std::function<QCoro::Task<void>()>;
  static constexpr std::chrono::milliseconds kSettleLimit{500};

  static QCoro::Task<void> run(Step destroyWindow, Step allowClose);

  struct Steps {
    Step endRun;       // the crash-tracking run ends cleanly
    Step allowClose;
    Step settle;       // pending JSON writes
    Step destroyWindow;
    std::chrono::milliseconds settleLimit = kSettleLimit;
  };
  // run() with every step given.
  static QCoro::Task<void> runSteps(Steps steps);

  // Waits for `step` (none: nothing), giving up once `limit` passes; swallows any failure.
  // True when the step ended (well or not) within the limit.
  static QCoro::Task<bool> _quietly(Step step, std::optional<std::chrono::milliseconds> limit = std::nullopt);
};

}  // namespace kestrune
