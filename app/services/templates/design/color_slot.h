#pragma once
// Which template colour slot a document colour follows when it is used as a surface or as
// ink: the accent, the background, the contrast colour of the two, or none (`keep`).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/core/insertion_ordered_map.h"

namespace kestrune {

enum class ColorSlot { accent, background, contrast, keep };
enum class ColorUsage { surface, ink };

const char* colorSlotName(ColorSlot slot);                       // "keep"
std::optional<ColorSlot> colorSlotFromName(const std::string& name);
std::string toString(ColorSlot slot);                            // "ColorSlot.keep"
const char* colorUsageName(ColorUsage usage);                    // "ink"
std::optional<ColorUsage> colorUsageFromName(const std::string& name);
std::string toString(ColorUsage usage);                          // "ColorUsage.ink"

// A document colour (ARGB) in one use.
struct ColorSlotKey {
  std::uint32_t color = 0;
  ColorUsage usage = ColorUsage::surface;
  bool operator==(const ColorSlotKey&) const = default;
};

// (colour, usage) -> slot, in the order the entries were made.
using ColorSlotMap = InsertionOrderedMap<ColorSlotKey, ColorSlot>;

// One property per entry, in map order: "#" + the colour as 8 lower-case hexadecimal digits +
// ":" + the usage name, valued by the slot name ("#ff1b1b26:ink": "contrast").
nlohmann::ordered_json colorSlotMapToJson(const ColorSlotMap& slotMap);
// Reads keys with or without the "#"; a property whose key is not a colour that fits 32 bits
// and a usage, or whose value is not a slot name, is dropped silently. A value that is not an
// object gives the empty map.
ColorSlotMap colorSlotMapFromJson(const nlohmann::ordered_json& json);

// The dark ink that glyphs and labels use on light grounds.
inline constexpr std::uint32_t kDarkInkArgb = 0xFF1A1A22u;

// The relative luminance of sRGB red, green and blue (alpha not looked at).
double relativeLuminance(const Color& color);

// The luminance contrast of a foreground over a background, 1..21. A foreground below full
// opacity is composited over the background first (a NaN alpha counts as transparent, an
// alpha outside 0..1 is clamped); the background's alpha is not looked at.
double contrastRatio(const Color& foreground, const Color& background);

// The ink that reads best on a ground: the dark ink when it contrasts at least as much as
// white, otherwise white.
Color onColorFor(const Color& background);

// The ink itself when it reaches `minimum` against the ground; otherwise the ink walked
// lighter (when white reads on the ground) or darker in lightness steps of 0.05, up to 20
// steps: the first step that reaches the minimum, else the step with the best contrast (the
// ink when none improved).
Color ensureLegibleInk(const Color& ink, const Color& ground, double minimum);

}  // namespace kestrune

template <>
struct std::hash<kestrune::ColorSlotKey> {
  std::size_t operator()(const kestrune::ColorSlotKey& key) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(key.usage) << 32) | key.color);
  }
};
