#pragma once
// User pattern references: "user:" and the 64 lower-case hex digits of the SHA-256 of the
// pattern's PNG bytes, found anywhere in layer data, and the family-document entry that
// carries the bytes.
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/layers/material/layer_material.h"  // isUserPatternRef

namespace kestrune {

// The digest of a reference: everything after "user:".
std::string userPatternSha(std::string_view ref);
// "patterns/" + sha + ".png"
std::string userPatternEntryName(const std::string& sha);

// Adds every string of `value` that is a user pattern reference: the value itself, values of
// objects and items of lists at any depth. Object keys are not looked at.
template <typename Json>
void collectUserPatternRefs(const Json& value, std::set<std::string>& refs) {
  if (value.is_string()) {
    const auto& text = value.template get_ref<const std::string&>();
    if (isUserPatternRef(text)) refs.insert(text);
  } else if (value.is_array() || value.is_object()) {
    for (const auto& item : value) collectUserPatternRefs(item, refs);
  }
}

}  // namespace kestrune
