/*
 * Works out the value of an animated number, vector or colour at a given time from its keys.
 * sampleScalar does the core work: it finds the span around the time, reshapes the progress with
 * the easing of the span's first key, and blends the two values with a cubic whose slopes come
 * from keyTangent. Vectors run it once per axis, and colours run it on lightness, chroma and hue.
 * Times, values and easings are parallel lists, with times in ascending order.
 */
#include "app/services/showcase/showcase_easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "app/core/color/gradient_ramp.h"
#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

const char* showcaseEasingKindName(ShowcaseEasingKind k) {
  switch (k) {
    case ShowcaseEasingKind::linear: return "linear";
    case ShowcaseEasingKind::ease: return "ease";
    case ShowcaseEasingKind::easeIn: return "easeIn";
    case ShowcaseEasingKind::easeOut: return "easeOut";
    case ShowcaseEasingKind::easeInOut: return "easeInOut";
    case ShowcaseEasingKind::hold: return "hold";
    case ShowcaseEasingKind::bezier: return "bezier";
  }
  return "ease";
}

std::string toString(ShowcaseEasingKind k) { return std::string("ShowcaseEasingKind.") + showcaseEasingKindName(k); }

ShowcaseEasing ShowcaseEasing::bezier(double x1, double y1, double x2, double y2) {
  // Keeping x1 and x2 within 0..1 means x never runs backwards, which the bisection in _solveT
  // depends on. The y values stay free, so a curve may overshoot.
  return ShowcaseEasing(ShowcaseEasingKind::bezier, std::clamp(x1, 0.0, 1.0), y1, std::clamp(x2, 0.0, 1.0), y2);
}

ShowcaseEasing ShowcaseEasing::ofKind(ShowcaseEasingKind kind) {
  switch (kind) {
    case ShowcaseEasingKind::linear: return linear();
    case ShowcaseEasingKind::easeIn: return easeIn();
    case ShowcaseEasingKind::easeOut: return easeOut();
    case ShowcaseEasingKind::easeInOut: return easeInOut();
    case ShowcaseEasingKind::hold: return hold();
    // Also catches bezier, which has no control points to go by here, and answers ease.
    default: return ease();
  }
}

namespace {
// A Bezier curve from (0,0) to (1,1) with its coefficients multiplied out; dx is the derivative of
// x. The parameter s is neither time nor progress, so _solveT must find it from x first.
struct Cubic {
  double x1, y1, x2, y2;
  double x(double s) const { return ((1 - 3 * x2 + 3 * x1) * s + (3 * x2 - 6 * x1)) * s * s + 3 * x1 * s; }
  double y(double s) const { return ((1 - 3 * y2 + 3 * y1) * s + (3 * y2 - 6 * y1)) * s * s + 3 * y1 * s; }
  double dx(double s) const { return 3 * (1 - 3 * x2 + 3 * x1) * s * s + 2 * (3 * x2 - 6 * x1) * s + 3 * x1; }
};
}  // namespace

// Finds the s at which x(s) equals p. Newton steps usually get there quickly; bisection takes over
// when the slope is too flat or eight steps are not enough.
double ShowcaseEasing::_solveT(double p) const {
  Cubic c{x1_, y1_, x2_, y2_};
  double s = p;
  for (int i = 0; i < 8; ++i) {
    double e = c.x(s) - p;
    if (std::abs(e) < 1e-7) return s;
    double d = c.dx(s);
    // Dividing by a slope near zero would throw s far out of range.
    if (std::abs(d) < 1e-6) break;
    s -= e / d;
  }
  double lo = 0, hi = 1;
  // Starts again from p because Newton may have left s outside 0..1. Halving the range down to
  // 1e-7 takes about 24 rounds.
  s = p;
  while (hi - lo > 1e-7) {
    double xs = c.x(s);
    if (std::abs(xs - p) < 1e-7) break;
    if (xs < p) lo = s;
    else hi = s;
    s = (lo + hi) / 2;
  }
  return s;
}

double ShowcaseEasing::transform(double progress) const {
  // NaN progress would poison every sample; it counts as the span's start.
  double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  switch (kind_) {
    case ShowcaseEasingKind::linear: return p;
    // Stays at 0 for the whole span and jumps only when progress is exactly 1.
    case ShowcaseEasingKind::hold: return p == 1.0 ? 1.0 : 0.0;
    default: break;
  }
  // The ends are returned exactly, so the solver's tolerance cannot shift a value at a key.
  if (p == 0.0 || p == 1.0) return p;
  return Cubic{x1_, y1_, x2_, y2_}.y(_solveT(p));
}

Json ShowcaseEasing::toJson() const {
  if (kind_ != ShowcaseEasingKind::bezier) return showcaseEasingKindName(kind_);
  Json j;
  j["bezier"] = Json::array({x1_, y1_, x2_, y2_});
  return j;
}

