#pragma once
// Errors caught where the UI calls user code (actions of buttons and notices, listeners):
// logged with the context, then handed to the hook the application installed.
#include <exception>
#include <functional>
#include <string>

namespace toolkit {

// `context` says what was running ("running a notice action").
void reportError(std::exception_ptr error, const std::string& context);

// Receives the error's text and the context; an empty function removes the hook.
using ErrorHook = std::function<void(const std::string& error, const std::string& context)>;
void setErrorHook(ErrorHook hook);

}  // namespace toolkit
