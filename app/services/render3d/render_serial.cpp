/*
 * Hands out serials from one process-wide atomic counter that starts at 1.
 */
#include "app/services/render3d/render_serial.h"

#include <atomic>

namespace kestrune::render3d {

std::uint64_t nextRender3dSerial() {
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough: the atomic add alone keeps the numbers distinct.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kestrune::render3d
