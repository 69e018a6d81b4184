/*
 * Converts a stroke shape to sparse JSON and back, and hashes it over the same six fields that
 * equality compares. A new field needs a line in the writer, the reader and the hash.
 */
#include "app/layers/drawing/stroke_shape.h"

#include "app/core/color/color.h"
#include "app/core/json_read.h"

namespace kestrune {

nlohmann::ordered_json StrokeShape::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (variance != 0) out["variance"] = variance;
  if (nibContrast != 0) {
    // The angle is written even at 0 once there is a contrast, while the amplitude is still left
    // out at 1.
    out["nibAngle"] = nibAngle;
    out["nibContrast"] = nibContrast;
    if (nibAmp != 1) out["nibAmp"] = nibAmp;
  }
  if (openAt != 0) out["openAt"] = openAt;
  if (flatEnds) out["flatEnds"] = true;
  return out;
}

StrokeShape StrokeShape::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw JsonFormatError("a stroke shape is not an object");
  StrokeShape s;
  s.variance = json_read::optNumber(json, "variance").value_or(0);
  s.nibAngle = json_read::optNumber(json, "nibAngle").value_or(0);
  s.nibContrast = json_read::optNumber(json, "nibContrast").value_or(0);
  // The fallback here must stay 1, matching the value toJson omits, or a sparse record would read
  // back as a different shape.
  s.nibAmp = json_read::optNumber(json, "nibAmp").value_or(1);
  s.openAt = json_read::optNumber(json, "openAt").value_or(0);
  s.flatEnds = json_read::optBool(json, "flatEnds").value_or(false);
  return s;
}

}  // namespace kestrune

std::size_t std::hash<kestrune::StrokeShape>::operator()(const kestrune::StrokeShape& s) const noexcept {
  using kestrune::hash_util::hashValue;
  std::size_t seed = 0;
  hashValue(seed, s.variance);
  hashValue(seed, s.nibAngle);
  hashValue(seed, s.nibContrast);
  hashValue(seed, s.nibAmp);
  hashValue(seed, s.openAt);
  hashValue(seed, s.flatEnds);
  return seed;
}
