#include "app/generators/generator.h"

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "app/core/huge_pages.h"

namespace kestrune {

namespace {

std::uint64_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace

std::vector<std::uint8_t> allocatePixels(const GenContext& ctx) {
  if (ctx.width < 1 || ctx.height < 1) {
    throw std::invalid_argument("a generator needs at least 1 x 1 pixels, not " + std::to_string(ctx.width) + " x " +
                                std::to_string(ctx.height));
  }
  // At most (2^31 - 1)^2 x 4 bytes, which 64 bits hold; checked before anything is reserved.
  // A raster larger than the computer's memory is refused without asking for it: the
  // allocator could only fail, or promise pages the system cannot give.
  const std::uint64_t bytes = static_cast<std::uint64_t>(ctx.width) * static_cast<std::uint64_t>(ctx.height) * 4;
  if (bytes > std::vector<std::uint8_t>().max_size() || bytes > physicalMemoryBytes()) {
    throw std::runtime_error("a " + std::to_string(ctx.width) + " x " + std::to_string(ctx.height) +
                             " raster is too large (" + std::to_string(bytes) + " bytes)");
  }
  try {
    // Whole rasters are written front to back once: huge pages spare most first-touch faults.
    return hugePageVector<std::uint8_t>(static_cast<std::size_t>(bytes));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("no memory for a " + std::to_string(ctx.width) + " x " + std::to_string(ctx.height) +
                             " raster (" + std::to_string(bytes) + " bytes)");
  }
}

std::vector<std::uint8_t> allocatePixelsOrEmpty(const GenContext& ctx) {
  if ((ctx.width == 0 && ctx.height >= 0) || (ctx.height == 0 && ctx.width >= 0)) return {};
  return allocatePixels(ctx);
}

}  // namespace kestrune
