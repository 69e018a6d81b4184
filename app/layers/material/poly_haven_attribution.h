#pragma once
// The credit of an asset downloaded from the public HDRI and texture library: kept with HDRI
// library entries and with texture materials made from a downloaded texture.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct PolyHavenAttribution {
  std::string assetId;  // not empty
  std::string name;
  std::vector<std::string> authors;

  bool operator==(const PolyHavenAttribution&) const = default;
  std::size_t hashCode() const;
  // {"assetId", "name", "authors"}
  nlohmann::ordered_json toJson() const;

  // Nothing unless an object whose "assetId" is a non-empty text; an absent "name" is the
  // asset id, "authors" keeps the texts of a list (empty when it is not a list).
  template <typename BasicJson>
  static std::optional<PolyHavenAttribution> fromJson(const BasicJson& json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("assetId");
    if (id == json.end() || !id->is_string() || id->template get<std::string>().empty()) return std::nullopt;
    PolyHavenAttribution a;
    a.assetId = id->template get<std::string>();
    a.name = a.assetId;
    if (const auto n = json.find("name"); n != json.end() && n->is_string()) a.name = n->template get<std::string>();
    if (const auto list = json.find("authors"); list != json.end() && list->is_array()) {
      for (const auto& author : *list) {
        if (author.is_string()) a.authors.push_back(author.template get<std::string>());
      }
    }
    return a;
  }
};

}  // namespace kestrune
