#pragma once
// Element records of the online elements library as the backend describes them: the kind,
// the one downloadable asset file (its URL, size and SHA-256 known in advance) and the file's
// description. Reading never fails: a record that breaks a rule reads as none.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class ElementKind { image, compound, vector, generator, animated, badge };

// The member whose name is the value (a text), or none.
std::optional<ElementKind> parseElementKind(const nlohmann::json& value);
std::string elementKindName(ElementKind kind);
// "ElementKind." + the member's name.
std::string toString(ElementKind kind);

// The integer part of a JSON number; none for anything else, a value that is not finite or one
// outside 64 bits.
std::optional<std::int64_t> elementInteger(const nlohmann::json& value);

struct ElementBlob {
  std::string url;
  std::string sha256;  // 64 lower-case hex digits
  std::int64_t bytes = 0;  // above 0

  static std::optional<ElementBlob> fromJson(const nlohmann::json& value);
  bool operator==(const ElementBlob&) const = default;
};

struct ElementAssetInfo {
  std::string id;
  std::int64_t rev = 1;
  ElementKind kind = ElementKind::image;
  std::string name;
  ElementBlob asset;
  std::string format;  // "png", "jpeg", "kestrune", "json" or "webp"
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool hasAlpha = false;
  std::optional<std::int64_t> frames;
  std::optional<std::int64_t> durationMs;

  static std::optional<ElementAssetInfo> fromJson(const nlohmann::json& value);
  // "id", "rev", "kind", "name", "asset" {"url", "sha256", "bytes", "format", "width",
  // "height", "hasAlpha", then "frames" and "durationMs" when set}.
  nlohmann::ordered_json toJson() const;
  bool operator==(const ElementAssetInfo&) const = default;
};

// The failure of an element fetch: "offline", "not_found", "unsupported_kind" or
// "asset_unavailable".
class ElementInsertException : public std::runtime_error {
 public:
  explicit ElementInsertException(std::string code);
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

}  // namespace kestrune
