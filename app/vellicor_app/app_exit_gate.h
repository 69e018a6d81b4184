#pragma once
// Work that must run before the application exits: callbacks registered once each, run in
// registration order when an exit is requested; a failing one is logged and the exit goes on.
#include <QCoroTask>

#include <vector>

namespace kestrune {

enum class AppExitResponse { exit, cancel };

class AppExitGate {
 public:
  using Callback = void (*)();

  // Installs the exit-request handler, then adds the callback unless it is already listed.
  static void beforeExit(Callback callback);
  // Installs the exit-request handler once (it runs when the application is about to quit).
  static void install();
  // Runs a copy of the list in order; always answers that the application may exit.
  static QCoro::Task<AppExitResponse> handleExitRequest();

  static const std::vector<Callback>& exitCallbacks();
  static bool isInstalled();
  static void resetForTesting();
};

}  // namespace kestrune
