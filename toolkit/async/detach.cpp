/*
 * Reports the exception that ended a detached task as a log warning and a framework error, both
 * naming the task, since nobody awaits it.
 */
#include "toolkit/async/detach.h"

#include "toolkit/core/error_reporting.h"
#include "toolkit/core/logger.h"

namespace toolkit::detail {

void logDetachedFailure(const std::string& debugName, const std::exception_ptr& error) {
  static const Logger log("async");
  const std::string what = describeError(error);
  log.warning("detached task '" + debugName + "' failed: " + what);
  dispatchFrameworkError({error, what, "running the detached task '" + debugName + "'"});
}

}  // namespace toolkit::detail
