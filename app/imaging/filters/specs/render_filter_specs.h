#pragma once
// The render family: Clouds, Difference Clouds, Fibers and Lens Flare. Each run builds the
// parameter record of one pixel generator and hands it to the render-filter kernel, which paints
// the generator over a frame of the image and replaces, differences or adds its pixels.
#include <vector>

#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// The four specs in that order, built on first use.
const std::vector<FilterSpecPtr>& kRenderFilterSpecs();

// A fibre slider's 1..64 mapped onto the generator's 0..1: (x - 1) / 63, held to 0..1.
double fibersUnit(double x);

}  // namespace kestrune
