#pragma once
// Which CMYK profile and rendering intent the document's CMYK colour management uses.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/color/cmyk_intent.h"

namespace kestrune {

struct CmykProfileRef {
  std::string id;  // "builtin:cmyk-default" or "user:" + 16 hex digits
  std::string description;
  CmykIntent intent = CmykIntent::relativeColorimetric;

  // The reference the colour controls use for a document without one.
  static const CmykProfileRef& defaultRef();

  nlohmann::ordered_json toJson() const;  // "id", "description", "intent"
  // Any value; none unless an object with a non-empty "id" and a string "description".
  // An unknown "intent" gives relativeColorimetric.
  static std::optional<CmykProfileRef> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const CmykProfileRef&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::CmykProfileRef> {
  size_t operator()(const kestrune::CmykProfileRef& r) const noexcept;
};
