/*
 * Keeps a process-wide list of callbacks and runs it when Qt announces that the application is
 * about to quit. beforeExit installs the listener and adds to the list, and the listener's
 * connection starts handleExitRequest.
 */
#include "app/vellicor_app/app_exit_gate.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <exception>
#include <memory>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log kLog("quit");

// A static inside a function exists from its first use, whatever order the files' globals are
// initialised in.
std::vector<AppExitGate::Callback>& callbacks() {
  static std::vector<AppExitGate::Callback> list;
  return list;
}

// The application-lifecycle listener that carries the exit-request handler.
std::unique_ptr<QObject>& listener() {
  static std::unique_ptr<QObject> object;
  return object;
}

// The 3D showcase registers the stop of its frame loop through the gate.
const bool kShowcaseWired = [] {
  setShowcaseExitRegistrar([](void (*callback)()) { AppExitGate::beforeExit(callback); });
  return true;
}();

}  // namespace

void AppExitGate::beforeExit(Callback callback) {
  install();
  auto& list = callbacks();
  // Compared by function address: registering first, failing, first, last leaves three entries.
  if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
}

void AppExitGate::install() {
  if (listener()) return;
  listener() = std::make_unique<QObject>();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // The listener is the connection's context object, so destroying it in resetForTesting also
    // disconnects the handler.
    QObject::connect(app, &QCoreApplication::aboutToQuit, listener().get(),
                     [] { toolkit::detach(handleExitRequest(), "exit request"); });
  }
}

QCoro::Task<AppExitResponse> AppExitGate::handleExitRequest() {
  // Iterating a copy stays valid even if a callback registers another one.
  const std::vector<Callback> snapshot = callbacks();
  for (Callback callback : snapshot) {
    // Caught per callback, so the ones after a failure still run.
    try {
      callback();
    } catch (...) {
      kLog.info("before-exit work failed - " + exceptionText(std::current_exception()));
    }
  }
  co_return AppExitResponse::exit;
}

const std::vector<AppExitGate::Callback>& AppExitGate::exitCallbacks() { return callbacks(); }

bool AppExitGate::isInstalled() { return listener() != nullptr; }

void AppExitGate::resetForTesting() {
  callbacks().clear();
  listener().reset();
}

}  // namespace kestrune
