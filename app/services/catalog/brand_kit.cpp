/*
 * Turns brand kits and the library that holds them into JSON and back, and hashes a kit. Reading a
 * library takes one of two paths: a "kits" list is decoded kit by kit, while an object without one
 * but with a top-level "accent" is taken as a single older kit and wrapped in a new library.
 * Missing fields fall back to defaults, whereas a value of the wrong type throws and abandons the
 * whole read. Stored ids pass isSafeBrandKitId before they are kept, and an unsuitable or empty
 * one is replaced.
 */
#include "app/services/catalog/brand_kit.h"

#include <functional>

#include "app/core/ids.h"
#include "app/core/json_read.h"

namespace kestrune {

namespace {

// Keeps the low 32 bits of the integer. Signed and unsigned values are read through their own
// 64-bit type, so a colour stored as a negative number maps to its bit pattern: -1 becomes
// 0xFFFFFFFF.
uint32_t colourValue(const nlohmann::json& v, const char* key) {
  if (!v.is_number_integer()) json_read::fail(key, "an integer colour");
  if (v.is_number_unsigned()) return static_cast<uint32_t>(v.get<uint64_t>());
  return static_cast<uint32_t>(v.get<int64_t>());
}

std::optional<uint32_t> optColour(const nlohmann::json& o, const char* key) {
  const auto* v = json_read::present(o, key);
  if (!v) return std::nullopt;
  return colourValue(*v, key);
}

}  // namespace

BrandKit BrandKit::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw JsonFormatError("a brand kit is not an object");
  BrandKit kit;
  kit.id = json_read::optString(json, "id").value_or("");
  kit.name = json_read::optString(json, "name").value_or("");
  kit.displayFont = json_read::optString(json, "displayFont").value_or("");
  kit.bodyFont = json_read::optString(json, "bodyFont").value_or("");
  kit.logoAssetId = json_read::optString(json, "logoAssetId");
  // Accent and background keep the struct's defaults when absent. Surface stays optional, because
  // having no surface differs from having colour 0.
  if (auto a = optColour(json, "accent")) kit.accent = *a;
  if (auto b = optColour(json, "background")) kit.background = *b;
  kit.surface = optColour(json, "surface");
  if (const auto* p = json_read::present(json, "palette")) {
    if (!p->is_array()) json_read::fail("palette", "an array");
    for (const auto& c : *p) kit.palette.push_back(colourValue(c, "palette"));
  }
  return kit;
}

// Empty strings and lists are left out and read back as empty, so a round trip gives an equal kit.
// Surface is tested for presence, not value, so a surface of 0 is still written.
nlohmann::ordered_json BrandKit::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!id.empty()) j["id"] = id;
  if (!name.empty()) j["name"] = name;
  j["accent"] = accent;
  j["background"] = background;
  if (surface) j["surface"] = *surface;
  if (!displayFont.empty()) j["displayFont"] = displayFont;
  if (!bodyFont.empty()) j["bodyFont"] = bodyFont;
  if (!palette.empty()) j["palette"] = palette;
  if (logoAssetId) j["logoAssetId"] = *logoAssetId;
  return j;
}

BrandKit BrandKit::copyWith(std::string newId, std::optional<std::string> newName) const {
  BrandKit kit = *this;
  kit.id = std::move(newId);
  // An empty string clears the name, while nullopt keeps it.
  if (newName) kit.name = std::move(*newName);
  return kit;
}

std::string BrandKitLibrary::newId() { return "brand_" + IdGenerator::generate(); }

BrandKitLibrary::Decoded BrandKitLibrary::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw JsonFormatError("the brand library is not an object");
  Decoded out;
  const auto* kits = json_read::present(json, "kits");
  if (!kits) {
    // "accent" is what marks the older form; an object with neither key is an empty library, not
    // an error.
    if (!json_read::present(json, "accent")) return out;
    BrandKit kit = BrandKit::fromJson(json).copyWith(newId(), std::string("My Brand"));
    // The id is copied before the kit is moved into the list.
    out.library.activeId = kit.id;
    out.library.kits.push_back(std::move(kit));
    out.migratedFromLegacy = true;
    return out;
  }
  if (!kits->is_array()) json_read::fail("kits", "an array");
  // The active id is taken as stored and need not match a kit.
  out.library.activeId = json_read::optString(json, "activeId");
  for (const auto& k : *kits) {
    if (!k.is_object()) json_read::fail("kits", "a list of objects");
    BrandKit kit = BrandKit::fromJson(k);
    if (!kit.id.empty() && !isSafeBrandKitId(kit.id)) {
      // The id would reach outside the kit's folder: the kit stays, under a fresh id.
      const std::string fresh = newId();
      // The active id follows the kit to its new id. If two kits share the bad id, the first one
      // takes it, since the active id no longer matches when the second is reached.
      if (out.library.activeId == kit.id) out.library.activeId = fresh;
      kit.id = fresh;
    }
    if (kit.id.empty()) kit.id = newId();
    out.library.kits.push_back(std::move(kit));
  }
  return out;
}

nlohmann::ordered_json BrandKitLibrary::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // fromJson tells the forms apart by their keys and does not read this number.
  j["version"] = 2;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& k : kits) list.push_back(k.toJson());
  j["kits"] = std::move(list);
  if (activeId) j["activeId"] = *activeId;
  return j;
}

bool isSafeBrandKitId(const std::string& id) {
  // "." and ".." consist of allowed characters, so the loop below would accept them; they have to
  // be refused by name.
  if (id.empty() || id == "." || id == ".." || id.size() > 128) return false;
  for (unsigned char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kestrune

size_t std::hash<kestrune::BrandKit>::operator()(const kestrune::BrandKit& k) const noexcept {
  size_t h = 0;
  // Each step folds in the hash so far, so the order of the calls affects the result.
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(k.id));
  mix(std::hash<std::string>{}(k.name));
  mix(k.accent);
  mix(k.background);
  // Adding 1 keeps an absent surface (0) apart from colour 0 (1). The sum is 64 bits wide, so
  // 0xFFFFFFFF does not wrap to 0.
  mix(k.surface ? *k.surface + 1ull : 0ull);
  mix(std::hash<std::string>{}(k.displayFont));
  mix(std::hash<std::string>{}(k.bodyFont));
  size_t p = k.palette.size();
  // Multiplying makes order count: {1, 2} goes 2, 63, 1955, while {2, 1} goes 2, 64, 1985.
  for (uint32_t c : k.palette) p = p * 31 + c;
  mix(p);
  mix(k.logoAssetId ? std::hash<std::string>{}(*k.logoAssetId) + 1 : 0);
  return h;
}
