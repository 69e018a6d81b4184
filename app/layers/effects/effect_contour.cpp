#include "app/layers/effects/effect_contour.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrune {

namespace {

std::vector<ContourPoint> normaliseContourPoints(const std::vector<ContourPoint>& input) {
  std::vector<ContourPoint> kept;
  kept.reserve(input.size() + 2);
  for (const auto& p : input) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    kept.push_back({std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0), p.corner});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ContourPoint& a, const ContourPoint& b) { return a.x < b.x; });
  std::vector<ContourPoint> out;
  out.reserve(kept.size() + 2);
  for (const auto& p : kept) {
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
  if (n <= 2) return m;
  std::vector<double> h(n - 1), d(n, 0.0), r(n, 0.0);
  for (std::size_t j = 0; j + 1 < n; ++j) h[j] = run[j + 1].x - run[j].x;
  for (std::size_t j = 1; j + 1 < n; ++j) {
    d[j] = 2 * (h[j - 1] + h[j]);
    r[j] = 6 * ((run[j + 1].y - run[j].y) / h[j] - (run[j].y - run[j - 1].y) / h[j - 1]);
  }
  for (std::size_t j = 2; j + 1 < n; ++j) {
    const double f = h[j - 1] / d[j - 1];
    d[j] -= f * h[j - 1];
    r[j] -= f * r[j - 1];
  }
  m[n - 2] = r[n - 2] / d[n - 2];
  for (std::size_t i = n - 2; i-- > 1;) m[i] = (r[i] - h[i] * m[i + 1]) / d[i];
  return m;
}

}  // namespace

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

  const std::vector<Run>& solvedRuns() const {
    std::call_once(solved, [this] {
      std::size_t start = 0;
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
    const double v = mi * a * a * a / (6 * h) + mj * b * b * b / (6 * h) + (p.y / h - mi * h / 6) * a +
                     (q.y / h - mj * h / 6) * b;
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

const std::vector<ContourPoint>& EffectContour::points() const { return shape_->points; }

const std::optional<std::string>& EffectContour::id() const { return shape_->id; }

double EffectContour::evaluate(double x) const {
  x = std::clamp(x, 0.0, 1.0);  // NaN stays NaN and matches no run below
  for (const auto& run : shape_->solvedRuns()) {
    if (shape_->points[run.last].x >= x) return shape_->evalRun(run, x);
  }
  return shape_->points.back().y;
}

std::array<std::uint8_t, 256> EffectContour::lut8() const {
  std::array<std::uint8_t, 256> lut{};
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<std::uint8_t>(std::lround(evaluate(i / 255.0) * 255));
  return lut;
}

bool EffectContour::isLinear() const {
  const auto& p = shape_->points;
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
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    if (p[i].corner) corners.push_back(static_cast<int>(i));
  }
  if (!corners.empty()) out["c"] = std::move(corners);
  if (shape_->id) out["id"] = *shape_->id;
  return out;
}

}  // namespace kestrune
