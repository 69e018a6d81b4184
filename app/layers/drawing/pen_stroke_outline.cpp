#include "app/layers/drawing/pen_stroke_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune {

namespace {

struct Sample {
  Point p;
  double pressure;
  double distance = 0;  // running length from the first sample
  double radius = 0;
};

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
double length(Point a) { return std::hypot(a.x, a.y); }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point unit(Point a, Point fallback) {
  const double l = length(a);
  return l > 1e-9 ? mul(a, 1 / l) : fallback;
}
// Turned a quarter clockwise on screen (y down): the left-hand side of the direction of travel.
Point normalOf(Point u) { return {-u.y, u.x}; }

double ease(const PenEasing& e, double t) {
  const double v = e ? e(t) : t;
  return std::isfinite(v) ? v : t;
}

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The pen path after the streamline lag, with repeated positions merged.
std::vector<Sample> streamlined(const std::vector<PenInputPoint>& input, const PenStrokeOptions& o) {
  std::vector<Sample> out;
  const double follow = 0.15 + (1 - clamp01(o.streamline)) * 0.85;
  const double minStep = std::max(o.size * 0.01, 1e-6);
  const PenInputPoint* lastFinite = nullptr;
  for (const auto& in : input) {
    if (!std::isfinite(in.x) || !std::isfinite(in.y)) continue;
    lastFinite = &in;
    const double pressure = in.pressure && std::isfinite(*in.pressure) ? clamp01(*in.pressure) : 0.5;
    const Point raw{in.x, in.y};
    if (out.empty()) {
      out.push_back({raw, pressure});
      continue;
    }
    const Point at = add(out.back().p, mul(sub(raw, out.back().p), follow));
    if (length(sub(at, out.back().p)) < minStep) {
      out.back().pressure = std::max(out.back().pressure, pressure);
      continue;
    }
    out.push_back({at, pressure});
  }
  if (o.last && lastFinite && !out.empty()) {
    const Point raw{lastFinite->x, lastFinite->y};
    if (length(sub(raw, out.back().p)) >= minStep) {
      const double pressure =
          lastFinite->pressure && std::isfinite(*lastFinite->pressure) ? clamp01(*lastFinite->pressure) : 0.5;
      out.push_back({raw, pressure});
    }
  }
  for (std::size_t i = 1; i < out.size(); ++i) out[i].distance = out[i - 1].distance + length(sub(out[i].p, out[i - 1].p));
  return out;
}

// A fast pen presses lightly, a slow one firmly; the pressure follows that target gradually.
void simulatePressure(std::vector<Sample>& samples, double size) {
  double pressure = 0.5;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double step = i == 0 ? 0 : samples[i].distance - samples[i - 1].distance;
    const double target = 1 - std::min(1.0, step / size);
    pressure += (target - pressure) * 0.3;
    samples[i].pressure = pressure;
  }
}

void assignRadii(std::vector<Sample>& samples, const PenStrokeOptions& o) {
  const double total = samples.back().distance;
  const double half = o.size / 2;
  const double thinning = std::isfinite(o.thinning) ? std::clamp(o.thinning, -1.0, 1.0) : 0.0;
  // Each tapered end narrows over at most three sizes, and over no more than its share of the stroke.
  const double share = o.start.taper && o.end.taper ? total / 2 : total;
  const double taperLength = std::min(share, 3 * o.size);
  for (auto& s : samples) {
    double r = half;
    if (thinning != 0) r = half * (1 + thinning * (2 * clamp01(ease(o.easing, s.pressure)) - 1));
    double factor = 1;
    if (taperLength > 0) {
      if (o.start.taper) factor = std::min(factor, clamp01(ease(o.start.easing, clamp01(s.distance / taperLength))));
      if (o.end.taper) {
        factor = std::min(factor, clamp01(ease(o.end.easing, clamp01((total - s.distance) / taperLength))));
      }
    }
    s.radius = std::max(r * factor, 0.01);
  }
}

