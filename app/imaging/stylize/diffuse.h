#pragma once
// Diffuse: every output pixel is a whole copy of one pixel of its 3 x 3 neighbourhood, chosen by
// a seeded hash of its position, which scatters the image by one pixel. The mode decides which
// neighbour may be taken: any, only a darker or a brighter one, or one whose brightness is close
// to the pixel's own. Rows run in bands with a halo of one; the hash is tied to content pixels
// through the origin, so padding moves the pattern with the content.
#include <QCoroTask>

#include <cstdint>
#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class DiffuseMode { normal, darkenOnly, lightenOnly, anisotropic };
// "DiffuseMode." + the value's name.
std::string toString(DiffuseMode value);

// The stylize luma of a premultiplied pixel's straight colour.
int lumaAt(const std::uint8_t* pixel);

// The output rows of one band (halo 1). `originX`, `originY`: the content origin in whole image
// pixels.
Bytes diffuseBand(const BandSlice& slice, DiffuseMode mode, std::int64_t seed, std::int64_t originX,
                  std::int64_t originY);
BandFunction diffuseWork(DiffuseMode mode, std::int64_t seed, std::int64_t originX, std::int64_t originY);

// Over CPU bands; the failures of runPixelateBands.
QCoro::Task<toolkit::Image> diffuse(toolkit::Image image, DiffuseMode mode, std::int64_t originX,
                                    std::int64_t originY, FilterRunContext context, std::int64_t seed);

}  // namespace kestrune
