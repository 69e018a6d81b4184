/*
 * Converts a template's design tokens to and from JSON, and compares and hashes them. Reading is
 * strict for colours and fonts, which throw on a wrong type, but lenient for the gradient, whose
 * malformed shapes, bar a stop position that is not a number, leave it null while the other tokens
 * are kept. Equality and hashing cover the same seven fields, so a field added to one belongs in
 * the other and in both JSON directions.
 */
#include "app/services/templates/spec/template_tokens.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/color/json_color.h"
#include "app/core/color/json_numbers.h"
#include "app/core/hex_number.h"
#include "app/core/json_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// A null value counts as absent, so callers test one pointer for both.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string fontAt(const Json& object, const char* key) {
  const Json* v = present(object, key);
  if (!v) return {};
  if (!v->is_string()) json_read::fail(key, "a string");
  return v->get<std::string>();
}

// The value at `key` when it is a finite number, else the default.
double finiteOr(const Json& object, const char* key, double fallback) {
  // Null, text and non-finite numbers take the default too, so a bad angle or radius does not
  // reject the gradient.
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  return json_numbers::finite(*it).value_or(fallback);
}

}  // namespace

Json TemplateTokens::toJson() const {
  Json j = Json::object();
  j["accent"] = accent;
  j["background"] = background;
  if (!displayFont.empty()) j["displayFont"] = displayFont;
  if (!bodyFont.empty()) j["bodyFont"] = bodyFont;
  if (!accentFont.empty()) j["accentFont"] = accentFont;
  if (surface) j["surface"] = *surface;
  if (backgroundGradient) j["backgroundGradient"] = backgroundGradient->toJson();
  return j;
}

TemplateTokens TemplateTokens::fromJson(const Json& json) {
  if (!json.is_object()) throw JsonFormatError("template tokens are not an object");
  TemplateTokens t;
  t.accent = argbAt(json, "accent", kDefaultAccent);
  t.background = argbAt(json, "background", kDefaultBackground);
  t.displayFont = fontAt(json, "displayFont");
  t.bodyFont = fontAt(json, "bodyFont");
  t.accentFont = fontAt(json, "accentFont");
  // Checked first so that an absent or null surface stays unset; the fallback 0 would otherwise be
  // stored as a colour.
  if (present(json, "surface")) t.surface = argbAt(json, "surface", 0);
  // A null here needs no check of its own, since the reader refuses anything but an object.
  if (auto it = json.find("backgroundGradient"); it != json.end()) {
    t.backgroundGradient = readTokenBackgroundGradient(*it);
  }
  return t;
}

bool TemplateTokens::operator==(const TemplateTokens& o) const {
  return accent == o.accent && background == o.background && displayFont == o.displayFont &&
         bodyFont == o.bodyFont && accentFont == o.accentFont && surface == o.surface &&
         fillStylesEqual(backgroundGradient, o.backgroundGradient);
}

std::shared_ptr<const GradientFill> readTokenBackgroundGradient(const Json& value) {
  if (!value.is_object()) return nullptr;
  const Json& type = value.contains("type") ? value.at("type") : Json();
  if (!type.is_string() || type.get_ref<const std::string&>() != "gradient") return nullptr;
  auto gradientType = value.find("gradientType");
  if (gradientType == value.end() || !gradientType->is_string()) return nullptr;
  const std::optional<GradientType> kind = gradientTypeFromName(gradientType->get<std::string>());
  if (!kind) return nullptr;
  auto stopsIt = value.find("stops");
  if (stopsIt == value.end() || !stopsIt->is_array() || stopsIt->size() < 2 || stopsIt->size() > 8) return nullptr;

  std::vector<GradientStop> stops;
  for (const Json& stop : *stopsIt) {
    if (!stop.is_object()) return nullptr;
    auto color = stop.find("color");
    if (color == stop.end()) return nullptr;
    const std::optional<std::uint32_t> argb = tokenGradientColor(*color);
    if (!argb) return nullptr;
    auto position = stop.find("position");
    if (position == stop.end() || position->is_null()) return nullptr;
    if (!position->is_number()) throw JsonFormatError("gradient stop: \"position\" is not a number");
    const double at = position->get<double>();
    // NaN and infinity are refused first, so the order test compares finite values; 0.6 then 0.4
    // gives null, 0 then 0 passes.
    if (!std::isfinite(at) || (!stops.empty() && at < stops.back().position)) return nullptr;
    // Alpha is forced to FF whatever the stop said: 0x80FF0000 becomes 0xFFFF0000.
    stops.push_back(GradientStop{Color::fromArgb(*argb | 0xFF000000u), at});
  }
  return std::make_shared<const GradientFill>(
      *kind, std::move(stops), finiteOr(value, "angle", std::numbers::pi / 2),
      FillPoint{finiteOr(value, "centerX", 0.5), finiteOr(value, "centerY", 0.5)}, finiteOr(value, "radius", 0.5));
}

std::optional<std::uint32_t> tokenGradientColor(const Json& value) {
  if (value.is_number()) {
    const std::optional<std::int64_t> whole = json_numbers::truncatedInt64(value);
    if (!whole) return std::nullopt;
    // Going through an unsigned 64-bit value makes the cut to 32 bits well defined for negatives:
    // -1 becomes 0xFFFFFFFF, and 0x1FF000000 becomes 0xFF000000.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*whole) & 0xFFFFFFFFu);
  }
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  if (!text.empty() && text.front() == '#') text.erase(0, 1);
  // Length is checked after the "#" is gone, so "##a0b0c0" still has seven characters and fails.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  const std::optional<std::uint32_t> digits = parseHex32(text);
  if (!digits) return std::nullopt;
  // Six digits carry no alpha, so FF is added: "A0B0C0" gives 0xFFA0B0C0, while eight digits keep
  // their own.
  return text.size() == 6 ? (0xFF000000u | *digits) : *digits;
}

}  // namespace kestrune

std::size_t std::hash<kestrune::TemplateTokens>::operator()(const kestrune::TemplateTokens& t) const noexcept {
  using kestrune::hashCombine;
  std::size_t seed = 0;
  hashCombine(seed, t.accent);
  hashCombine(seed, t.background);
  hashCombine(seed, t.displayFont);
  hashCombine(seed, t.bodyFont);
  hashCombine(seed, t.accentFont);
  // A colour fits in 32 bits, so 2^40 marks an unset surface without matching a real one, not even
  // 0.
  hashCombine(seed, t.surface ? static_cast<std::uint64_t>(*t.surface) : std::uint64_t{1} << 40);
  hashCombine(seed, t.backgroundGradient ? t.backgroundGradient->hashCode() : std::size_t{0});
  return seed;
}
