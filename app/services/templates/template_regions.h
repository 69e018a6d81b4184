#pragma once
// The region codes of a design-catalog record ("regions"): the markets it is meant for.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// The known codes among a list's texts, each trimmed and lower-cased, without duplicates and
// sorted. The only known code is "vn". A value that is not a list, or one without a known
// code, gives the empty list.
std::vector<std::string> readTemplateRegions(const nlohmann::ordered_json& value);

}  // namespace kestrune