// Unusable input gives ease instead of an error. That includes an unknown name, the bare name
// bezier, an array that does not hold four items and a number that is not finite.
ShowcaseEasing ShowcaseEasing::fromJson(const Json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    for (auto k : {ShowcaseEasingKind::linear, ShowcaseEasingKind::easeIn, ShowcaseEasingKind::easeOut,
                   ShowcaseEasingKind::easeInOut, ShowcaseEasingKind::hold}) {
      if (s == showcaseEasingKindName(k)) return ofKind(k);
    }
    return ease();
  }
  if (value.is_object()) {
    auto it = value.find("bezier");
    if (it != value.end() && it->is_array() && it->size() == 4) {
      double v[4];
      for (int i = 0; i < 4; ++i) {
        auto d = json_numbers::finite((*it)[i]);
        if (!d) return ease();
        v[i] = *d;
      }
      return bezier(v[0], v[1], v[2], v[3]);
    }
  }
  return ease();
}

std::string ShowcaseEasing::toString() const {
  if (kind_ != ShowcaseEasingKind::bezier) return showcaseEasingKindName(kind_);
  auto num = [](double d) {
    // Shortest round-trip form, with a ".0" on whole numbers as the default text form has.
    std::ostringstream os;
    os.precision(17);
    os << d;
    std::string s = os.str();
    // Takes the first precision whose text parses back to the same number: 0.25 fails with one
    // digit and succeeds with two.
    for (int prec = 1; prec <= 17; ++prec) {
      std::ostringstream t;
      t.precision(prec);
      t << d;
      if (std::stod(t.str()) == d) {
        s = t.str();
        break;
      }
    }
    // An exponent form such as 1e+20 is left alone, as are infinity and NaN.
    if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  };
  return "bezier(" + num(x1_) + ", " + num(y1_) + ", " + num(x2_) + ", " + num(y2_) + ")";
}

std::size_t ShowcaseEasing::hashCode() const {
  std::size_t s = 0;
  hash_util::hashValue(s, static_cast<int>(kind_));
  hash_util::hashValue(s, x1_);
  hash_util::hashValue(s, y1_);
  hash_util::hashValue(s, x2_);
  hash_util::hashValue(s, y2_);
  return s;
}

// Slope at key k in value per millisecond. The first and last keys use their only neighbour; a key
// in between uses the line joining both neighbours, so times 0, 100, 300 with values 0, 10, 40
// give 40 / 300 at the middle key.
double keyTangent(const std::vector<std::int64_t>& times, const std::vector<double>& v, std::size_t k,
                  bool clampExtrema) {
  const std::size_t n = v.size();
  if (n < 2) return 0;
  auto secant = [&](std::size_t a, std::size_t b) {
    // Key times are whole milliseconds; the difference is computed in floating point so
    // extreme times cannot overflow.
    double dt = static_cast<double>(times[b]) - static_cast<double>(times[a]);
    // Keys sharing a time count as 1 ms apart, which avoids dividing by zero.
    return (v[b] - v[a]) / std::max(dt, 1.0);
  };
  if (k == 0) return secant(0, 1);
  if (k == n - 1) return secant(n - 2, n - 1);
  // At a peak, a dip or beside an equal value the slope is 0, so the curve does not swing past the
  // key: 0, 10, 0 is flat at 10.
  if (clampExtrema && (v[k] - v[k - 1]) * (v[k + 1] - v[k]) <= 0) return 0;
  return secant(k - 1, k + 1);
}

namespace {
// Shortest signed turn, above -180 and up to 180: 350 becomes -10 and -190 becomes 170.
double wrapDelta(double d) {
  double m = std::fmod(d, 360.0);
  if (m < 0) m += 360.0;
  // Adding 360 to a tiny negative remainder can round to exactly 360.
  if (m >= 360.0) m -= 360.0;
  return m > 180.0 ? m - 360.0 : m;
}
}  // namespace

