/*
 * Turns lists of control points into byte lookup tables, and moves those lists to and from JSON.
 * Reading and writing keep the points as given; cleaning up waits until buildChannelLut(), which
 * calls normalized(), solves for the spline's second derivatives once and then evaluates one
 * segment per table entry. An identity curve skips all of that, and the JSON side uses the same
 * isIdentity() test to leave unneeded channels out. buildCombinedToneLut() chains the per-channel
 * tables, so a colour is rounded to a byte after the master curve and again after its own.
 */
#include "app/layers/tone_curve.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"

namespace kestrune {

const ToneCurve& ToneCurve::identity() {
  static const ToneCurve curve{{{0, 0}, {1, 1}}};
  return curve;
}

ToneCurve ToneCurve::fromJson(const nlohmann::json& json) {
  if (json.is_null()) return identity();
  if (!json.is_array()) throw JsonFormatError("a tone curve is not a list");
  // Tested before the entries are looked at, so a list with a single malformed entry reads as the
  // identity and does not throw.
  if (json.size() < 2) return identity();
  ToneCurve curve;
  curve.points.reserve(json.size());
  for (const auto& entry : json) {
    // Numbers after the second are ignored: [0.2, 0.5, 9] reads as (0.2, 0.5).
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_number() || !entry[1].is_number()) {
      throw JsonFormatError("a tone curve point is not a pair of numbers");
    }
    curve.points.push_back({entry[0].get<double>(), entry[1].get<double>()});
  }
  return curve;
}

nlohmann::json ToneCurve::toJson() const {
  nlohmann::json out = nlohmann::json::array();
  for (const Point& p : points) out.push_back({p.x, p.y});
  return out;
}

// Three points on the diagonal, or (1, 1) listed before (0, 0), do not count as the identity; such
// a curve is written out and goes through the spline.
bool ToneCurve::isIdentity() const {
  return points.size() == 2 && std::abs(points[0].x) < 1e-6 && std::abs(points[0].y) < 1e-6 &&
         std::abs(points[1].x - 1) < 1e-6 && std::abs(points[1].y - 1) < 1e-6;
}

ToneCurve ToneCurve::normalized() const {
  std::vector<Point> sorted;
  sorted.reserve(points.size());
  // NaN clamps to 0 (std::clamp would keep it and break the ordering).
  const auto clamp01 = [](double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; };
  for (const Point& p : points) sorted.push_back({clamp01(p.x), clamp01(p.y)});
  // Points with equal x must keep their list order, because the merge below lets the later one
  // win.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Point& a, const Point& b) { return a.x < b.x; });
  std::vector<Point> out;
  for (const Point& p : sorted) {
    if (!out.empty() && std::abs(p.x - out.back().x) < 1e-4) {
      // The kept point can only move right, so neighbours in the result stay at least 1e-4 apart
      // and the spline has no near-zero widths to divide by.
      out.back() = p;
    } else {
      out.push_back(p);
    }
  }
  if (out.empty()) return identity();
  if (out.size() == 1) return ToneCurve{{{0, out[0].y}, {1, out[0].y}}};
  return ToneCurve{std::move(out)};
}

std::optional<ToneCurves> ToneCurves::fromJson(const nlohmann::json& json) {
  if (json.is_null()) return std::nullopt;
  if (!json.is_object()) throw JsonFormatError("tone curves are not an object");
  const auto channel = [&](const char* key) {
    auto it = json.find(key);
    return it == json.end() ? ToneCurve::identity() : ToneCurve::fromJson(*it);
  };
  ToneCurves curves{channel("rgb"), channel("r"), channel("g"), channel("b")};
  if (curves.isIdentity()) return std::nullopt;
  return curves;
}

std::optional<nlohmann::ordered_json> ToneCurves::toJson() const {
  if (isIdentity()) return std::nullopt;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const std::pair<const char*, const ToneCurve*> channels[] = {
      {"rgb", &rgb}, {"r", &r}, {"g", &g}, {"b", &b}};
  for (const auto& [key, curve] : channels) {
    if (!curve->isIdentity()) out[key] = curve->toJson();
  }
  return out;
}

bool ToneCurves::isIdentity() const {
  return rgb.isIdentity() && r.isIdentity() && g.isIdentity() && b.isIdentity();
}

