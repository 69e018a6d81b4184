#pragma once
// The libvips side of the benchmarks that move pixels through an inverse map: the same
// premultiplied pixels warped by `mapim` with bilinear sampling, read back into memory.
// Benchmarks that include this link vips-cpp themselves.
#include "toolkit/testing/vips_side_by_side.h"

namespace toolkit::testing {

// `index` holds, per output pixel, the source position to sample (two floats).
inline VipsPixels vipsMapimBilinear(const toolkit::Image& in, const vips::VImage& index) {
  return vipsBytes(
      toVips(in).mapim(index, vips::VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bilinear"))));
}

}  // namespace toolkit::testing
