/*
 * Logs errors caught elsewhere and passes them to one installed handler, which handlerSlot keeps.
 * reportError describes the error, logs it and then dispatches it; an exception thrown by the
 * handler is caught and logged.
 */
#include "toolkit/core/error_reporting.h"

#include "toolkit/core/logger.h"

namespace toolkit {

namespace {
FrameworkErrorHandler& handlerSlot() {
  static FrameworkErrorHandler h;
  return h;
}
}  // namespace

std::string describeError(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow, which is undefined for null, and ends as "unknown error".
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

bool isToolkitOrAssertionError(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::logic_error&) {
    return true;
  } catch (...) {
  }
  return false;
}

void dispatchFrameworkError(const FrameworkErrorDetails& details) {
  // A copy: the handler may replace itself.
  const FrameworkErrorHandler handler = handlerSlot();
  if (!handler) return;
  try {
    handler(details);
  } catch (...) {
    static const Logger log("toolkit");
    log.severe("the framework error handler failed: " + describeError(std::current_exception()));
  }
}

void reportError(std::exception_ptr error, const std::string& context) {
  // Taken before error is moved into the details below, so the log and the handler get the same
  // text.
  const std::string what = describeError(error);
  static const Logger log("toolkit");
  log.severe("error while " + context + ": " + what);
  dispatchFrameworkError({std::move(error), what, context});
}

FrameworkErrorHandler frameworkErrorHandler() { return handlerSlot(); }

void setFrameworkErrorHandler(FrameworkErrorHandler handler) { handlerSlot() = std::move(handler); }

}  // namespace toolkit
