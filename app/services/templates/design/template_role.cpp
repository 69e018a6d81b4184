/*
 * Converts template roles to and from their text names, and whole layer-to-role maps to and from
 * JSON. One switch holds the spelling of each name, and reading goes back through that same
 * switch, so the two directions can't drift apart. Writing keeps the map's order; reading is
 * lenient and skips entries it can't understand.
 */
#include "app/services/templates/design/template_role.h"

#include <array>

#include "app/core/json_bounded.h"

namespace kestrune {

namespace {

// The roles that name lookup walks. A new enumerator must be added here as well as to the switch
// below; otherwise its name would be written but dropped when read back.
constexpr std::array kRoles{TemplateRole::headline,       TemplateRole::subhead,        TemplateRole::body,
                            TemplateRole::decorPrimary,   TemplateRole::decorSecondary, TemplateRole::background,
                            TemplateRole::surface,        TemplateRole::photoPlaceholder, TemplateRole::logo,
                            TemplateRole::styledText,     TemplateRole::styledAccent};

}  // namespace

const char* templateRoleName(TemplateRole role) {
  switch (role) {
    case TemplateRole::headline:
      return "headline";
    case TemplateRole::subhead:
      return "subhead";
    case TemplateRole::body:
      return "body";
    case TemplateRole::decorPrimary:
      return "decorPrimary";
    case TemplateRole::decorSecondary:
      return "decorSecondary";
    case TemplateRole::background:
      return "background";
    case TemplateRole::surface:
      return "surface";
    case TemplateRole::photoPlaceholder:
      return "photoPlaceholder";
    case TemplateRole::logo:
      return "logo";
    case TemplateRole::styledText:
      return "styledText";
    case TemplateRole::styledAccent:
      return "styledAccent";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "headline";
}

std::optional<TemplateRole> templateRoleFromName(const std::string& name) {
  for (TemplateRole role : kRoles) {
    if (name == templateRoleName(role)) return role;
  }
  return std::nullopt;
}

std::string toString(TemplateRole role) { return std::string("TemplateRole.") + templateRoleName(role); }

nlohmann::ordered_json templateRoleMapToJson(const TemplateRoleMap& roles) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [id, role] : roles) appendNewMember(j, id, templateRoleName(role));
  return j;
}

TemplateRoleMap templateRoleMapFromJson(const nlohmann::ordered_json& json) {
  TemplateRoleMap roles;
  if (!json.is_object()) return roles;
  for (auto it = json.begin(); it != json.end(); ++it) {
    // Tested before get<std::string>(), which throws on a value of another type.
    if (!it.value().is_string()) continue;
    if (auto role = templateRoleFromName(it.value().get<std::string>())) roles[it.key()] = *role;
  }
  return roles;
}

}  // namespace kestrune
