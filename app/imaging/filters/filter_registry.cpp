/*
 * Builds one combined filter list on first use and answers lookups by id from it. The anonymous
 * builder starts from the legacy list and appends the family lists in a fixed order, which becomes
 * the registry order. Lookups walk that same list from the front, so they trigger the build when
 * they come first.
 */
#include "app/imaging/filters/filter_registry.h"

#include "app/imaging/filters/specs/blur_filter_specs.h"
#include "app/imaging/filters/specs/blur_gallery_filter_specs.h"
#include "app/imaging/filters/specs/distort_filter_specs.h"
#include "app/imaging/filters/specs/legacy_filter_specs.h"
#include "app/imaging/filters/specs/noise_filter_specs.h"
#include "app/imaging/filters/specs/other_filter_specs.h"
#include "app/imaging/filters/specs/pixelate_filter_specs.h"
#include "app/imaging/filters/specs/render_filter_specs.h"
#include "app/imaging/filters/specs/sharpen_filter_specs.h"
#include "app/imaging/filters/specs/stylize_filter_specs.h"

namespace kestrune {

namespace {

std::vector<FilterSpecPtr> buildRegistry() {
  // A new vector holding shared pointers: the lists are duplicated here, the spec objects stay
  // shared with their families.
  std::vector<FilterSpecPtr> specs = kLegacyFilterSpecs();
  for (const std::vector<FilterSpecPtr>* family :
       {&kBlurFilterSpecs(), &kBlurGalleryFilterSpecs(), &kSharpenFilterSpecs(), &kNoiseFilterSpecs(),
        &kDistortFilterSpecs(), &kPixelateFilterSpecs(), &kStylizeFilterSpecs(), &kRenderFilterSpecs(),
        &kOtherFilterSpecs()}) {
    specs.insert(specs.end(), family->begin(), family->end());
  }
  return specs;
}

}  // namespace

const std::vector<FilterSpecPtr>& kFilterSpecs() {
  static const std::vector<FilterSpecPtr> specs = buildRegistry();
  return specs;
}

FilterSpecPtr filterSpecById(const std::string& id) {
  for (const FilterSpecPtr& spec : kFilterSpecs()) {
    if (spec->id == id) return spec;
  }
  return nullptr;
}

}  // namespace kestrune
