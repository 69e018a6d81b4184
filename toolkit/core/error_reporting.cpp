#include "toolkit/core/error_reporting.h"

#include "toolkit/core/logger.h"

namespace toolkit {

namespace {
ErrorHook& hook() {
  static ErrorHook h;
  return h;
}
}  // namespace

void reportError(std::exception_ptr error, const std::string& context) {
  std::string what = "unknown error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  static const Logger log("toolkit");
  log.severe("error while " + context + ": " + what);
  if (auto h = hook()) h(what, context);
}

void setErrorHook(ErrorHook h) { hook() = std::move(h); }

}  // namespace toolkit
