/*
 * Builds, stores and samples gradient ramps made of separate colour and opacity stops. Both
 * defaultRamp and fromJson go through normalized, which clamps, sorts and limits the stops, and
 * the sampling code relies on that order. To sample, colorAt and opacityAt find the span around a
 * position, spanU turns the position into a blend weight, and the colours are mixed in the space
 * the method names. Equality and hashing cover the method and both stop lists.
 */
#include "app/core/color/gradient_ramp.h"

#include <algorithm>
#include <cmath>

#include "app/core/color/json_numbers.h"

namespace kestrune {
namespace {

// Clamps with -0.0 counted as below the lower bound, so it becomes +0.0.
double clampBelowZeroAware(double v, double lo, double hi) {
  // -0.0 < 0.0 is false, so a plain comparison would let -0.0 through, and it would be written to
  // JSON with its sign.
  if (v < lo || (v == lo && std::signbit(v) && !std::signbit(lo))) return lo;
  if (v > hi) return hi;
  return v;
}

// NaN and both infinities take the fallback, not the nearest bound: a position of +infinity
// becomes 0.0, not 1.0.
double finiteClamped(double v, double lo, double hi, double fallback) {
  return std::isfinite(v) ? clampBelowZeroAware(v, lo, hi) : fallback;
}

// White at 0 to black at 1, both opaque, as Color lists alpha first. Ramps without colour stops
// share this one constant vector.
std::shared_ptr<const std::vector<RampColorStop>> defaultColorStops() {
  static const auto stops = std::make_shared<const std::vector<RampColorStop>>(std::vector<RampColorStop>{
      RampColorStop(Color{1, 1, 1, 1}, 0.0), RampColorStop(Color{1, 0, 0, 0}, 1.0)});
  return stops;
}

std::shared_ptr<const std::vector<RampOpacityStop>> defaultOpacityStops() {
  static const auto stops = std::make_shared<const std::vector<RampOpacityStop>>(
      std::vector<RampOpacityStop>{{1.0, 0.0, 0.5}, {1.0, 1.0, 0.5}});
  return stops;
}

// Numerator of the exponent in spanU, which makes the blend weight 0.5 exactly at the midpoint.
const double kLn05 = std::log(0.5);

}  // namespace

const char* gradientInterpolationName(GradientInterpolation v) {
  switch (v) {
    case GradientInterpolation::perceptual: return "perceptual";
    case GradientInterpolation::linear: return "linear";
    case GradientInterpolation::classic: return "classic";
  }
  return "classic";
}

std::optional<GradientInterpolation> gradientInterpolationFromName(const std::string& name) {
  // Comparing against gradientInterpolationName keeps reading and writing in step. A new
  // enumerator must be added to this list too, or its name will not be read back.
  for (auto v : {GradientInterpolation::perceptual, GradientInterpolation::linear, GradientInterpolation::classic}) {
    if (name == gradientInterpolationName(v)) return v;
  }
  return std::nullopt;
}

std::string toString(GradientInterpolation v) {
  return std::string("GradientInterpolation.") + gradientInterpolationName(v);
}

const char* gradientShapeName(GradientShape v) {
  switch (v) {
    case GradientShape::linear: return "linear";
    case GradientShape::radial: return "radial";
    case GradientShape::angle: return "angle";
    case GradientShape::reflected: return "reflected";
    case GradientShape::diamond: return "diamond";
  }
  return "linear";
}

std::optional<GradientShape> gradientShapeFromName(const std::string& name) {
  for (auto v : {GradientShape::linear, GradientShape::radial, GradientShape::angle, GradientShape::reflected,
                 GradientShape::diamond}) {
    if (name == gradientShapeName(v)) return v;
  }
  return std::nullopt;
}

std::string toString(GradientShape v) { return std::string("GradientShape.") + gradientShapeName(v); }

// Each stop is cleaned before sorting, because a NaN position would break the ordering that the
// sort requires. Midpoints stay within 0.05 to 0.95, and the vectors become constant once they are
// handed to the ramp.
GradientRamp GradientRamp::normalized(const std::vector<RampColorStop>& colorStops,
                                      const std::vector<RampOpacityStop>& opacityStops,
                                      GradientInterpolation method) {
  std::vector<RampColorStop> colors;
  colors.reserve(colorStops.size());
  for (const auto& s : colorStops) {
    colors.emplace_back(s.color, finiteClamped(s.position, 0.0, 1.0, 0.0),
                        finiteClamped(s.midpoint, 0.05, 0.95, 0.5));
  }
  // A stable sort keeps stops at the same position in their given order. That order decides which
  // colour lies on which side of a hard edge.
  std::stable_sort(colors.begin(), colors.end(),
                   [](const RampColorStop& a, const RampColorStop& b) { return a.position < b.position; });
  std::vector<RampOpacityStop> opacities;
  opacities.reserve(opacityStops.size());
  for (const auto& s : opacityStops) {
    opacities.push_back({finiteClamped(s.opacity, 0.0, 1.0, 1.0), finiteClamped(s.position, 0.0, 1.0, 0.0),
                         finiteClamped(s.midpoint, 0.05, 0.95, 0.5)});
  }
  std::stable_sort(opacities.begin(), opacities.end(),
                   [](const RampOpacityStop& a, const RampOpacityStop& b) { return a.position < b.position; });
  // Cutting after the sort drops the stops with the highest positions. The second argument is only
  // a filler for growing, which cannot happen here.
  if (colors.size() > kMaxStops) colors.resize(kMaxStops, colors.front());
  if (opacities.size() > kMaxStops) opacities.resize(kMaxStops);
  auto c = colors.empty() ? defaultColorStops() : std::make_shared<const std::vector<RampColorStop>>(std::move(colors));
  auto o = opacities.empty() ? defaultOpacityStops()
                             : std::make_shared<const std::vector<RampOpacityStop>>(std::move(opacities));
  return GradientRamp(std::move(c), std::move(o), method);
}

GradientRamp GradientRamp::defaultRamp() { return normalized({}, {}); }

// Leaves out whatever fromJson restores by default: the classic method, midpoints within 1e-9 of
// 0.5, and opacity stops that are all fully opaque. Colours are written as packed 8-bit channels,
// so finer channel values are rounded.
nlohmann::ordered_json GradientRamp::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (method_ != GradientInterpolation::classic) j["method"] = gradientInterpolationName(method_);
  auto stops = nlohmann::ordered_json::array();
  for (const auto& s : colorStops()) {
    nlohmann::ordered_json o;
    o["color"] = s.color.toArgb();
    o["position"] = s.position;
    if (std::abs(s.midpoint - 0.5) > 1e-9) o["midpoint"] = s.midpoint;
    stops.push_back(std::move(o));
  }
  j["colorStops"] = std::move(stops);
  if (!opacityIsPlain()) {
    auto ops = nlohmann::ordered_json::array();
    for (const auto& s : opacityStops()) {
      nlohmann::ordered_json o;
      o["opacity"] = s.opacity;
      o["position"] = s.position;
      if (std::abs(s.midpoint - 0.5) > 1e-9) o["midpoint"] = s.midpoint;
      ops.push_back(std::move(o));
    }
    j["opacityStops"] = std::move(ops);
  }
  return j;
}

