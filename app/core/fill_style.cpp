/*
 * Converts fills to and from JSON, compares and hashes them, and evaluates gradients. fromJson
 * picks the concrete class and hands out shared immutable objects. A gradient is evaluated in two
 * ways that must agree on geometry: toCanvasGradient builds a shader for a real box, while
 * sampleAt computes one colour by turning a point into a parameter with tAt and the parameter into
 * a colour with colorAtT. The stops are used in stored order throughout, so their positions are
 * expected to ascend.
 */
#include "app/core/fill_style.h"

#include <cmath>

#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const char* gradientTypeName(GradientType v) {
  switch (v) {
    case GradientType::linear: return "linear";
    case GradientType::radial: return "radial";
    case GradientType::sweep: return "sweep";
  }
  return "linear";
}

// Searches through gradientTypeName, so reading and writing share one spelling; a new enumerator
// must also be added to this list.
std::optional<GradientType> gradientTypeFromName(const std::string& name) {
  for (auto v : {GradientType::linear, GradientType::radial, GradientType::sweep}) {
    if (name == gradientTypeName(v)) return v;
  }
  return std::nullopt;
}

std::string toString(GradientType v) { return std::string("GradientType.") + gradientTypeName(v); }

const char* strokePositionName(StrokePosition v) {
  switch (v) {
    case StrokePosition::inside: return "inside";
    case StrokePosition::outside: return "outside";
    case StrokePosition::center: return "center";
  }
  return "inside";
}

std::string toString(StrokePosition v) { return std::string("StrokePosition.") + strokePositionName(v); }

const char* strokeDashStyleName(StrokeDashStyle v) {
  switch (v) {
    case StrokeDashStyle::solid: return "solid";
    case StrokeDashStyle::dashed: return "dashed";
    case StrokeDashStyle::dotted: return "dotted";
  }
  return "solid";
}

StrokeDashStyle strokeDashStyleFromName(const std::string& name) {
  for (auto v : {StrokeDashStyle::solid, StrokeDashStyle::dashed, StrokeDashStyle::dotted}) {
    if (name == strokeDashStyleName(v)) return v;
  }
  return StrokeDashStyle::solid;
}

std::string toString(StrokeDashStyle v) { return std::string("StrokeDashStyle.") + strokeDashStyleName(v); }

