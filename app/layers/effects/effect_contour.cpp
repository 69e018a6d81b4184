/*
 * Builds, evaluates, compares and serialises the transfer curve behind EffectContour. Points pass
 * through normaliseContourPoints once, land in a Shape and stay unchanged from then on; copies of
 * a contour share that Shape through shape_. The first evaluate() splits the points at their
 * corners and solves a spline per run, and later calls reuse the result, so lut8() pays for
 * solving at most once. fromJson() picks a shared preset, linear() or a new curve, and toJson()
 * writes the form that it reads back.
 */
#include "app/layers/effects/effect_contour.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

namespace {

// Establishes what the spline code relies on: at least two points, strictly increasing x, first x
// 0, last x 1. A lone (0.5, 0.2) becomes (0, 0.2), (0.5, 0.2), (1, 0.2).
std::vector<ContourPoint> normaliseContourPoints(const std::vector<ContourPoint>& input) {
  std::vector<ContourPoint> kept;
  kept.reserve(input.size() + 2);
  for (const auto& p : input) {
    // Tested before clamping, because clamp would turn an infinity into an ordinary 0 or 1 and let
    // a NaN through into the sort, whose ordering it would break.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    kept.push_back({std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), p.corner});
  }
  // Has to be stable: among points with equal x the input order survives, and the loop below keeps
  // the earliest of them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ContourPoint& a, const ContourPoint& b) { return a.x < b.x; });
  std::vector<ContourPoint> out;
  out.reserve(kept.size() + 2);
  for (const auto& p : kept) {
    // The strict comparison drops repeated x values, so no segment gets width 0, which
    // naturalSeconds would divide by.
    if (out.empty() || p.x > out.back().x) out.push_back(p);
  }
  if (out.empty()) return {{0, 0, false}, {1, 1, false}};
  if (out.front().x > 0) out.insert(out.begin(), ContourPoint{0, out.front().y, false});
  if (out.back().x < 1) out.push_back({1, out.back().y, false});
  return out;
}

// Second derivatives of the natural cubic spline through run[0..n-1] (0 at both ends).
std::vector<double> naturalSeconds(const ContourPoint* run, std::size_t n) {
  std::vector<double> m(n, 0.0);
  // Two points make a straight segment with no curvature. Leaving here also keeps n - 2 below from
  // wrapping around on an empty run.
  if (n <= 2) return m;
  std::vector<double> h(n - 1), d(n, 0.0), r(n, 0.0);
  for (std::size_t j = 0; j + 1 < n; ++j) h[j] = run[j + 1].x - run[j].x;
  // Row j states that the slope is continuous at knot j: h[j-1]*m[j-1] + d[j]*m[j] + h[j]*m[j+1] =
  // r[j]. For (0,0), (0.5,1), (1,0) this is d = 2 and r = 6 * (-2 - 2) = -24, hence m = -12.
  for (std::size_t j = 1; j + 1 < n; ++j) {
    d[j] = 2 * (h[j - 1] + h[j]);
    r[j] = 6 * ((run[j + 1].y - run[j].y) / h[j] - (run[j].y - run[j - 1].y) / h[j - 1]);
  }
  // Forward elimination removes the m[j-1] term from each row, leaving only m[j] and m[j+1] for
  // the back substitution.
  for (std::size_t j = 2; j + 1 < n; ++j) {
    const double f = h[j - 1] / d[j - 1];
    d[j] -= f * h[j - 1];
    r[j] -= f * r[j - 1];
  }
  // The last interior row has no right neighbour term, since m[n-1] is 0, so the back substitution
  // can start here.
  m[n - 2] = r[n - 2] / d[n - 2];
  // The test runs before the decrement, so the body sees n-3 down to 1, and nothing at all for n =
  // 3. The unsigned index never wraps.
  for (std::size_t i = n - 2; i-- > 1;) m[i] = (r[i] - h[i] * m[i + 1]) / d[i];
  return m;
}

}  // namespace

// The state that copies of a contour share. The once_flag cannot be copied, so a Shape under
// another id is built afresh from the points.
struct EffectContour::Shape {
  std::vector<ContourPoint> points;
  std::optional<std::string> id;

  // A run is points[first .. last]; neighbouring runs share their boundary point.
  struct Run {
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<double> seconds;
  };
  mutable std::once_flag solved;
  mutable std::vector<Run> runs;

