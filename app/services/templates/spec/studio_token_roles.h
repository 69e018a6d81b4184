#pragma once
// The studio's token roles: which design token colours a layer of a studio frame. The
// annotation roles are the defaults of a callout's surface, ink and border.
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/insertion_ordered_map.h"

namespace kestrune {

enum class StudioTokenRole { annotationSurface, annotationInk, annotationBorder };

const char* studioTokenRoleName(StudioTokenRole role);  // "annotationInk"
std::string toString(StudioTokenRole role);             // "StudioTokenRole.annotationInk"

// Layer id -> role, in the order the entries were made.
using StudioRoleMap = InsertionOrderedMap<std::string, StudioTokenRole>;

// One property per entry, in map order: the layer id, the role's name.
nlohmann::ordered_json studioRoleMapToJson(const StudioRoleMap& roles);

}  // namespace kestrune
