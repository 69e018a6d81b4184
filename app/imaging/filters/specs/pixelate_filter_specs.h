#pragma once
// The pixelate family: Color Halftone, Crystallize, Facet, Fragment, Mezzotint, Mosaic and
// Pointillize, each run handing one pixelate kernel its cells, sizes and seed; and the family's
// shared helpers: the seed slider that the seeded filters (and the render filters, the stylize
// filters and the blur gallery) declare, its rounded value, and the cell grid anchored at the
// content.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/cell_grid.h"

namespace kestrune {

// The seven specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kPixelateFilterSpecs();

// id "seed", label "Seed", 0..999999, initial and reference 1, plain, whole numbers.
std::shared_ptr<const SliderParam> seedParam();
// number("seed") rounded to the nearest integer, halves away from zero.
std::int64_t roundedSeed(const FilterValues& values);

// Cells of `cell` source units (in image pixels, at least 1) whose corner lies at the content
// origin, so cells stay on the content whatever the padding.
CellGrid gridFor(const FilterInput& input, double cell);
// `px` source units in image pixels, rounded (halves away from zero), at least 1.
int _scaledPx(const FilterInput& input, double px);
// A screen-angle slider: -360..360 degrees, whole numbers, initial and reference `initial`,
// under the heading "Screen angles".
std::shared_ptr<const SliderParam> _screenAngle(const std::string& id, const std::string& label,
                                                const std::string& help, double initial);

}  // namespace kestrune
