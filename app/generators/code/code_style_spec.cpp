/*
 * Turns a code's style into JSON, into a signature and into the paints that draw it. Reading is
 * lenient, with unusable entries falling back to a default, while writing leaves out what equals
 * the default. Fills are compared through their JSON text.
 */
#include "app/generators/code/code_style_spec.h"

#include "app/layers/line/vector_paint.h"

namespace kestrune {

namespace {

// A missing key, a value that is not an object and a fill that fails to parse all give null, so
// one bad entry does not lose the rest of the style.
FillStylePtr readFill(const nlohmann::ordered_json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_object()) return nullptr;
  try {
    return FillStyle::fromJson(*it);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string fillText(const FillStylePtr& fill) { return fill ? fill->toJson().dump() : "null"; }

bool sameFill(const FillStylePtr& a, std::uint32_t argb) { return fillText(a) == solidFill(argb)->toJson().dump(); }

toolkit::Paint paintOf(const FillStylePtr& fill, const toolkit::Rect& rect) {
  toolkit::Paint paint;
  paint.isAntiAlias = true;
  paint.style = toolkit::PaintingStyle::fill;
  if (fill) {
    applyFillToPaint(*fill, rect, paint);
  } else {
    // Without a fill the paint is fully transparent.
    paint.color = toolkit::Color(0);
  }
  return paint;
}

}  // namespace

toolkit::Paint CodeStyle::inkPaint(const toolkit::Rect& rect) const { return paintOf(ink, rect); }
toolkit::Paint CodeStyle::backgroundPaint(const toolkit::Rect& rect) const { return paintOf(background, rect); }
toolkit::Paint CodeStyle::finderPaint(const toolkit::Rect& rect) const {
  return finder ? paintOf(finder, rect) : inkPaint(rect);
}

CodeStyleSpec CodeStyleSpec::fromJson(const nlohmann::ordered_json& map) {
  CodeStyleSpec style;
  if (!map.is_object()) return style;
  // The default stays in place unless a fill was read. The finder below is assigned even when
  // null, since null there means it follows the ink.
  if (FillStylePtr fg = readFill(map, "fg")) style.fg = std::move(fg);
  if (FillStylePtr bg = readFill(map, "bg")) style.bg = std::move(bg);
  style.finder = readFill(map, "finder");
  const auto theme = map.find("followTheme");
  // The type is checked first because get would throw on a value that is not a boolean.
  style.followTheme = theme != map.end() && theme->is_boolean() && theme->get<bool>();
  return style;
}

nlohmann::ordered_json CodeStyleSpec::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (fg && !sameFill(fg, 0xFF000000)) j["fg"] = fg->toJson();
  if (bg && !sameFill(bg, 0xFFFFFFFF)) j["bg"] = bg->toJson();
  if (finder) j["finder"] = finder->toJson();
  if (followTheme) j["followTheme"] = true;
  return j;
}

std::string CodeStyleSpec::signature() const {
  // Unlike the JSON, this spells out defaults and absent fills too.
  return "codeStyle|fg=" + fillText(fg) + "|bg=" + fillText(bg) + "|finder=" + fillText(finder) +
         "|followTheme=" + (followTheme ? "true" : "false");
}

}  // namespace kestrune
