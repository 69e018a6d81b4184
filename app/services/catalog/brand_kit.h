#pragma once
// A brand's look (colours, fonts, palette, logo) and the user's library of them, with the
// JSON of both, including the older form that held a single kit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct BrandKit {
  std::string id;
  std::string name{};
  uint32_t accent = 0xFF6D5BFFu;
  uint32_t background = 0xFF1B1B26u;
  std::optional<uint32_t> surface{};
  std::string displayFont{};
  std::string bodyFont{};
  std::vector<uint32_t> palette{};
  std::optional<std::string> logoAssetId{};

  // Throws JsonFormatError when a value has the wrong type.
  static BrandKit fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;
  BrandKit copyWith(std::string newId, std::optional<std::string> newName = std::nullopt) const;

  bool operator==(const BrandKit&) const = default;
};

struct BrandKitLibrary {
  std::vector<BrandKit> kits;
  std::optional<std::string> activeId;

  struct Decoded;

  bool isNotEmpty() const { return !kits.empty(); }

  // "brand_" and a running id.
  static std::string newId();
  // Throws JsonFormatError when a value has the wrong type.
  static Decoded fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;

  bool operator==(const BrandKitLibrary&) const = default;
};

struct BrandKitLibrary::Decoded {
  BrandKitLibrary library;
  bool migratedFromLegacy = false;
};

// Kit ids name folders under the data folder, so an id read from a file is used only when
// it is one plain path segment.
bool isSafeBrandKitId(const std::string& id);

}  // namespace kestrune

template <>
struct std::hash<kestrune::BrandKit> {
  size_t operator()(const kestrune::BrandKit& kit) const noexcept;
};