// Fails only when the value is not an object, has no colorStops array, or yields no usable colour
// stop. A malformed entry is skipped by itself, and a missing or non-numeric midpoint reads as
// 0.5.
std::optional<GradientRamp> GradientRamp::fromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  auto cs = value.find("colorStops");
  if (cs == value.end() || !cs->is_array()) return std::nullopt;
  auto numberOr = [](const nlohmann::ordered_json& o, const char* key, double fallback) {
    auto it = o.find(key);
    return (it != o.end() && it->is_number()) ? it->get<double>() : fallback;
  };
  std::vector<RampColorStop> colors;
  for (const auto& e : *cs) {
    if (!e.is_object()) continue;
    auto c = e.find("color");
    auto p = e.find("position");
    if (c == e.end() || p == e.end() || !p->is_number()) continue;
    auto argb = json_numbers::low32(*c);
    if (!argb) continue;
    colors.emplace_back(Color::fromArgb(*argb), p->get<double>(), numberOr(e, "midpoint", 0.5));
  }
  if (colors.empty()) return std::nullopt;
  std::vector<RampOpacityStop> opacities;
  auto os = value.find("opacityStops");
  if (os != value.end() && os->is_array()) {
    for (const auto& e : *os) {
      if (!e.is_object()) continue;
      auto o = e.find("opacity");
      auto p = e.find("position");
      if (o == e.end() || p == e.end() || !o->is_number() || !p->is_number()) continue;
      opacities.push_back({o->get<double>(), p->get<double>(), numberOr(e, "midpoint", 0.5)});
    }
  }
  // A missing or unknown method reads as classic, which matches toJson leaving that method out.
  GradientInterpolation method = GradientInterpolation::classic;
  auto m = value.find("method");
  if (m != value.end() && m->is_string()) {
    method = gradientInterpolationFromName(m->get<std::string>()).value_or(GradientInterpolation::classic);
  }
  return normalized(colors, opacities, method);
}

