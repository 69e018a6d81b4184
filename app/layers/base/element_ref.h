#pragma once
// The link from a layer to the element of the user's element library it was placed from, with
// the element's revision.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

struct ElementRef {
  std::string id;  // not empty
  std::int64_t rev = 1;

  nlohmann::ordered_json toJson() const;  // {"id", "rev"}
  // Any value. None for a non-object or an "id" that is not a non-empty string; "rev" is the
  // number with its fraction dropped, 1 when it is missing, not a number or not finite.
  static std::optional<ElementRef> fromJson(const nlohmann::ordered_json& value);

  std::string toString() const;  // "ElementRef(e1, rev 3)"
  bool operator==(const ElementRef&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::ElementRef> {
  std::size_t operator()(const kestrune::ElementRef& ref) const noexcept;
};
