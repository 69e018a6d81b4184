#include "toolkit/async/detach.h"

#include "toolkit/core/logger.h"

namespace toolkit::detail {

void logDetachedFailure(const std::string& debugName, const std::exception_ptr& error) {
  static const Logger log("async");
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  log.warning("detached task '" + debugName + "' failed: " + what);
}

}  // namespace toolkit::detail