double GradientRamp::spanU(double t, double a, double b, double midpoint) {
  // An empty span counts as finished and gives the far stop, which also avoids dividing by zero.
  if (b - a <= 0) return 1.0;
  double u = std::clamp((t - a) / (b - a), 0.0, 1.0);
  if (std::abs(midpoint - 0.5) < 1e-9) return u;
  // Keeps the logarithm finite and away from zero; a midpoint of 1 would make the exponent divide
  // by ln 1 = 0.
  double m = std::clamp(midpoint, 0.05, 0.95);
  return std::pow(u, kLn05 / std::log(m));
}

Rgb GradientRamp::colorAt(double t) const {
  const auto& s = colorStops();
  if (s.empty()) return {};
  // The alpha of a stop's colour is dropped here; transparency comes from opacityAt alone.
  auto rgb = [](const Color& c) { return Rgb{c.r, c.g, c.b}; };
  if (s.size() == 1 || t <= s.front().position) return rgb(s.front().color);
  if (t >= s.back().position) return rgb(s.back().color);
  for (std::size_t i = 1; i < s.size(); ++i) {
    // The first span that reaches t wins. With stops at 0, 0.5, 0.5 and 1, t = 0.5 gives the first
    // of the pair, while t = 0.51 blends from the second, which makes a hard edge.
    if (t <= s[i].position) {
      // A span is shaped by the midpoint of its left stop, so the last stop's midpoint has no
      // effect.
      double u = spanU(t, s[i - 1].position, s[i].position, s[i - 1].midpoint);
      return _blend(s[i - 1].color, s[i].color, u);
    }
  }
  // A NaN position fails every comparison above and ends here with the last colour.
  return rgb(s.back().color);
}

double GradientRamp::opacityAt(double t) const {
  const auto& s = opacityStops();
  if (s.empty()) return 1.0;
  if (s.size() == 1 || t <= s.front().position) return s.front().opacity;
  if (t >= s.back().position) return s.back().opacity;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (t <= s[i].position) {
      double u = spanU(t, s[i - 1].position, s[i].position, s[i - 1].midpoint);
      // Opacity is mixed directly, whatever interpolation method the ramp uses for colour.
      return s[i - 1].opacity * (1 - u) + s[i].opacity * u;
    }
  }
  return s.back().opacity;
}