// Points on the arc of radius r round c from angle a0 to a1 (radians), both ends excluded.
void arc(std::vector<Point>& out, Point c, double r, double a0, double a1, int steps) {
  for (int k = 1; k < steps; ++k) {
    const double a = a0 + (a1 - a0) * k / steps;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
}

double angleOf(Point v) { return std::atan2(v.y, v.x); }

// Adds `p` unless it lies within `spacing` of the side's previous point.
void addSide(std::vector<Point>& side, Point p, double spacing) {
  if (!side.empty() && length(sub(p, side.back())) < spacing) return;
  side.push_back(p);
}

}  // namespace

std::vector<Point> penStrokeOutline(const std::vector<PenInputPoint>& points, const PenStrokeOptions& o) {
  std::vector<Point> outline;
  if (!(o.size > 0) || !std::isfinite(o.size)) return outline;
  std::vector<Sample> samples = streamlined(points, o);
  if (samples.empty()) return outline;
  if (o.simulatePressure) simulatePressure(samples, o.size);
  assignRadii(samples, o);

  if (samples.size() == 1) {
    // A dot: round with either cap on, else a square.
    const Sample& s = samples[0];
    const double r = s.radius;
    if (o.start.cap || o.end.cap) {
      for (int k = 0; k < 16; ++k) {
        const double a = 2 * std::numbers::pi * k / 16;
        outline.push_back({s.p.x + r * std::cos(a), s.p.y + r * std::sin(a)});
      }
    } else {
      outline = {{s.p.x - r, s.p.y - r}, {s.p.x + r, s.p.y - r}, {s.p.x + r, s.p.y + r}, {s.p.x - r, s.p.y + r}};
    }
    return outline;
  }

  const std::size_t n = samples.size();
  std::vector<Point> directions(n);  // of travel at each sample
  Point previous{1, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const Point before = samples[i == 0 ? 0 : i - 1].p;
    const Point after = samples[i + 1 < n ? i + 1 : n - 1].p;
    previous = unit(sub(after, before), previous);
    directions[i] = previous;
  }

  const double spacing = clamp01(o.smoothing) * o.size / 4;
  std::vector<Point> left, right;
  for (std::size_t i = 0; i < n; ++i) {
    const Sample& s = samples[i];
    const Point nrm = normalOf(directions[i]);
    // A sharp turn gets a round joint on both sides, so the sides do not fold over.
    if (i > 0 && i + 1 < n) {
      const Point in = unit(sub(s.p, samples[i - 1].p), directions[i]);
      const Point out = unit(sub(samples[i + 1].p, s.p), directions[i]);
      if (dot(in, out) < 0) {
        const Point nIn = normalOf(in), nOut = normalOf(out);
        double turn = angleOf(out) - angleOf(in);
        while (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
        while (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
        const double aL = angleOf(nIn), aR = angleOf(mul(nIn, -1));
        addSide(left, add(s.p, mul(nIn, s.radius)), 0);
        arc(left, s.p, s.radius, aL, aL + turn, 8);
        addSide(left, add(s.p, mul(nOut, s.radius)), 0);
        addSide(right, sub(s.p, mul(nIn, s.radius)), 0);
        arc(right, s.p, s.radius, aR, aR + turn, 8);
        addSide(right, sub(s.p, mul(nOut, s.radius)), 0);
        continue;
      }
    }
    const bool end = i == 0 || i + 1 == n;
    addSide(left, add(s.p, mul(nrm, s.radius)), end ? 0 : spacing);
    addSide(right, sub(s.p, mul(nrm, s.radius)), end ? 0 : spacing);
  }

  const Sample& first = samples.front();
  const Sample& last = samples.back();
  const Point n0 = normalOf(directions.front()), n1 = normalOf(directions.back());
  // Round start cap: from the right side behind the first point round to the left side.
  outline.push_back(right.front());
  if (o.start.cap && !o.start.taper) {
    const double a = angleOf(mul(n0, -1));
    arc(outline, first.p, first.radius, a, a - std::numbers::pi, 12);
  }
  outline.insert(outline.end(), left.begin(), left.end());
  if (o.end.cap && !o.end.taper) {
    const double a = angleOf(n1);
    arc(outline, last.p, last.radius, a, a - std::numbers::pi, 12);
  }
  outline.insert(outline.end(), right.rbegin(), right.rend() - 1);
  return outline;
}

}  // namespace kestrune
