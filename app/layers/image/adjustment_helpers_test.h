#pragma once
// Helpers shared by the adjustment tests.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/layers/image/image_adjustments.h"

namespace kestrune::adjustment_test {

using Json = nlohmann::ordered_json;

inline Json parse(const char* text) { return Json::parse(text); }

// The keys of an object in their stored order.
inline std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

inline ImageAdjustmentsPtr make(ImageAdjustmentFields fields) {
  return ImageAdjustments::create(std::move(fields));
}

// A shared sub-model built from its fields.
template <typename T, typename... Args>
std::shared_ptr<const T> share(Args&&... args) {
  return std::make_shared<const T>(T{std::forward<Args>(args)...});
}

}  // namespace kestrune::adjustment_test
