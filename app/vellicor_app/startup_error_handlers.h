#pragma once
// The two error handlers start-up installs: framework errors (failed detached tasks,
// exceptions out of event handlers and UI callbacks) go to analytics as non-fatal errors and
// on to the handler that was there before; an uncaught error that ends the program goes to
// analytics as fatal before the previous terminate handler runs.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app/online/analytics/analytics_service.h"
#include "toolkit/core/error_reporting.h"

namespace kestrune {

using AnalyticsLookup = std::function<std::shared_ptr<AnalyticsService>()>;

// The stack of the calling thread, one frame a line.
std::string currentStackTrace();

// The framework error handler: an error of the toolkit or an assertion whose text contains
// "_pressedKeys" (the key state running out of step with the system's) is dropped
// altogether; any other is reported to analytics as non-fatal, then handed to `previous`.
toolkit::FrameworkErrorHandler kestruneFrameworkErrorHandler(AnalyticsLookup analytics,
                                                             toolkit::FrameworkErrorHandler previous);

// The uncaught-error report: the exception being handled (if any) is sent to analytics as a
// fatal error. False: the error counts as not handled.
bool reportUncaughtError(const AnalyticsLookup& analytics, const std::exception_ptr& error, const std::string& stack);

// Installs both: the framework handler chained to the one installed now, and a
// std::set_terminate handler that reports and then calls the previous terminate handler.
void installKestruneErrorHandlers(AnalyticsLookup analytics);

}  // namespace kestrune
