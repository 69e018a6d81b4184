/*
 * Counts online processors with sysconf, then tries the standard library's hint, and settles on 1
 * when both fail.
 */
#include "app/core/isolate.h"

#include <unistd.h>

#include <thread>

namespace kestrune {

int HostPlatform::numberOfProcessors() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<int>(online);
  const unsigned hinted = std::thread::hardware_concurrency();
  return hinted > 0 ? static_cast<int>(hinted) : 1;
}

}  // namespace kestrune
