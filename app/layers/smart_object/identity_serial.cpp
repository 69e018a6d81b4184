/*
 * Draws serials from one atomic counter; relaxed order is enough for uniqueness alone.
 */
#include "app/layers/smart_object/identity_serial.h"

#include <atomic>

namespace kestrune {

std::uint64_t nextIdentitySerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kestrune
