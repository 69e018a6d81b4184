#include "app/services/templates/design/color_slot.h"

#include <array>
#include <cstdio>

#include "app/core/hex_number.h"

namespace kestrune {

namespace {

constexpr std::array kSlots{ColorSlot::accent, ColorSlot::background, ColorSlot::contrast, ColorSlot::keep};
constexpr std::array kUsages{ColorUsage::surface, ColorUsage::ink};

}  // namespace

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
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(key.color));
    j[std::string("#") + digits + ":" + colorUsageName(key.usage)] = colorSlotName(slot);
  }
  return j;
}

ColorSlotMap colorSlotMapFromJson(const nlohmann::ordered_json& json) {
  ColorSlotMap slotMap;
  if (!json.is_object()) return slotMap;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) continue;
    std::string colorPart = key.substr(0, colon);
    if (const std::size_t hash = colorPart.find('#'); hash != std::string::npos) colorPart.erase(hash, 1);
    const std::optional<std::uint32_t> color = parseHex32(colorPart);
    const std::optional<ColorUsage> usage = colorUsageFromName(key.substr(colon + 1));
    const std::optional<ColorSlot> slot =
        it.value().is_string() ? colorSlotFromName(it.value().get<std::string>()) : std::nullopt;
    if (!color || !usage || !slot) continue;
    slotMap[ColorSlotKey{*color, *usage}] = *slot;
  }
  return slotMap;
}

}  // namespace kestrune
