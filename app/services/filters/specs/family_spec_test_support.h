#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "app/services/filters/filter_spec.h"

namespace kestrune {

// The spec of `specs` with the id `id`; a test asking for one the family lacks fails loudly.
template <typename Specs>
const FilterSpec& specById(const Specs& specs, const std::string& id) {
  for (const auto& s : specs) {
    if (s->id == id) return *s;
  }
  throw std::logic_error("no spec " + id);
}

// The whole image as the filter's input: source, visible and frame rectangles all the image at `scale`.
inline FilterInput wholeImageInput(toolkit::Image image, double scale) {
  FilterInput input;
  input.image = std::move(image);
  input.scale = scale;
  input.sourceRect = {0, 0, input.image.width() / scale, input.image.height() / scale};
  input.visibleRect = input.sourceRect;
  input.frameRect = input.sourceRect;
  return input;
}

}  // namespace kestrune
