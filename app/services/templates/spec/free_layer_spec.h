#pragma once
// A freely placed layer of a template frame: the layer's stored value with where it sits.
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/services/templates/spec/template_media.h"

namespace kestrune {

struct FreeLayerSpec {
  nlohmann::ordered_json layer;  // the layer's stored value, written as it is
  Rect rect;
  double aspect = 1;
  double rotation = 0;
  Point anchor{0.5, 0.5};
  TemplateMediaFit fit = TemplateMediaFit::contain;
  TemplateMediaLayer band = TemplateMediaLayer::foreground;
  std::optional<TemplateImageRef> media;

  // {"layer", "rect", "aspect", "rotation" (when not 0), "anchor", "fit", "band", "media"
  // (when set)}; the numbers of the rectangle, aspect, rotation and anchor rounded to five
  // decimals.
  nlohmann::ordered_json toJson() const;
};

// `value` formatted with five fractional digits and read back (0.1234567 -> 0.12346).
double roundedToFiveDecimals(double value);

}  // namespace kestrune
