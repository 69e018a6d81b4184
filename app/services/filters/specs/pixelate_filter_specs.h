#pragma once
// The pixelate family's shared helpers: the seed slider that the seeded filters (and the render
// filters and the blur gallery) declare, and its rounded value.
#include <cstdint>
#include <memory>

#include "app/services/filters/filter_spec.h"

namespace kestrune {

// id "seed", label "Seed", 0..999999, initial and reference 1, plain, whole numbers.
std::shared_ptr<const SliderParam> seedParam();
// number("seed") rounded to the nearest integer, halves away from zero.
std::int64_t _seed(const FilterValues& values);

}  // namespace kestrune
