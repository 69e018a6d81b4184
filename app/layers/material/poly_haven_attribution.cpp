/*
 * Hashes and writes out an asset's credit; the hash draws on the same fields that equality
 * compares, so equal credits hash alike.
 */
#include "app/layers/material/poly_haven_attribution.h"

#include "app/core/json_read.h"

namespace kestrune {

std::size_t PolyHavenAttribution::hashCode() const {
  std::size_t h = std::hash<std::string>{}(assetId);
  hashCombine(h, name);
  for (const auto& a : authors) hashCombine(h, a);
  return h;
}

nlohmann::ordered_json PolyHavenAttribution::toJson() const {
  nlohmann::ordered_json j;
  j["assetId"] = assetId;
  j["name"] = name;
  j["authors"] = authors;
  return j;
}

}  // namespace kestrune