bool GradientRamp::opacityIsPlain() const {
  return std::all_of(opacityStops().begin(), opacityStops().end(),
                     [](const RampOpacityStop& s) { return s.opacity == 1.0; });
}

// Halfway from black to white shows the difference: classic mixes the encoded values and gives
// 0.5, linear mixes light and gives about 0.735, and perceptual mixes Oklab lightness and gives
// about 0.389.
Rgb GradientRamp::_blend(const Color& c0, const Color& c1, double u) const {
  double w = 1 - u;
  switch (method_) {
    case GradientInterpolation::classic:
      return {c0.r * w + c1.r * u, c0.g * w + c1.g * u, c0.b * w + c1.b * u};
    case GradientInterpolation::linear: {
      auto mix = [&](double a, double b) { return fromLinear(toLinear(a) * w + toLinear(b) * u); };
      return {mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b)};
    }
    case GradientInterpolation::perceptual: {
      Oklab a = _toOklab(c0), b = _toOklab(c1);
      return _fromOklab(a.L * w + b.L * u, a.a * w + b.a * u, a.b * w + b.b * u);
    }
  }
  return {};
}

// The sRGB decoding curve: a straight line near black, then a power. Negative input takes the
// line, so pow never sees a negative base.
double GradientRamp::toLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double GradientRamp::fromLinear(double v) {
  double out;
  // NaN is tested by name because its comparison is false and would otherwise send it to the other
  // branch, where it would survive the final clamp.
  if (v > 0.0031308 || std::isnan(v)) {
    // NaN has no sensible channel value; it reads as black rather than poisoning pixels.
    double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    out = 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
  } else {
    out = 12.92 * v;
  }
  // Brings the -0.055 that the NaN path produces, and negative light from colours outside sRGB, up
  // to 0.
  return std::clamp(out, 0.0, 1.0);
}

double GradientRamp::cbrt(double x) {
  if (x == 1.0) return 1.0;
  if (x >= 0) return std::pow(x, 0.3333333333333333);
  // pow of a negative base with a fractional exponent is NaN, so the sign is taken out first and
  // put back after.
  return -std::pow(-x, 0.3333333333333333);
}

// Decodes to linear light, mixes the channels into three cone-like responses, takes their cube
// roots and combines those into lightness L and the two colour axes a and b.
Oklab GradientRamp::_toOklab(const Color& c) {
  double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
  double l = cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgb GradientRamp::_fromOklab(double L, double a, double b) {
  double l = L + 0.3963377774 * a + 0.2158037573 * b;
  double m = L - 0.1055613458 * a - 0.0638541728 * b;
  double s = L - 0.0894841775 * a - 1.2914855480 * b;
  // Cubing undoes the cube roots taken in _toOklab and keeps the sign. A blend can land outside
  // sRGB, and fromLinear then clamps each channel.
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {fromLinear(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
          fromLinear(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
          fromLinear(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

bool GradientRamp::operator==(const GradientRamp& other) const {
  return method_ == other.method_ && colorStops() == other.colorStops() && opacityStops() == other.opacityStops();
}

// Must use no field that operator== ignores, or equal ramps could hash differently. Each list gets
// its own seed before they are combined, so colour and opacity values do not run into one
// sequence.
std::size_t GradientRamp::hashCode() const {
  using hash_util::hashCombine;
  using hash_util::hashValue;
  std::size_t seed = 0;
  hashValue(seed, static_cast<int>(method_));
  std::size_t cs = 0;
  for (const auto& s : colorStops()) {
    hashCombine(cs, ColorHash{}(s.color));
    hashValue(cs, s.position);
    hashValue(cs, s.midpoint);
  }
  std::size_t os = 0;
  for (const auto& s : opacityStops()) {
    hashValue(os, s.opacity);
    hashValue(os, s.position);
    hashValue(os, s.midpoint);
  }
  hashCombine(seed, cs);
  hashCombine(seed, os);
  return seed;
}

}  // namespace kestrune
