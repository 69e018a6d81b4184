/*
 * Translates colour slots and usages to and from their names, stores slot maps as JSON, and
 * chooses inks that can be read on a ground. The JSON functions build their keys and values from
 * the name functions, so the two directions agree on spelling. The ink functions rest on
 * contrastRatio, which compares relative luminances: onColorFor picks between two inks with it,
 * and ensureLegibleInk uses onColorFor for its direction and contrastRatio to judge each step.
 */
#include "app/services/templates/design/color_slot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/core/color/hsl_color.h"
#include "app/core/hex_number.h"
#include "app/core/json_bounded.h"

namespace kestrune {

namespace {

// colorSlotFromName searches only this list, so a new slot must be added here as well or its name
// will not be read back.
constexpr std::array kSlots{ColorSlot::accent, ColorSlot::background, ColorSlot::contrast, ColorSlot::keep};
constexpr std::array kUsages{ColorUsage::surface, ColorUsage::ink};

}  // namespace

// These names are also the values in the JSON. After a rename, entries stored under the old name
// would be dropped on reading.
const char* colorSlotName(ColorSlot slot) {
  switch (slot) {
    case ColorSlot::accent:
      return "accent";
    case ColorSlot::background:
      return "background";
    case ColorSlot::contrast:
      return "contrast";
    case ColorSlot::keep:
      return "keep";
  }
  return "keep";
}

std::optional<ColorSlot> colorSlotFromName(const std::string& name) {
  for (ColorSlot slot : kSlots) {
    if (name == colorSlotName(slot)) return slot;
  }
  return std::nullopt;
}

std::string toString(ColorSlot slot) { return std::string("ColorSlot.") + colorSlotName(slot); }

const char* colorUsageName(ColorUsage usage) { return usage == ColorUsage::ink ? "ink" : "surface"; }

std::optional<ColorUsage> colorUsageFromName(const std::string& name) {
  for (ColorUsage usage : kUsages) {
    if (name == colorUsageName(usage)) return usage;
  }
  return std::nullopt;
}

std::string toString(ColorUsage usage) { return std::string("ColorUsage.") + colorUsageName(usage); }

nlohmann::ordered_json colorSlotMapToJson(const ColorSlotMap& slotMap) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [key, slot] : slotMap) {
    // Eight digits and the terminating zero. The padding turns 0x0000ABCD into "0000abcd".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(key.color));
    // Distinct keys write distinct names.
    appendNewMember(j, std::string("#") + digits + ":" + colorUsageName(key.usage), colorSlotName(slot));
  }
  return j;
}

// "ff1b1b26:ink" and "#ff1b1b26:ink" give the same key; when both occur, the later slot replaces
// the earlier.
ColorSlotMap colorSlotMapFromJson(const nlohmann::ordered_json& json) {
  ColorSlotMap slotMap;
  if (!json.is_object()) return slotMap;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    const std::size_t colon = key.find(':');
    // Exactly one colon is required, so "#ff1b1b26" and "#ff1b1b26:ink:x" are both skipped.
    if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) continue;
    std::string colorPart = key.substr(0, colon);
    if (const std::size_t hash = colorPart.find('#'); hash != std::string::npos) colorPart.erase(hash, 1);
    const std::optional<std::uint32_t> color = parseHex32(colorPart);
    const std::optional<ColorUsage> usage = colorUsageFromName(key.substr(colon + 1));
    // The type is tested first because get<std::string> throws on a number, and a bad value should
    // only lose its own entry.
    const std::optional<ColorSlot> slot =
        it.value().is_string() ? colorSlotFromName(it.value().get<std::string>()) : std::nullopt;
    if (!color || !usage || !slot) continue;
    slotMap[ColorSlotKey{*color, *usage}] = *slot;
  }
  return slotMap;
}

namespace {

// Turns an sRGB channel in 0..1 into linear light: 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
double linearChannel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

double relativeLuminance(const Color& color) {
  // The weights add up to 1, so white has luminance 1 and black 0.
  return 0.2126 * linearChannel(color.r) + 0.7152 * linearChannel(color.g) + 0.0722 * linearChannel(color.b);
}

double contrastRatio(const Color& foreground, const Color& background) {
  Color fg = foreground;
  // Written as a negation so that a NaN alpha enters the branch too; an alpha above 1 skips it and
  // counts as opaque.
  if (!(foreground.a >= 1)) {
    // NaN fails every comparison: it is read as transparent, as its 8-bit view (0) shows it.
    const double t = foreground.a == foreground.a ? std::clamp(foreground.a, 0.0, 1.0) : 0.0;
    fg = Color{background.a + (1.0 - background.a) * t, background.r + (foreground.r - background.r) * t,
               background.g + (foreground.g - background.g) * t, background.b + (foreground.b - background.b) * t};
  }
  const double l1 = relativeLuminance(fg);
  const double l2 = relativeLuminance(background);
  // Taking the larger over the smaller makes the order of the colours irrelevant. White and black
  // give 1.05 / 0.05 = 21, and the 0.05 keeps the divisor above zero.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

Color onColorFor(const Color& background) {
  const Color dark = Color::fromArgb(kDarkInkArgb);
  const Color white = Color::fromArgb(0xFFFFFFFFu);
  return contrastRatio(dark, background) >= contrastRatio(white, background) ? dark : white;
}

Color ensureLegibleInk(const Color& ink, const Color& ground, double minimum) {
  const double start = contrastRatio(ink, ground);
  if (start >= minimum) return ink;
  // onColorFor returns either the dark ink or white, so this one comparison settles the direction
  // for the whole walk.
  const bool lighter = onColorFor(ground) == Color::fromArgb(0xFFFFFFFFu);
  const HslColor hsl = HslColor::fromColor(ink);
  Color best = ink;
  double bestRatio = start;
  for (int i = 1; i <= 20; ++i) {
    // Each step is counted from the original lightness, so rounding does not build up. Going
    // darker from 0.12 tries 0.07 and 0.02, and -0.03 ends the walk.
    const double l = lighter ? hsl.l + 0.05 * i : hsl.l - 0.05 * i;
    if (l < 0 || l > 1) break;
    // The trial keeps the ink's alpha and is measured composited over the ground, so a translucent
    // ink may need more steps than an opaque one.
    const Color trial = HslColor{hsl.h, hsl.s, l}.toColor(ink.a);
    const double r = contrastRatio(trial, ground);
    if (r > bestRatio) {
      best = trial;
      bestRatio = r;
    }
    if (r >= minimum) return trial;
  }
  return best;
}

}  // namespace kestrune
