/*
 * Keeps the hooks in function-local statics, created empty on first use; callers install or run
 * them through the returned references.
 */
#include "runner/runner_hooks.h"

namespace vellicor {

MediaWorkerHooks& videoEncoderWorker() {
  static MediaWorkerHooks hooks;
  return hooks;
}

MediaWorkerHooks& videoDecoderWorker() {
  static MediaWorkerHooks hooks;
  return hooks;
}

std::function<void(bool logoff)>& sessionEndHook() {
  static std::function<void(bool)> hook;
  return hook;
}

}  // namespace vellicor
