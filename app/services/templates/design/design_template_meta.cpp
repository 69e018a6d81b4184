/*
 * Writes a document's template record to JSON, reads it back with checks, and compares and hashes
 * it. Reading is strict about the record's outer shape and leaves the contents of each part to
 * that part's own reader. Equality and hash both ignore the order of map entries and have to stay
 * in step, so that equal records hash alike.
 */
#include "app/services/templates/design/design_template_meta.h"

#include "app/core/json_bounded.h"
#include "app/core/json_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// The result refers either into `json` or to the static empty object, so it must not outlive
// `json`.
const Json& objectAt(const Json& json, const char* key) {
  static const Json empty = Json::object();
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return empty;
  if (!it->is_object()) json_read::fail(key, "an object");
  return *it;
}

template <typename Map>
bool sameEntries(const Map& a, const Map& b) {
  // Keys are unique, so with equal sizes it is enough to find each entry of `a` in `b`; no pass
  // the other way is needed.
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end() || !(it->second == value)) return false;
  }
  return true;
}

// A sum of per-entry hashes does not depend on the order of the entries.
template <typename Map>
std::size_t entriesHash(const Map& map) {
  std::size_t sum = 0;
  for (const auto& [key, value] : map) {
    // Each entry starts from a fresh seed. Carrying one seed through the loop would make the
    // result depend on the order.
    std::size_t entry = 0;
    hashCombine(entry, key);
    hashCombine(entry, static_cast<int>(value));
    sum += entry;
  }
  return sum;
}

}  // namespace

Json DesignTemplateMeta::toJson() const {
  Json j = Json::object();
  if (templateId) j["templateId"] = *templateId;
  // The tokens are written even when they hold only defaults; the other three parts are left out
  // when unset or empty.
  j["tokens"] = tokens.toJson();
  if (!roles.empty()) j["roles"] = templateRoleMapToJson(roles);
  if (!colorSlots.empty()) j["colorSlots"] = colorSlotMapToJson(colorSlots);
  return j;
}

DesignTemplateMeta DesignTemplateMeta::fromJson(const Json& json) {
  if (!json.is_object()) throw JsonFormatError("the template record is not an object");
  // Depth is checked before any part is handed to its reader.
  if (nestsDeeperThan(json)) {
    throw JsonFormatError("the template record nests deeper than " + std::to_string(kMaxBoundedJsonDepth) + " levels");
  }
  DesignTemplateMeta meta;
  // A null id reads as unset, like an absent one, while an empty string stays a set id.
  if (auto it = json.find("templateId"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) json_read::fail("templateId", "a string");
    meta.templateId = it->get<std::string>();
  }
  meta.tokens = TemplateTokens::fromJson(objectAt(json, "tokens"));
  meta.roles = templateRoleMapFromJson(objectAt(json, "roles"));
  // A "colorSlots" that is not an object throws here, but a bad entry inside it is merely dropped
  // by colorSlotMapFromJson.
  meta.colorSlots = colorSlotMapFromJson(objectAt(json, "colorSlots"));
  return meta;
}

bool DesignTemplateMeta::operator==(const DesignTemplateMeta& o) const {
  return templateId == o.templateId && tokens == o.tokens && sameEntries(roles, o.roles) &&
         sameEntries(colorSlots, o.colorSlots);
}

}  // namespace kestrune

std::size_t std::hash<kestrune::DesignTemplateMeta>::operator()(const kestrune::DesignTemplateMeta& m) const noexcept {
  using kestrune::hashCombine;
  std::size_t seed = 0;
  // An unset id adds a fixed value.
  hashCombine(seed, m.templateId ? std::hash<std::string>{}(*m.templateId) : std::size_t{1});
  hashCombine(seed, m.tokens);
  hashCombine(seed, kestrune::entriesHash(m.roles));
  hashCombine(seed, kestrune::entriesHash(m.colorSlots));
  return seed;
}
