/*
 * Writes a freely placed layer as JSON, with its placement numbers cut to five decimals so that
 * tiny floating-point differences don't show in the output. The layer's own stored value passes
 * through untouched.
 */
#include "app/services/templates/spec/free_layer_spec.h"

#include <charconv>
#include <cmath>

namespace kestrune {

double roundedToFiveDecimals(double value) {
  // NaN and the infinities have no fixed-point digits to read back, so they are returned
  // unchanged.
  if (!std::isfinite(value)) return value;
  // Independent of the process's locale (no decimal comma).
  char text[400];  // enough for the widest double with five fractional digits
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5);
  double back = value;
  std::from_chars(text, written.ptr, back);
  return back;
}

nlohmann::ordered_json FreeLayerSpec::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["layer"] = layer;
  // Left, top, width and height. The sizes are rounded after the subtraction, not derived from
  // rounded edges.
  j["rect"] = nlohmann::ordered_json::array({roundedToFiveDecimals(rect.left), roundedToFiveDecimals(rect.top),
                                             roundedToFiveDecimals(rect.width()), roundedToFiveDecimals(rect.height())});
  j["aspect"] = roundedToFiveDecimals(aspect);
  // The test is on the unrounded value, so a rotation of 0.000001 still gets its key, with the
  // number 0.0.
  if (rotation != 0) j["rotation"] = roundedToFiveDecimals(rotation);
  j["anchor"] = nlohmann::ordered_json::array({roundedToFiveDecimals(anchor.x), roundedToFiveDecimals(anchor.y)});
  j["fit"] = templateMediaFitName(fit);
  j["band"] = templateMediaLayerName(band);
  if (media) j["media"] = media->toJson();
  return j;
}

}  // namespace kestrune