  // Solves on first use, from a const method, hence the mutable members. call_once lets threads
  // that share the Shape race to the first evaluation: one solves and the others wait for the
  // finished runs.
  const std::vector<Run>& solvedRuns() const {
    std::call_once(solved, [this] {
      std::size_t start = 0;
      // Starting at 1 ignores a corner flag on the first point, and the last point closes a run
      // with or without one. Points 0, 1, 2 with a corner at 1 give the runs 0..1 and 1..2.
      for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].corner || i + 1 == points.size()) {
          runs.push_back({start, i, naturalSeconds(&points[start], i - start + 1)});
          start = i;
        }
      }
    });
    return runs;
  }

  double evalRun(const Run& run, double x) const {
    const ContourPoint* pts = &points[run.first];
    const std::size_t n = run.last - run.first + 1;
    // The search stops at the last segment, so i + 1 stays a valid index even when x lies at or
    // beyond the end of the run.
    std::size_t i = 0;
    while (i + 2 < n && x > pts[i + 1].x) ++i;
    const ContourPoint& p = pts[i];
    const ContourPoint& q = pts[i + 1];
    const double h = q.x - p.x;
    if (h <= 0) return q.y;
    const double mi = run.seconds[i];
    const double mj = run.seconds[i + 1];
    const double a = q.x - x;
    const double b = x - p.x;
    // Cubic from the second derivatives at both ends of the segment. With p (0,0), q (0.5,1), mi
    // 0, mj -12 and x 0.25: -12 * 0.015625 / 3 + (2 + 1) * 0.25 = 0.6875.
    const double v = mi * a * a * a / (6 * h) + mj * b * b * b / (6 * h) + (p.y / h - mi * h / 6) * a +
                     (q.y / h - mj * h / 6) * b;
    // A spline can swing past its points even when all of them lie within 0..1.
    return std::clamp(v, 0.0, 1.0);
  }
};

EffectContour::EffectContour(const std::vector<ContourPoint>& points, std::optional<std::string> id) {
  auto shape = std::make_shared<Shape>();
  shape->points = normaliseContourPoints(points);
  shape->id = std::move(id);
  shape_ = std::move(shape);
}

const EffectContour& EffectContour::linear() {
  static const EffectContour contour({{0, 0, false}, {1, 1, false}}, std::string("linear"));
  return contour;
}

namespace effect_contour_json {

// Answers references to statics, so a contour copied from the result shares the Shape, and the
// solved runs, of the preset.
const EffectContour& presetOrLinear(const nlohmann::ordered_json& id) {
  if (id.is_string()) {
    if (const ContourPreset* preset = contourPresetById(id.get_ref<const std::string&>())) return preset->contour;
  }
  return EffectContour::linear();
}

}  // namespace effect_contour_json

EffectContour EffectContour::fromJson(const nlohmann::ordered_json& value) {
  if (value.is_string()) return effect_contour_json::presetOrLinear(value);
  if (!value.is_object()) return linear();
  const auto pts = value.find("pts");
  const auto id = value.find("id");
  // Three items hold only one full pair, so the list counts as missing and the id decides.
  if (pts == value.end() || !pts->is_array() || pts->size() <= 3) {
    return id == value.end() ? linear() : effect_contour_json::presetOrLinear(*id);
  }
  std::set<std::int64_t> corners;
  if (const auto c = value.find("c"); c != value.end() && c->is_array()) {
    for (const auto& index : *c) {
      if (index.is_number()) corners.insert(json_read::truncatedInteger(index));
    }
  }
  std::vector<ContourPoint> points;
  // Steps by pairs; a trailing unpaired item is ignored.
  for (std::size_t i = 0; i + 1 < pts->size(); i += 2) {
    const auto& x = (*pts)[i];
    const auto& y = (*pts)[i + 1];
    if (!x.is_number() || !y.is_number()) continue;
    // Corner indexes count the pairs as written, skipped ones included, so i / 2 is compared and
    // not the number of points kept so far.
    points.push_back({x.get<double>(), y.get<double>(), corners.count(static_cast<std::int64_t>(i / 2)) > 0});
  }
  // Checked before construction, which would otherwise stretch a lone point into a flat curve.
  if (points.size() < 2) return linear();
  std::optional<std::string> kept;
  if (id != value.end() && id->is_string()) kept = id->get<std::string>();
  return EffectContour(points, std::move(kept));
}

EffectContour EffectContour::withPresetId(std::string id) const {
  auto shape = std::make_shared<Shape>();
  shape->points = shape_->points;  // already normalised
  shape->id = std::move(id);
  return EffectContour(FromShape{}, std::move(shape));
}

bool EffectContour::sameCurveAs(const EffectContour& other) const {
  // The pointer test is a shortcut for copies; separately built curves are compared point for
  // point, corner flags included.
  return shape_ == other.shape_ || shape_->points == other.shape_->points;
}

bool EffectContour::operator==(const EffectContour& other) const {
  return shape_->id == other.shape_->id && sameCurveAs(other);
}

std::size_t EffectContour::hashCode() const {
  std::size_t seed = shape_->id ? std::hash<std::string>{}(*shape_->id) : 0x5bd1e995u;
  for (const auto& p : shape_->points) hashCombine(seed, p.hashCode());
  return seed;
}

std::string EffectContour::toString() const {
  std::string text = "EffectContour(" + shape_->id.value_or("custom") + ", [";
  for (std::size_t i = 0; i < shape_->points.size(); ++i) {
    if (i > 0) text += ", ";
    text += shape_->points[i].toString();
  }
  return text + "])";
}

