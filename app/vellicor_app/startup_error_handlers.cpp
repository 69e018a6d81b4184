/*
 * Sends errors to analytics along two routes that share one service lookup. Framework errors run
 * through a closure that filters, reports as non-fatal and forwards to the handler it replaced. A
 * terminating program runs through a plain function, which cannot capture anything and so finds
 * its lookup and predecessor in a function-local static that installation fills in. The service is
 * looked up only when an error arrives, and an empty lookup or null service just skips the report.
 */
#include "app/vellicor_app/startup_error_handlers.h"

#include <execinfo.h>

#include <cstdlib>

#include "toolkit/core/logger.h"

namespace kestrune {

namespace {

struct TerminateState {
  AnalyticsLookup analytics;
  std::terminate_handler previous = nullptr;
};

TerminateState& terminateState() {
  static TerminateState state;
  return state;
}

[[noreturn]] void onTerminate() {
  TerminateState& state = terminateState();
  // An exception escaping a terminate handler would call terminate again, so a failing report is
  // swallowed and the previous handler still gets its turn.
  try {
    reportUncaughtError(state.analytics, std::current_exception(), currentStackTrace());
  } catch (...) {
  }
  if (state.previous) state.previous();
  // Reached when there is no previous handler or it returns; a terminate handler must not return.
  std::abort();
}

}  // namespace

std::string currentStackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return {};
  std::string trace;
  // The first frame is this function.
  for (int i = 1; i < count; ++i) {
    trace += symbols[i];
    trace += '\n';
  }
  // The array and its strings are one allocation, so a single free releases both.
  std::free(symbols);
  return trace;
}

toolkit::FrameworkErrorHandler kestruneFrameworkErrorHandler(AnalyticsLookup analytics,
                                                             toolkit::FrameworkErrorHandler previous) {
  return [analytics = std::move(analytics), previous = std::move(previous)](const toolkit::FrameworkErrorDetails& e) {
    if (toolkit::isToolkitOrAssertionError(e.exception) && e.text.find("_pressedKeys") != std::string::npos) return;
    if (analytics) {
      if (auto service = analytics()) {
        service->trackError(e.exception ? e.exception : std::make_exception_ptr(std::runtime_error(e.text)),
                            currentStackTrace(), false);
      }
    }
    if (previous) previous(e);
  };
}

bool reportUncaughtError(const AnalyticsLookup& analytics, const std::exception_ptr& error, const std::string& stack) {
  static const toolkit::Logger log("kestrune");
  const std::string text = error ? toolkit::describeError(error) : std::string("the program was ended");
  log.severe("uncaught error: " + text);
  if (analytics) {
    if (auto service = analytics()) {
      service->trackError(error ? error : std::make_exception_ptr(std::runtime_error(text)), stack, true);
    }
  }
  return false;
}

void installKestruneErrorHandlers(AnalyticsLookup analytics) {
  toolkit::setFrameworkErrorHandler(kestruneFrameworkErrorHandler(analytics, toolkit::frameworkErrorHandler()));
  TerminateState& state = terminateState();
  // Stored before onTerminate goes live, so a terminate right after the switch already finds the
  // lookup.
  state.analytics = std::move(analytics);
  const std::terminate_handler previous = std::set_terminate(onTerminate);
  // Installing twice must not chain the handler to itself.
  if (previous != onTerminate) state.previous = previous;
}

}  // namespace kestrune
