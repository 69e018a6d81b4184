#pragma once
// The design tokens of a template: its accent and background colours, its three fonts and an
// optional surface colour and background gradient. Documents made from a template, the
// studio's frame state and the templates themselves keep them in this JSON form.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"

namespace kestrune {

struct TemplateTokens {
  static constexpr std::uint32_t kDefaultAccent = 0xFF6D5BFFu;
  static constexpr std::uint32_t kDefaultBackground = 0xFF1B1B26u;

  std::uint32_t accent = kDefaultAccent;  // ARGB
  std::uint32_t background = kDefaultBackground;
  std::string displayFont;  // font families; empty for none
  std::string bodyFont;
  std::string accentFont;
  std::optional<std::uint32_t> surface;
  std::shared_ptr<const GradientFill> backgroundGradient;

  // "accent" and "background" always (unsigned integers); the fonts only when not empty;
  // "surface" and "backgroundGradient" (the fill JSON) only when set.
  nlohmann::ordered_json toJson() const;
  // Absent keys give the defaults. A colour that is not an integer, a font that is not text,
  // a "surface" that is neither null nor an integer, or a value that is not an object throws
  // JsonFormatError; a malformed "backgroundGradient" is dropped (see
  // readTokenBackgroundGradient).
  static TemplateTokens fromJson(const nlohmann::ordered_json& json);

  // Over all seven fields; gradients by value.
  bool operator==(const TemplateTokens& other) const;
};

// A token gradient: {"type": "gradient", "gradientType": linear | radial | sweep, "stops": 2 to
// 8 stops {"color", "position"} with finite positions that never decrease, "angle", "centerX",
// "centerY", "radius"}. Stop colours are made opaque; a geometry value that is not a finite
// number takes its default. Any other shape gives null, except a stop "position" that is
// present but not a number, which throws JsonFormatError.
std::shared_ptr<const GradientFill> readTokenBackgroundGradient(const nlohmann::ordered_json& value);

// A stop colour: a number truncated to an integer (its low 32 bits as ARGB; none when it is
// not finite or does not fit 64 bits), or a text of 6 (RRGGBB, opaque) or 8 (AARRGGBB)
// hexadecimal digits after one optional leading "#". Anything else gives none.
std::optional<std::uint32_t> tokenGradientColor(const nlohmann::ordered_json& value);

}  // namespace kestrune

template <>
struct std::hash<kestrune::TemplateTokens> {
  std::size_t operator()(const kestrune::TemplateTokens& tokens) const noexcept;
};
