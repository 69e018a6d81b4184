#pragma once
// The community roles an account holds.
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

struct CommunityRoles {
  bool moderator = false;
  bool publisher = false;
  bool admin = false;

  static CommunityRoles none() { return {}; }
  // Each flag is true only for the JSON value true; anything but an object is no roles.
  static CommunityRoles fromJson(const nlohmann::json& value);
  // "CommunityRoles(moderator: false, publisher: true, admin: false)"
  std::string toString() const;
  bool operator==(const CommunityRoles&) const = default;
};

}  // namespace kestrune
