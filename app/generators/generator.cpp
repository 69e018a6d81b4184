#include "app/generators/generator.h"

#include <new>
#include <stdexcept>

namespace kestrune {

std::vector<std::uint8_t> allocatePixels(const GenContext& ctx) {
  if (ctx.width < 1 || ctx.height < 1) {
    throw std::invalid_argument("a generator needs at least 1 x 1 pixels, not " + std::to_string(ctx.width) + " x " +
                                std::to_string(ctx.height));
  }
  const std::size_t bytes = static_cast<std::size_t>(ctx.width) * static_cast<std::size_t>(ctx.height) * 4;
  try {
    return std::vector<std::uint8_t>(bytes);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("no memory for a " + std::to_string(ctx.width) + " x " + std::to_string(ctx.height) +
                             " raster (" + std::to_string(bytes) + " bytes)");
  }
}

}  // namespace kestrune