namespace {

Color readColor(const Json& map, const char* key, const char* what) {
  auto it = map.find(key);
  if (it == map.end()) throw FillStyleFormatError(std::string(what) + ": missing \"" + key + "\"");
  auto argb = json_numbers::low32(*it);
  if (!argb) throw FillStyleFormatError(std::string(what) + ": \"" + key + "\" is not an integer");
  return Color::fromArgb(*argb);
}

double optionalNumber(const Json& map, const char* key, double fallback) {
  auto it = map.find(key);
  // An absent key and an explicit null both give the fallback; any other value that is not a
  // number is an error.
  if (it == map.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw FillStyleFormatError(std::string("gradient: \"") + key + "\" is not a number");
  return it->get<double>();
}

}  // namespace

FillStylePtr FillStyle::fromJson(const Json& map) {
  if (!map.is_object()) throw FillStyleFormatError("fill: not an object");
  auto type = map.find("type");
  // Only the type "solid" selects a flat fill. Every other type, or none, is read as a gradient
  // whose kind comes from gradientType, so the type "radial" with gradientType "linear" gives a
  // linear gradient.
  if (type != map.end() && type->is_string() && type->get<std::string>() == "solid") {
    return std::make_shared<const SolidFill>(readColor(map, "color", "solid fill"));
  }
  auto gt = map.find("gradientType");
  if (gt == map.end() || !gt->is_string()) throw FillStyleFormatError("gradient: \"gradientType\" is not a string");
  auto gradientType = gradientTypeFromName(gt->get<std::string>());
  if (!gradientType) throw FillStyleFormatError("gradient: unknown gradient type " + gt->get<std::string>());
  auto st = map.find("stops");
  if (st == map.end() || !st->is_array()) throw FillStyleFormatError("gradient: \"stops\" is not a list");
  std::vector<GradientStop> stops;
  for (const auto& s : *st) {
    if (!s.is_object()) throw FillStyleFormatError("gradient: a stop is not an object");
    Color c = readColor(s, "color", "gradient stop");
    auto p = s.find("position");
    if (p == s.end() || !p->is_number()) throw FillStyleFormatError("gradient stop: \"position\" is not a number");
    stops.push_back({c, p->get<double>()});
  }
  // The stops keep the order of the list, and neither their number nor their range is checked: an
  // empty list is accepted, and colorAtT answers it with transparent black.
  return std::make_shared<const GradientFill>(
      *gradientType, std::move(stops), optionalNumber(map, "angle", std::numbers::pi / 2),
      FillPoint{optionalNumber(map, "centerX", 0.5), optionalNumber(map, "centerY", 0.5)},
      optionalNumber(map, "radius", 0.5));
}

bool fillStylesEqual(const FillStylePtr& a, const FillStylePtr& b) {
  // Settles the null cases first, because equals needs an object on both sides.
  if (!a || !b) return !a && !b;
  return a->equals(*b);
}

FillStylePtr solidFill(std::uint32_t argb) { return std::make_shared<const SolidFill>(Color::fromArgb(argb)); }

Json SolidFill::toJson() const {
  Json j;
  j["type"] = "solid";
  j["color"] = color.toArgb();
  return j;
}

bool SolidFill::equals(const FillStyle& other) const {
  // The cast gives null for a gradient, so fills of different classes are unequal.
  auto o = dynamic_cast<const SolidFill*>(&other);
  return o && o->color == color;
}

std::size_t SolidFill::hashCode() const { return ColorHash{}(color); }

std::size_t GradientStop::hashCode() const {
  std::size_t seed = ColorHash{}(color);
  hash_util::hashValue(seed, position);
  return seed;
}

GradientFill GradientFill::copyWith(const Changes& c) const {
  return GradientFill(c.type.value_or(type), c.stops.value_or(stops), c.angle.value_or(angle),
                      c.center.value_or(center), c.radius.value_or(radius));
}

Json GradientFill::toJson() const {
  // ordered_json writes keys in the order of insertion, so the order of these assignments is the
  // order in the saved text.
  Json j;
  j["type"] = "gradient";
  j["gradientType"] = gradientTypeName(type);
  Json list = Json::array();
  for (const auto& s : stops) {
    Json o;
    o["color"] = s.color.toArgb();
    o["position"] = s.position;
    list.push_back(std::move(o));
  }
  j["stops"] = std::move(list);
  j["angle"] = angle;
  j["centerX"] = center.x;
  j["centerY"] = center.y;
  j["radius"] = radius;
  return j;
}

bool GradientFill::equals(const FillStyle& other) const {
  auto o = dynamic_cast<const GradientFill*>(&other);
  return o && o->type == type && o->angle == angle && o->center == center && o->radius == radius &&
         o->stops == stops;
}

std::size_t GradientFill::hashCode() const {
  using hash_util::hashCombine;
  using hash_util::hashValue;
  // Hashes the same fields that equals compares, so that equal gradients get equal hashes; a new
  // field belongs in both.
  std::size_t seed = 0;
  hashValue(seed, static_cast<int>(type));
  hashValue(seed, angle);
  hashValue(seed, center.x);
  hashValue(seed, center.y);
  hashValue(seed, radius);
  std::size_t all = 0;
  for (const auto& s : stops) hashCombine(all, s.hashCode());
  hashCombine(seed, all);
  return seed;
}

toolkit::Shader GradientFill::toCanvasGradient(const toolkit::Rect& box) const {
  const double w = box.right - box.left, h = box.bottom - box.top;
  // An alignment has (-1, -1) at the box's top left, (0, 0) at its centre, (1, 1) bottom right.
  auto at = [&](double ax, double ay) {
    return toolkit::Offset(box.left + (ax + 1) / 2 * w, box.top + (ay + 1) / 2 * h);
  };
  std::vector<toolkit::Color> colors;
  std::vector<double> positions;
  for (const auto& s : stops) {
    colors.emplace_back(s.color.toArgb());
    positions.push_back(s.position);
  }
  switch (type) {
    case GradientType::radial:
      // The centre is stored as 0 to 1 and mapped to the alignment range: 0.25 becomes -0.5, which
      // at() puts a quarter of the way across the box. The radius is a fraction of the shorter
      // side, so 0.5 in a 200 by 100 box is 50.
      return toolkit::Shader::radial(at(2 * center.x - 1, 2 * center.y - 1), radius * std::min(w, h), colors,
                                     positions);
    case GradientType::sweep:
      return toolkit::Shader::sweep(at(2 * center.x - 1, 2 * center.y - 1), colors, positions,
                                    toolkit::TileMode::clamp, 0.0, 2 * std::numbers::pi);
    case GradientType::linear:
      break;
  }
  // The line runs from the point at the angle to the point opposite. As y points down, the default
  // angle of pi / 2 starts at the bottom centre and ends at the top centre.
  return toolkit::Shader::linear(at(std::cos(angle), std::sin(angle)),
                                 at(std::cos(angle + std::numbers::pi), std::sin(angle + std::numbers::pi)), colors,
                                 positions);
}

std::optional<double> GradientFill::tAt(FillPoint point, double aspect) const {
  // Scaling x by the aspect measures both axes in box heights, so distances and angles match the
  // painted shape; a box twice as wide as high becomes 2 by 1.
  const double px = point.x * aspect, py = point.y;
  const double cx = center.x * aspect, cy = center.y;
  switch (type) {
    case GradientType::sweep: {
      double theta = std::atan2(py - cy, px - cx);
      // atan2 gives -pi to pi, and negative angles are moved up by a full turn. A point straight
      // above the centre has -pi / 2, which becomes 3 pi / 2 and hence 0.75.
      if (theta < 0) theta += 2 * std::numbers::pi;
      return theta / (2 * std::numbers::pi);
    }
    case GradientType::radial: {
      // min(aspect, 1) is the shorter side in box heights, matching the radius in
      // toCanvasGradient: 1 for an aspect of 2, 0.5 for an aspect of 0.5.
      double r = radius * std::min(aspect, 1.0);
      if (r <= 0) return std::nullopt;
      return std::hypot(px - cx, py - cy) / r;
    }
    case GradientType::linear: {
      // These are the endpoints toCanvasGradient uses, in the scaled unit box; a change to one
      // must be made in the other.
      double sx = (std::cos(angle) + 1) / 2 * aspect, sy = (std::sin(angle) + 1) / 2;
      double ex = (std::cos(angle + std::numbers::pi) + 1) / 2 * aspect,
             ey = (std::sin(angle + std::numbers::pi) + 1) / 2;
      double dx = ex - sx, dy = ey - sy;
      double len2 = dx * dx + dy * dy;
      if (len2 == 0) return std::nullopt;
      // Projects the point onto the line. At aspect 1 and angle pi / 2 the line goes from (0.5, 1)
      // to (0.5, 0), so (0.5, 0.25) gives 0.75. Points beyond the ends fall outside 0 to 1 and are
      // left for colorAtT to clamp.
      return ((px - sx) * dx + (py - sy) * dy) / len2;
    }
  }
  return std::nullopt;
}

Color GradientFill::colorAtT(double t) const {
  if (stops.empty()) return Color{0, 0, 0, 0};
  if (t <= stops.front().position) return stops.front().color;
  if (t >= stops.back().position) return stops.back().color;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // The first stop at or past t closes the interval. With stops at 0, 0.5, 0.5 and 1, a t of 0.5
    // ends at the first of the two equal stops and returns its colour.
    if (t <= stops[i].position) {
      const auto& p = stops[i - 1];
      const auto& s = stops[i];
      double span = s.position - p.position;
      if (span <= 0) return s.color;
      // Between stops at 0.2 and 0.6, a t of 0.3 gives u = 0.25, a quarter of the way to the
      // second colour; alpha is mixed like the other channels.
      double u = (t - p.position) / span;
      auto mix = [u](double a, double b) { return a + (b - a) * u; };
      return Color{mix(p.color.a, s.color.a), mix(p.color.r, s.color.r), mix(p.color.g, s.color.g),
                   mix(p.color.b, s.color.b)};
    }
  }
  // Reached when no comparison above holds, as with a NaN t.
  return stops.back().color;
}

Color GradientFill::sampleAt(FillPoint p) const {
  if (stops.empty()) return Color{0, 0, 0, 0};
  if (stops.size() == 1) return stops.front().color;
  // Samples as if the box were square, so the result can differ from the painted colour of a box
  // with another aspect.
  auto t = tAt(p, 1.0);
  if (t) return colorAtT(*t);
  // A radial gradient without a radius has every point beyond its edge, hence the last stop; the
  // other types fall back to the first.
  return type == GradientType::radial ? stops.back().color : stops.front().color;
}

}  // namespace kestrune
