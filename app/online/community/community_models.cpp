/*
 * Maps a JSON answer to three role flags and prints them; missing or mistyped entries count as
 * false instead of raising an error.
 */
#include "app/online/community/community_models.h"

namespace kestrune {

CommunityRoles CommunityRoles::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return none();
  auto flag = [&](const char* key) {
    auto it = value.find(key);
    // The type check comes first because get<bool>() throws on any other type.
    return it != value.end() && it->is_boolean() && it->get<bool>();
  };
  return {flag("moderator"), flag("publisher"), flag("admin")};
}

std::string CommunityRoles::toString() const {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("CommunityRoles(moderator: ") + b(moderator) + ", publisher: " + b(publisher) +
         ", admin: " + b(admin) + ")";
}

}  // namespace kestrune
