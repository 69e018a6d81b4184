/*
 * Converts watermark settings to and from JSON and gives them equality and a hash. Reading starts
 * from the defaults and overwrites a field when its key is found, so partial JSON still yields a
 * complete value. Modes and anchors travel as names: the writer calls the name functions, and the
 * reader compares the results of those same functions with the text. Equality and the hash cover
 * the same fifteen fields, so a new field belongs in both as well as in the two JSON functions.
 */
#include "app/layers/watermark_settings.h"

#include <tuple>

#include "app/core/json_read.h"
#include "app/core/unicode_text.h"

namespace kestrune {
namespace {

// The modes fromJson can recognise. One left out here would still be written by toJson but would
// read back as the default.
constexpr WatermarkLayoutMode kModes[] = {WatermarkLayoutMode::anchor, WatermarkLayoutMode::tiled,
                                          WatermarkLayoutMode::free};
constexpr WatermarkAnchor kAnchors[] = {
    WatermarkAnchor::topLeft,    WatermarkAnchor::topCenter,    WatermarkAnchor::topRight,
    WatermarkAnchor::centerLeft, WatermarkAnchor::center,       WatermarkAnchor::centerRight,
    WatermarkAnchor::bottomLeft, WatermarkAnchor::bottomCenter, WatermarkAnchor::bottomRight};

}  // namespace

std::string watermarkLayoutModeName(WatermarkLayoutMode mode) {
  switch (mode) {
    case WatermarkLayoutMode::anchor: return "anchor";
    case WatermarkLayoutMode::tiled: return "tiled";
    case WatermarkLayoutMode::free: return "free";
  }
  return "anchor";
}

// Indexes by the enumerator's value without a range check, so the strings must stay in the order
// in which WatermarkAnchor declares its values.
std::string watermarkAnchorName(WatermarkAnchor anchor) {
  static const char* names[] = {"topLeft",    "topCenter",    "topRight",
                                "centerLeft", "center",       "centerRight",
                                "bottomLeft", "bottomCenter", "bottomRight"};
  return names[static_cast<int>(anchor)];
}

const WatermarkSettings& WatermarkSettings::defaults() {
  static const WatermarkSettings value{};
  return value;
}

// Not the opposite of hasContent: a disabled watermark with the text "Draft" is not default and
// has no content either.
bool WatermarkSettings::isDefault() const { return !enabled && text.empty() && !logoAssetId; }

bool WatermarkSettings::hasContent() const {
  if (!enabled) return false;
  return logoAssetId.has_value() || !trimUnicodeWhitespace(text).empty();
}

bool WatermarkSettings::operator==(const WatermarkSettings& other) const {
  // Without this shortcut an object holding a NaN would differ from itself.
  if (this == &other) return true;
  const auto fields = [](const WatermarkSettings& s) {
    return std::tie(s.enabled, s.text, s.logoAssetId, s.mode, s.anchor, s.marginFraction, s.customPosition,
                    s.tileSpacingFraction, s.tileAngleDegrees, s.sizeFraction, s.opacity, s.textColor,
                    s.fontFamily, s.fontWeight, s.fontStyle);
  };
  return fields(*this) == fields(other);
}

nlohmann::ordered_json WatermarkSettings::toJson() const {
  nlohmann::ordered_json j;
  j["enabled"] = enabled;
  j["text"] = text;
  // An absent logo leaves the key out altogether instead of writing null; the font family below
  // does the same.
  if (logoAssetId) j["logoAssetId"] = *logoAssetId;
  j["mode"] = watermarkLayoutModeName(mode);
  j["anchor"] = watermarkAnchorName(anchor);
  j["marginFraction"] = marginFraction;
  j["customX"] = customPosition.x;
  j["customY"] = customPosition.y;
  j["tileSpacingFraction"] = tileSpacingFraction;
  j["tileAngleDegrees"] = tileAngleDegrees;
  j["sizeFraction"] = sizeFraction;
  j["opacity"] = opacity;
  j["textColor"] = textColor;
  if (fontFamily) j["fontFamily"] = *fontFamily;
  j["fontWeight"] = fontWeight;
  j["fontStyle"] = fontStyle == WatermarkFontStyle::italic ? "italic" : "normal";
  return j;
}

WatermarkSettings WatermarkSettings::fromJson(const nlohmann::json& json) {
  using namespace json_read;
  if (!json.is_object()) throw JsonFormatError("watermark settings are not an object");
  WatermarkSettings s;
  if (auto v = optBool(json, "enabled")) s.enabled = *v;
  if (auto v = optString(json, "text")) s.text = *v;
  if (auto v = optString(json, "logoAssetId")) s.logoAssetId = *v;
  // A name that matches no candidate leaves the default, so "spiral" gives anchor.
  if (auto v = optString(json, "mode")) {
    for (auto m : kModes) {
      if (watermarkLayoutModeName(m) == *v) s.mode = m;
    }
  }
  if (auto v = optString(json, "anchor")) {
    for (auto a : kAnchors) {
      if (watermarkAnchorName(a) == *v) s.anchor = a;
    }
  }
  if (auto v = optNumber(json, "marginFraction")) s.marginFraction = *v;
  if (auto v = optNumber(json, "customX")) s.customPosition.x = *v;
  if (auto v = optNumber(json, "customY")) s.customPosition.y = *v;
  if (auto v = optNumber(json, "tileSpacingFraction")) s.tileSpacingFraction = *v;
  if (auto v = optNumber(json, "tileAngleDegrees")) s.tileAngleDegrees = *v;
  if (auto v = optNumber(json, "sizeFraction")) s.sizeFraction = *v;
  if (auto v = optNumber(json, "opacity")) s.opacity = *v;
  // Keeps the low 32 bits of the wider integer: 8589934591 is 0x1FFFFFFFF and becomes 0xFFFFFFFF.
  if (auto v = optInteger(json, "textColor")) s.textColor = static_cast<uint32_t>(*v & 0xFFFFFFFF);
  if (auto v = optString(json, "fontFamily")) s.fontFamily = *v;
  if (auto v = optInteger(json, "fontWeight")) {
    // Whole hundreds from 100 to 900 pass: 700 stays, while 450 and 1000 both become 500, which is
    // also the default weight.
    s.fontWeight = (*v >= 100 && *v <= 900 && *v % 100 == 0) ? static_cast<int>(*v) : 500;
  }
  // Only the exact spelling is italic; any other value (of any type) is normal.
  if (auto* v = present(json, "fontStyle"); v && v->is_string() && *v == "italic") {
    s.fontStyle = WatermarkFontStyle::italic;
  }
  return s;
}

WatermarkSettings WatermarkSettings::copyWith(
    std::optional<std::optional<std::string>> logoAssetId) const {
  WatermarkSettings copy = *this;
  // Unwraps the outer level alone, so an empty inner optional is assigned as it is and clears the
  // id.
  if (logoAssetId) copy.logoAssetId = *logoAssetId;
  return copy;
}

}  // namespace kestrune