std::size_t ContourPoint::hashCode() const {
  std::size_t seed = std::hash<double>{}(x);
  hashCombine(seed, y);
  hashCombine(seed, corner);
  return seed;
}

std::string ContourPoint::toString() const {
  return "ContourPoint(" + doubleText(x) + ", " + doubleText(y) + (corner ? ", corner" : "") + ")";
}

// Built on first use and not modified afterwards, so pointers and references into the table stay
// valid while the program runs. The helper passes one id to both the preset and its contour, which
// keeps the two equal.
const std::vector<ContourPreset>& kContourPresets() {
  static const std::vector<ContourPreset> presets = [] {
    const auto preset = [](const char* id, const char* name, std::vector<ContourPoint> points) {
      return ContourPreset{id, name, EffectContour(points, std::string(id))};
    };
    constexpr bool corner = true;
    return std::vector<ContourPreset>{
        {"linear", "Linear", EffectContour::linear()},
        preset("soft_slope", "Soft Slope", {{0, 0}, {0.5, 0.36}, {1, 1}}),
        preset("half_round", "Half Round", {{0, 0}, {0.22, 0.6}, {0.55, 0.9}, {1, 1}}),
        preset("cone", "Cone", {{0, 0}, {0.5, 1, corner}, {1, 0}}),
        preset("inverted_cone", "Inverted Cone", {{0, 1}, {0.5, 0, corner}, {1, 1}}),
        preset("ring", "Ring", {{0, 0}, {0.32, 0.12}, {0.5, 1}, {0.68, 0.12}, {1, 0}}),
        preset("double_ring", "Double Ring", {{0, 0}, {0.25, 1}, {0.5, 0.05}, {0.75, 1}, {1, 0}}),
        preset("cove", "Cove", {{0, 0}, {0.55, 0.12}, {0.8, 0.45}, {1, 1}}),
        preset("steps", "Steps",
               {{0, 0}, {0.3, 0.04, corner}, {0.36, 0.5, corner}, {0.64, 0.54, corner}, {0.7, 1, corner}, {1, 1}}),
        preset("sawtooth", "Sawtooth",
               {{0, 0}, {0.32, 1, corner}, {0.34, 0, corner}, {0.66, 1, corner}, {0.68, 0, corner}, {1, 1}}),
        preset("bell", "Bell", {{0, 0}, {0.5, 1}, {1, 0}}),
        preset("rolling_slope", "Rolling Slope", {{0, 0}, {0.3, 0.46}, {0.62, 0.5}, {1, 1}}),
    };
  }();
  return presets;
}

const ContourPreset* contourPresetById(std::string_view id) {
  for (const auto& preset : kContourPresets()) {
    if (preset.id == id) return &preset;
  }
  return nullptr;
}

const std::vector<ContourPoint>& EffectContour::points() const { return shape_->points; }

const std::optional<std::string>& EffectContour::id() const { return shape_->id; }

// Runs are in x order, so the first one ending at or after x contains it. At a corner the left run
// answers.
double EffectContour::evaluate(double x) const {
  x = std::clamp(x, 0.0, 1.0);  // NaN stays NaN and matches no run below
  for (const auto& run : shape_->solvedRuns()) {
    if (shape_->points[run.last].x >= x) return shape_->evalRun(run, x);
  }
  return shape_->points.back().y;
}

std::array<std::uint8_t, 256> EffectContour::lut8() const {
  std::array<std::uint8_t, 256> lut{};
  // evaluate() stays within 0..1, so the rounded product lies in 0..255 and fits the byte: 0.2
  // gives 51.
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<std::uint8_t>(std::lround(evaluate(i / 255.0) * 255));
  return lut;
}

bool EffectContour::isLinear() const {
  const auto& p = shape_->points;
  // Normalised points already have x 0 and 1 at the ends, so only y needs checking.
  return p.size() == 2 && p.front().y == 0 && p.back().y == 1;
}

nlohmann::ordered_json EffectContour::toJson() const {
  const auto round4 = [](double v) { return std::round(v * 10000) / 10000; };
  const auto& p = shape_->points;
  nlohmann::ordered_json pts = nlohmann::ordered_json::array();
  for (const auto& point : p) {
    pts.push_back(round4(point.x));
    pts.push_back(round4(point.y));
  }
  nlohmann::ordered_json out;
  out["pts"] = std::move(pts);
  nlohmann::ordered_json corners = nlohmann::ordered_json::array();
  // Flags on the end points are left out because they do not affect the curve. Every point is
  // written as a pair, so i is also the pair index that fromJson() expects.
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    if (p[i].corner) corners.push_back(static_cast<int>(i));
  }
  if (!corners.empty()) out["c"] = std::move(corners);
  if (shape_->id) out["id"] = *shape_->id;
  return out;
}

}  // namespace kestrune