double sampleScalar(const std::vector<std::int64_t>& times, const std::vector<double>& input,
                    const std::vector<ShowcaseEasing>& easings, double tMs, ShowcaseScalarOptions options) {
  const std::size_t n = std::min({times.size(), input.size(), easings.size()});
  if (n == 0) return 0;  // callers never pass an empty track; stay defined anyway
  std::vector<double> unwrapped;
  const std::vector<double>* values = &input;
  if (options.angle) {
    unwrapped.assign(input.begin(), input.begin() + n);
    // Makes the angles continuous by adding the shortest turn to the previous result: 350 then 10
    // becomes 350 then 370, so the motion crosses 0 instead of going back through 180. Results can
    // therefore lie outside 0..360.
    for (std::size_t i = 1; i < n; ++i) unwrapped[i] = unwrapped[i - 1] + wrapDelta(input[i] - unwrapped[i - 1]);
    values = &unwrapped;
  }
  const auto& v = *values;
  if (n == 1 || tMs <= static_cast<double>(times[0])) return v[0];
  if (tMs >= static_cast<double>(times[n - 1])) return v[n - 1];
  // Ends at the last key whose time has been reached, but no later than n - 2 so that i + 1
  // exists. When two keys share a time, the later one takes over at that moment.
  std::size_t i = 0;
  while (i < n - 2 && tMs >= static_cast<double>(times[i + 1])) ++i;
  double span = static_cast<double>(times[i + 1]) - static_cast<double>(times[i]);
  if (span <= 0) return v[i + 1];
  double u = easings[i].transform((tMs - static_cast<double>(times[i])) / span);
  if (easings[i].kind() == ShowcaseEasingKind::hold) return v[i];
  double m0 = keyTangent(times, v, i, options.clampExtrema);
  double m1 = keyTangent(times, v, i + 1, options.clampExtrema);
  double u2 = u * u, u3 = u2 * u;
  // Cubic Hermite blend. The slopes are per millisecond, so span converts them to the 0..1 scale
  // of u. Keys 0 at 0 ms and 10 at 100 ms with linear easing give 0 + 1.25 + 5 - 1.25 = 5 at 50
  // ms.
  return (2 * u3 - 3 * u2 + 1) * v[i] + (u3 - 2 * u2 + u) * span * m0 + (-2 * u3 + 3 * u2) * v[i + 1] +
         (u3 - u2) * span * m1;
}

ShowcaseVector3 sampleVector(const std::vector<std::int64_t>& times, const std::vector<ShowcaseVector3>& values,
                             const std::vector<ShowcaseEasing>& easings, double tMs) {
  std::vector<double> xs, ys, zs;
  for (const auto& p : values) {
    xs.push_back(p.x);
    ys.push_back(p.y);
    zs.push_back(p.z);
  }
  // With both options off the axes are not wrapped and not flattened at peaks, so a path can curve
  // beyond a key's coordinate.
  ShowcaseScalarOptions o{false, false};
  return {sampleScalar(times, xs, easings, tMs, o), sampleScalar(times, ys, easings, tMs, o),
          sampleScalar(times, zs, easings, tMs, o)};
}

ShowcaseOklch toOklch(std::uint32_t argb) {
  Color c = Color::fromArgb(argb);
  Oklab lab = GradientRamp::_toOklab(c);
  double h = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
  // atan2 answers -180..180; hues here run from 0 to 360.
  if (h < 0) h += 360.0;
  return {lab.L, std::sqrt(lab.a * lab.a + lab.b * lab.b), h};
}

std::uint32_t fromOklch(double L, double hueDeg, double C) {
  double a = C * std::cos(hueDeg * std::numbers::pi / 180.0);
  double b = C * std::sin(hueDeg * std::numbers::pi / 180.0);
  Rgb rgb = GradientRamp::_fromOklab(L, a, b);
  // The result is opaque, so a caller that needs the alpha of its input must restore it.
  return Color{1.0, rgb.r, rgb.g, rgb.b}.toArgb();
}

std::uint32_t sampleColour(const std::vector<std::int64_t>& times, const std::vector<std::uint32_t>& colours,
                           const std::vector<ShowcaseEasing>& easings, double tMs) {
  const std::size_t n = colours.size();
  std::vector<ShowcaseOklch> lch;
  for (auto c : colours) lch.push_back(toOklch(c));
  // Near grey the hue angle is mostly rounding noise, so keys below this chroma borrow a hue. A
  // fade from white to blue then keeps the blue hue throughout. If no key is chromatic, each keeps
  // its own.
  auto chromatic = [&](std::size_t i) { return lch[i].C >= 0.02; };
  std::vector<double> L, C, H;
  for (std::size_t k = 0; k < n; ++k) {
    double hue = lch[k].h;
    if (!chromatic(k)) {
      // _nearestChromatic: the closest key with a real hue, earlier one first on ties.
      for (std::size_t d = 1; d < n; ++d) {
        if (k >= d && chromatic(k - d)) {
          hue = lch[k - d].h;
          break;
        }
        if (k + d < n && chromatic(k + d)) {
          hue = lch[k + d].h;
          break;
        }
      }
    }
    L.push_back(lch[k].L);
    C.push_back(lch[k].C);
    H.push_back(hue);
  }
  double l = sampleScalar(times, L, easings, tMs);
  // The blend can dip below zero between keys, and a negative chroma would flip the colour to the
  // opposite hue.
  double c = std::max(0.0, sampleScalar(times, C, easings, tMs));
  // Angle mode takes the short way round, and fromOklch accepts hues beyond 360 because it only
  // takes their sine and cosine.
  double h = sampleScalar(times, H, easings, tMs, {true, false});
  return fromOklch(l, h, c);
}

}  // namespace kestrune
