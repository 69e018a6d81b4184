#pragma once
// Wind: short horizontal streaks trailing away from bright edges in the direction the wind
// blows. Walking each row from the side the wind comes from, every sharp drop in brightness
// starts a streak of seeded random length, and the darker pixels that follow are pulled toward
// the colour of that edge, fading with distance. Rows are independent (halo 0); streak lengths
// and their randomness are tied to content pixels through the origin, so padding moves them with
// the content.
#include <QCoroTask>

#include <cstdint>
#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Streak lengths in content pixels: wind 6 to 24 fading to 0.85, blast 24 to 96 fading out,
// stagger 8 to 32 without fading, its rows shifted in groups of four.
enum class WindMethod { wind, blast, stagger };
// "WindMethod." + the value's name.
std::string toString(WindMethod value);

struct WindReach {
  double shortest = 0;
  double longest = 0;
};
// The streak length bounds of a method in content pixels.
WindReach windReach(WindMethod method);

// The output rows of one band. `originX`, `originY`: the content origin in whole image pixels;
// `scale`: image pixels per content pixel.
Bytes windBand(const BandSlice& slice, WindMethod method, bool fromRight, std::int64_t seed, std::int64_t originX,
               std::int64_t originY, double scale);
BandFunction windWork(WindMethod method, bool fromRight, std::int64_t seed, std::int64_t originX,
                      std::int64_t originY, double scale);

// Over CPU bands (halo 0); the failures of runPixelateBands.
QCoro::Task<toolkit::Image> wind(toolkit::Image image, bool fromRight, WindMethod method, std::int64_t originX,
                                 std::int64_t originY, FilterRunContext context, double scale, std::int64_t seed);

}  // namespace kestrune
