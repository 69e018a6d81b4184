#pragma once
// Blur Gallery: one filter whose main value is a list of blur pins, with kind toggles, bokeh,
// noise and quality settings. The pixel work is runBlurGallery of the gallery kernels, which read
// the pins through enabledGalleryPins (declared with the pins).
#include <optional>
#include <vector>

#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// choice("noise_type") is "grain".
bool isGrainNoise(const FilterValues& values);
// The outset: the sum over the enabled pins of an iris pin's blur and a tilt pin's
// blur x (|distortion| + 1), plus 2; none (no margin) as soon as an enabled spin pin comes up.
std::optional<double> blurGallerySupport(const FilterValues& values);

// "Add a blur pin first": no enabled pin.
inline constexpr const char* kAddABlurPinFirst = "Add a blur pin first";

// The one spec "blur_gallery", built on first use.
const std::vector<FilterSpecPtr>& kBlurGalleryFilterSpecs();

}  // namespace kestrune