size_t std::hash<kestrune::WatermarkSettings>::operator()(
    const kestrune::WatermarkSettings& s) const noexcept {
  using kestrune::hashCombine;
  size_t h = 0;
  hashCombine(h, s.enabled);
  hashCombine(h, s.text);
  // Gives a missing id its own bytes, so that absent and empty feed the hash differently. A real
  // id with the same bytes would merely collide, as operator== still tells the two apart.
  hashCombine(h, s.logoAssetId.value_or(std::string("\x01none")));
  hashCombine(h, static_cast<int>(s.mode));
  hashCombine(h, static_cast<int>(s.anchor));
  hashCombine(h, s.marginFraction);
  // The point goes in as two numbers, which makes sixteen calls for the fifteen fields compared by
  // operator==.
  hashCombine(h, s.customPosition.x);
  hashCombine(h, s.customPosition.y);
  hashCombine(h, s.tileSpacingFraction);
  hashCombine(h, s.tileAngleDegrees);
  hashCombine(h, s.sizeFraction);
  hashCombine(h, s.opacity);
  hashCombine(h, s.textColor);
  hashCombine(h, s.fontFamily.value_or(std::string("\x01none")));
  hashCombine(h, s.fontWeight);
  hashCombine(h, static_cast<int>(s.fontStyle));
  return h;
}