namespace {

// Natural cubic-spline second derivatives of points sorted by x.
std::vector<double> naturalSecondDerivatives(const std::vector<Point>& p) {
  const size_t n = p.size();
  std::vector<double> m(n, 0.0);
  if (n < 3) return m;
  std::vector<double> q(n, 0.0), u(n, 0.0);
  const auto slope = [&](size_t a, size_t b) {
    const double w = p[b].x - p[a].x;
    return std::abs(w) < 1e-9 ? 0.0 : (p[b].y - p[a].y) / w;
  };
  // Forward sweep of the tridiagonal system: each row is reduced to m[k] = q[k] * m[k + 1] + u[k].
  // For (0, 0), (0.5, 0.75), (1, 1) the slopes are 1.5 and 0.5, sigma is 0.5 and pp is 2, so u[1]
  // = (-1 * 6 / 1) / 2 = -3.
  for (size_t k = 1; k + 1 < n; ++k) {
    const double w = p[k + 1].x - p[k - 1].x;
    if (std::abs(w) < 1e-9) continue;
    const double sigma = (p[k].x - p[k - 1].x) / w;
    const double pp = sigma * q[k - 1] + 2;
    q[k] = (sigma - 1) / pp;
    const double s1 = slope(k - 1, k);
    const double s2 = slope(k, k + 1);
    u[k] = ((s2 - s1) * 6 / w - sigma * u[k - 1]) / pp;
  }
  m[n - 1] = 0;
  // Back substitution from n - 2 down to 0. q[0] and u[0] are still 0, so the first end gets 0
  // like the last.
  for (size_t k = n - 1; k-- > 0;) m[k] = q[k] * m[k + 1] + u[k];
  return m;
}

// The weights a and b sum to 1, and the cubic terms vanish where either is 0 or 1, so the curve
// passes through its points. With m all zero, as for two points, this is plain linear
// interpolation.
double evaluateSpline(const std::vector<Point>& p, const std::vector<double>& m, size_t j,
                      double x) {
  const double h = p[j + 1].x - p[j].x;
  if (std::abs(h) < 1e-9) return p[j].y;
  const double a = (p[j + 1].x - x) / h;
  const double b = (x - p[j].x) / h;
  return a * p[j].y + b * p[j + 1].y + ((a * a * a - a) * m[j] + (b * b * b - b) * m[j + 1]) * h * h / 6;
}

}  // namespace

std::vector<uint8_t> buildChannelLut(const ToneCurve& curve) {
  std::vector<uint8_t> lut(256);
  if (curve.isIdentity()) {
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i);
    return lut;
  }
  const std::vector<Point> p = curve.normalized().points;
  const std::vector<double> m = naturalSecondDerivatives(p);
  // The segment index survives from one entry to the next: x rises with i, so the search resumes
  // where it stopped. It stays at most size - 2, which keeps p[j + 1] valid.
  size_t j = 0;
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    double y;
    if (x <= p.front().x) {
      y = p.front().y;
    } else if (x >= p.back().x) {
      y = p.back().y;
    } else {
      while (j + 2 < p.size() && x > p[j + 1].x) ++j;
      while (j > 0 && x < p[j].x) --j;
      y = evaluateSpline(p, m, j, x);
    }
    // A spline can overshoot [0, 1] between its points, and converting such a value to a byte
    // unclamped would be undefined.
    const double clamped = y > 0 ? (y < 1 ? y : 1.0) : 0.0;
    lut[i] = static_cast<uint8_t>(std::round(clamped * 255));  // halves away from zero
  }
  return lut;
}

std::vector<uint8_t> buildCombinedToneLut(const ToneCurves& curves) {
  const auto master = buildChannelLut(curves.rgb);
  const auto r = buildChannelLut(curves.r);
  const auto g = buildChannelLut(curves.g);
  const auto b = buildChannelLut(curves.b);
  std::vector<uint8_t> out(1024);
  for (int i = 0; i < 256; ++i) {
    // The master's output byte is the index into the channel tables. With an inverting master,
    // entry 0 gives m = 255, so red becomes r[255].
    const uint8_t m = master[i];
    out[4 * i] = r[m];
    out[4 * i + 1] = g[m];
    out[4 * i + 2] = b[m];
    out[4 * i + 3] = 255;
  }
  return out;
}

}  // namespace kestrune
