#pragma once
// Framework errors: failures caught where the toolkit runs application code (actions of
// buttons and notices, listeners, event handlers, detached tasks). Each is logged with its
// context and then handed to the one framework error handler the application installed.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace toolkit {

// A rule of the toolkit itself was broken (a call from the wrong thread, an input state out
// of step); an assertion of the toolkit.
class ToolkitError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct FrameworkErrorDetails {
  std::exception_ptr exception;
  std::string text;     // what() of the exception, or "unknown error"
  std::string context;  // what was running ("running a notice action")
};

// The text of a caught exception: what() of a std::exception, else "unknown error".
std::string describeError(const std::exception_ptr& error);
// True for a ToolkitError or an assertion (any std::logic_error).
bool isToolkitOrAssertionError(const std::exception_ptr& error);

// Logs the error as severe, then hands it to the framework error handler.
void reportError(std::exception_ptr error, const std::string& context);
// Hands the error to the framework error handler without logging (the caller logged it).
void dispatchFrameworkError(const FrameworkErrorDetails& details);

using FrameworkErrorHandler = std::function<void(const FrameworkErrorDetails& details)>;
// The handler now installed (empty when none), so a new one can chain to it.
FrameworkErrorHandler frameworkErrorHandler();
// An empty function removes the handler. UI thread only.
void setFrameworkErrorHandler(FrameworkErrorHandler handler);

}  // namespace toolkit
