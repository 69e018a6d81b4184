/*
 * Turns backend JSON into checked element records and back. ElementAssetInfo::fromJson reads the
 * outer fields and hands the asset object to ElementBlob::fromJson; both take their values through
 * small helpers that give none for a missing key or a wrong type. Required fields that give none
 * drop the whole record, while optional ones fall back to a default or stay unset. Numbers pass
 * through elementInteger, which checks the range before it converts.
 */
#include "app/services/elements/element_models.h"

#include <array>
#include <cmath>

#include "app/core/ascii_scan.h"

namespace kestrune {

namespace {

using Json = nlohmann::json;

// Indexed by the enum's value in both directions, so the order must match ElementKind: "vector" at
// index 2 is ElementKind::vector. A new kind needs its name at the same position here.
constexpr std::array<const char*, 6> kKindNames{"image", "compound", "vector", "generator", "animated", "badge"};
constexpr std::array<const char*, 5> kFormats{"png", "jpeg", "kestrune", "json", "webp"};

// The pointer refers into `object` and is valid only while that lives unchanged. A key holding
// JSON null still gives a pointer, so callers check the type as well.
const Json* field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key and a value that is not a string both give none; numbers are not turned into text.
std::optional<std::string> text(const Json& object, const char* key) {
  const Json* v = field(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& object, const char* key) {
  const Json* v = field(object, key);
  return v ? elementInteger(*v) : std::nullopt;
}

}  // namespace

std::optional<ElementKind> parseElementKind(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& name = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<ElementKind>(i);
  }
  return std::nullopt;
}

// Looks the name up without a range check, so `kind` must be one of the enum's members.
std::string elementKindName(ElementKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string toString(ElementKind kind) { return "ElementKind." + elementKindName(kind); }

std::optional<std::int64_t> elementInteger(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value counts as an integer too, and one above INT64_MAX would wrap:
    // 18446744073709551615 would come out as -1.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number_float()) return std::nullopt;
  // Truncates towards zero, so 0.9 becomes 0 and -7.9 becomes -7. The range check has to come
  // before the cast, because converting a double that does not fit is undefined behaviour.
  const double d = std::trunc(value.get<double>());
  // 2^63 itself is out of range; every double below it converts exactly.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<ElementBlob> ElementBlob::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto url = text(value, "url");
  const auto sha = text(value, "sha256");
  const auto bytes = integer(value, "bytes");
  // The sign test works on the truncated number, so 0.9 bytes counts as 0 and is refused.
  if (!url || !sha || !isSha256HexDigest(*sha) || !bytes || *bytes <= 0) return std::nullopt;
  return ElementBlob{*url, *sha, *bytes};
}

std::optional<ElementAssetInfo> ElementAssetInfo::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  ElementAssetInfo info;
  const auto id = text(value, "id");
  if (!id) return std::nullopt;
  info.id = *id;
  // A "rev" that is missing or not a usable number becomes 1 and does not drop the record.
  info.rev = integer(value, "rev").value_or(1);
  const Json* kind = field(value, "kind");
  const std::optional<ElementKind> parsed = kind ? parseElementKind(*kind) : std::nullopt;
  if (!parsed) return std::nullopt;
  info.kind = *parsed;
  info.name = text(value, "name").value_or("");
  const Json* asset = field(value, "asset");
  if (!asset || !asset->is_object()) return std::nullopt;
  const std::optional<ElementBlob> blob = ElementBlob::fromJson(*asset);
  if (!blob) return std::nullopt;
  info.asset = *blob;
  const auto format = text(*asset, "format");
  if (!format) return std::nullopt;
  bool known = false;
  // The comparison is exact and case-sensitive; "gif" or "PNG" drops the record.
  for (const char* f : kFormats) known = known || *format == f;
  if (!known) return std::nullopt;
  info.format = *format;
  const auto width = integer(*asset, "width");
  const auto height = integer(*asset, "height");
  if (!width || !height) return std::nullopt;
  info.width = *width;
  info.height = *height;
  const Json* alpha = field(*asset, "hasAlpha");
  // Only a JSON true counts; the text "true" reads as false.
  info.hasAlpha = alpha && alpha->is_boolean() && alpha->get<bool>();
  info.frames = integer(*asset, "frames");
  info.durationMs = integer(*asset, "durationMs");
  return info;
}

nlohmann::ordered_json ElementAssetInfo::toJson() const {
  nlohmann::ordered_json a{{"url", asset.url},   {"sha256", asset.sha256}, {"bytes", asset.bytes},
                           {"format", format},   {"width", width},         {"height", height},
                           {"hasAlpha", hasAlpha}};
  // Left out when unset, not written as null, so that a record read back compares equal to the one
  // written.
  if (frames) a["frames"] = *frames;
  if (durationMs) a["durationMs"] = *durationMs;
  return nlohmann::ordered_json{{"id", id}, {"rev", rev}, {"kind", elementKindName(kind)}, {"name", name}, {"asset", a}};
}

// The base class is initialised before code_, so the message is built from `code` before it is
// moved away.
ElementInsertException::ElementInsertException(std::string code)
    : std::runtime_error("ElementInsertException(" + code + ")"), code_(std::move(code)) {}

}  // namespace kestrune
