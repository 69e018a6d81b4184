/*
 * Converts a frame border to and from JSON and turns it into what is needed to stroke it. The
 * style names serve both directions through one table. Drawing takes two parts that must come from
 * the same border: paint gives the pen, and strokePath gives the outline or its dashes, scaled by
 * the border's width.
 */
#include "app/layers/group/frame_border.h"

#include <algorithm>
#include <array>

#include "app/core/color/json_numbers.h"
#include "app/core/dashes.h"
#include "app/core/json_read.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// Indexed by the enum's value, so the order must match FrameBorderStyle. These names are also what
// JSON holds.
constexpr std::array<std::string_view, 4> kStyleNames{"solid", "dashed", "shortDashed", "dotted"};

}  // namespace

std::string_view frameBorderStyleName(FrameBorderStyle style) { return kStyleNames[static_cast<std::size_t>(style)]; }

FrameBorderStyle frameBorderStyleFromName(std::string_view name) {
  for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
    if (kStyleNames[i] == name) return static_cast<FrameBorderStyle>(i);
  }
  return FrameBorderStyle::solid;
}

Json FrameBorder::toJson() const {
  Json j = Json::object();
  j["style"] = std::string(frameBorderStyleName(style));
  j["width"] = width;
  j["color"] = color.value;
  return j;
}

std::optional<FrameBorder> FrameBorder::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* width = ordered_read::present(value, "width");
  const Json* color = ordered_read::present(value, "color");
  // Written as a negated comparison so that NaN is refused too.
  if (!width || !width->is_number() || !(width->get<double>() > 0)) return std::nullopt;
  const std::optional<std::uint32_t> argb = color ? json_numbers::low32(*color) : std::nullopt;
  if (!argb) return std::nullopt;
  FrameBorder border;
  // Read last: a bad width or colour gives none before a mistyped style can throw.
  if (const Json* style = ordered_read::present(value, "style")) {
    if (!style->is_string()) json_read::fail("style", "a string");
    border.style = frameBorderStyleFromName(style->get_ref<const std::string&>());
  }
  border.width = std::clamp(width->get<double>(), 1.0, 50.0);
  border.color = toolkit::Color(*argb);
  return border;
}

toolkit::Paint FrameBorder::paint() const {
  toolkit::Paint p(color);
  p.style = toolkit::PaintingStyle::stroke;
  p.strokeWidth = width;
  p.isAntiAlias = true;
  p.strokeJoin = toolkit::StrokeJoin::round;
  // Dotted dashes are almost without length, so the round cap is what makes them visible as discs.
  p.strokeCap = style == FrameBorderStyle::dotted ? toolkit::StrokeCap::round : toolkit::StrokeCap::butt;
  return p;
}

toolkit::Path FrameBorder::strokePath(const toolkit::Path& outline) const {
  const double w = width;
  switch (style) {
    case FrameBorderStyle::solid:
      return outline;
    case FrameBorderStyle::dashed:
      // At width 5 this asks for dashes of 20 with gaps of 10.
      return evenDashPath(outline, 4 * w, 2 * w);
    case FrameBorderStyle::shortDashed:
      return evenDashPath(outline, 2 * w, 1.2 * w);
    case FrameBorderStyle::dotted:
      return evenDashPath(outline, 0.01, 2 * w, true);
  }
  // Reached only by a value outside the enum.
  return outline;
}

}  // namespace kestrune

// Combines the same three fields that equality compares, so equal borders hash alike.
std::size_t std::hash<kestrune::FrameBorder>::operator()(const kestrune::FrameBorder& border) const noexcept {
  std::size_t seed = static_cast<std::size_t>(border.style);
  kestrune::hashCombine(seed, border.width);
  kestrune::hashCombine(seed, border.color.value);
  return seed;
}
