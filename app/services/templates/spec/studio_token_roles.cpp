/*
 * Turns token roles into text. The bare role name feeds both the qualified form and the JSON map,
 * so one switch decides the spelling in both.
 */
#include "app/services/templates/spec/studio_token_roles.h"

#include "app/core/json_bounded.h"

namespace kestrune {

const char* studioTokenRoleName(StudioTokenRole role) {
  switch (role) {
    case StudioTokenRole::annotationSurface:
      return "annotationSurface";
    case StudioTokenRole::annotationInk:
      return "annotationInk";
    case StudioTokenRole::annotationBorder:
      return "annotationBorder";
  }
  // Reached by a value outside the enumeration, such as a cast integer, which then reads as the
  // first role.
  return "annotationSurface";
}

std::string toString(StudioTokenRole role) { return std::string("StudioTokenRole.") + studioTokenRoleName(role); }

nlohmann::ordered_json studioRoleMapToJson(const StudioRoleMap& roles) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [id, role] : roles) appendNewMember(j, id, studioTokenRoleName(role));
  return j;
}

}  // namespace kestrune
