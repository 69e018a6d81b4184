#pragma once
// The freehand stroke outline generator: turns recorded pen points (with optional pressure)
// into one polygon going once round the stroke. Deterministic: the same input and options
// always give the same outline.
#include <functional>
#include <optional>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

struct PenInputPoint {
  double x = 0;
  double y = 0;
  std::optional<double> pressure{};  // 0..1; none reads as 0.5
};

// Maps 0..1 onto 0..1; an empty function is the identity.
using PenEasing = std::function<double(double)>;

struct PenEndOptions {
  bool cap = true;     // a rounded end; off gives a flat end
  bool taper = false;  // narrow the end down to a point
  PenEasing easing{};  // the taper's profile, 0 at the very end to 1 where the taper stops
};

struct PenStrokeOptions {
  double size = 16;       // the width at neutral pressure
  double thinning = 0.5;  // how much pressure changes the width: 0 none, 1 from nothing to double
  double smoothing = 0.5;  // 0..1: outline points closer than smoothing x size / 4 are merged
  double streamline = 0.5;  // 0..1: how far each point lags behind the pen
  PenEasing easing{};       // applied to the pressure
  bool simulatePressure = true;  // derive the pressure from the pen's speed
  PenEndOptions start{};
  PenEndOptions end{};
  bool last = false;  // the stroke is complete: its last point is the pen's, not the lagging one
};

// The outline polygon (implicitly closed). Empty without input, for a size that is not
// positive, or when no input point is finite.
std::vector<Point> penStrokeOutline(const std::vector<PenInputPoint>& points, const PenStrokeOptions& options);

}  // namespace kestrune
