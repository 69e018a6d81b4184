#pragma once
// Pins and frames for the gallery tests.
#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "app/imaging/blur/blur_gallery/gallery_geometry.h"
#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_spec.h"

namespace kestrune::gallery_testing {

// A pin of `kind` with its defaults and the given fields, read from its wire form.
inline BlurPinPtr pin(const char* kind, nlohmann::ordered_json fields = nlohmann::ordered_json::object()) {
  nlohmann::ordered_json raw{{"kind", kind}};
  for (const auto& [key, value] : fields.items()) raw[key] = value;
  const BlurPinRead read = blurPinFromWire(raw, "pins[0]");
  if (!read.pin) throw std::invalid_argument(read.message.value_or("no pin"));
  return read.pin;
}

// The same pin with one number replaced (any value, NaN too).
inline BlurPinPtr withNumber(const BlurPinPtr& p, const std::string& key, double value) {
  BlurPinFields fields = p->fields();
  fields[key] = value;
  return BlurPin::ofKind(p->kind(), fields);
}

// An input of width x height pixels at scale 1 whose visible rectangle is the whole image.
inline FilterInput inputOf(toolkit::Image image, double scale = 1) {
  FilterInput input;
  const double w = image.width() / scale, h = image.height() / scale;
  input.image = std::move(image);
  input.scale = scale;
  input.sourceRect = {0, 0, w, h};
  input.visibleRect = {0, 0, w, h};
  input.frameRect = {0, 0, w, h};
  return input;
}

}  // namespace kestrune::gallery_testing
