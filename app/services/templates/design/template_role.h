#pragma once
// Which part a layer plays in a design made from a template.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/insertion_ordered_map.h"

namespace kestrune {

enum class TemplateRole {
  headline,
  subhead,
  body,
  decorPrimary,
  decorSecondary,
  background,
  surface,
  photoPlaceholder,
  logo,
  styledText,
  styledAccent,
};

const char* templateRoleName(TemplateRole role);                      // "decorPrimary"
std::optional<TemplateRole> templateRoleFromName(const std::string& name);  // exact names only
std::string toString(TemplateRole role);                             // "TemplateRole.decorPrimary"

// Layer id -> role, in the order the entries were made.
using TemplateRoleMap = InsertionOrderedMap<std::string, TemplateRole>;

// One property per entry, in map order: the layer id, the role's name.
nlohmann::ordered_json templateRoleMapToJson(const TemplateRoleMap& roles);
// Properties whose value is not exactly a role's name are dropped; a value that is not an
// object gives the empty map.
TemplateRoleMap templateRoleMapFromJson(const nlohmann::ordered_json& json);

}  // namespace kestrune
