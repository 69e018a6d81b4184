#pragma once
// The libvips side of the benchmarks that move pixels through an inverse map: the same
// premultiplied pixels warped by `mapim` with bilinear sampling, read back into memory.
// Benchmarks that include this link vips-cpp themselves.
#include <vips/vips8>

#include <cstdint>
#include <memory>

#include "toolkit/canvas/image.h"

namespace toolkit::testing {

using VipsPixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;

// `index` holds, per output pixel, the source position to sample (two floats).
inline VipsPixels vipsMapimBilinear(const toolkit::Image& in, const vips::VImage& index) {
  vips::VImage image = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(in.premultipliedData()), in.byteCount(),
                                                     in.width(), in.height(), 4, VIPS_FORMAT_UCHAR);
  vips::VImage out =
      image.mapim(index, vips::VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear")));
  std::size_t size = 0;
  return VipsPixels(static_cast<std::uint8_t*>(out.write_to_memory(&size)), g_free);
}

}  // namespace toolkit::testing
