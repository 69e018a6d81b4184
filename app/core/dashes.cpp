/*
 * Cuts the contours of a path into dashes, or places dot centres along them, by measuring each
 * contour and extracting pieces by distance. Both dash functions first add up the pieces that the
 * whole path needs and return the path unchanged when that exceeds kMaxDashPieces, so no piece is
 * extracted before the bound is checked. The dot centres instead cap each contour separately and
 * spread the capped number evenly.
 */
#include "app/core/dashes.h"

#include <atomic>
#include <cmath>
#include <string>

#include "app/core/log.h"

namespace kestrune {

namespace {

const Log& dashesLog() {
  static const Log l("geometry");
  return l;
}

// Pieces of an open dash pattern on a contour of length `length`.
double openPieceCount(double length, double period) { return std::ceil(length / period); }

void appendOpenDashes(const toolkit::PathMetric& metric, double dash, double period,
                      toolkit::Path& out) {
  const double length = metric.length();
  const auto count = static_cast<long>(openPieceCount(length, period));
  for (long k = 0; k < count; ++k) {
    const double d = k * period;
    // Rounding in the division can yield one piece too many, which would start at or past the end.
    if (d >= length) break;
    out.addPath(metric.extractPath(d, std::min(d + dash, length)), toolkit::Offset{0, 0});
  }
}

// Logged on the first refusal only: a document repaints its too-fine dash on every frame.
bool tooManyPieces(double pieces) {
  if (pieces <= kMaxDashPieces) return false;
  static std::atomic<bool> logged{false};
  // The exchange lets exactly one caller log, even when several threads get here at once; both
  // dash functions share the flag.
  if (!logged.exchange(true)) {
    dashesLog().warning("dash pattern needs " +
                  (std::isfinite(pieces) ? std::to_string(static_cast<long long>(pieces)) : std::string("unbounded")) +
                  " pieces, more than " + std::to_string(kMaxDashPieces) + " - drawn undashed");
  }
  return true;
}

}  // namespace

toolkit::Path dashPath(const toolkit::Path& path, double dash, double gap) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values.
  if (!(dash > 0)) return path;
  if (!(gap > 0)) gap = 0;
  const double period = dash + gap;
  const auto metrics = path.computeMetrics();
  double pieces = 0;
  for (const auto& m : metrics) pieces += openPieceCount(m.length(), period);
  // A NaN or infinite total becomes HUGE_VAL, which is always over the bound.
  if (tooManyPieces(std::isfinite(pieces) ? pieces : HUGE_VAL)) return path;
  toolkit::Path out;
  for (const auto& m : metrics) appendOpenDashes(m, dash, period, out);
  return out;
}

toolkit::Path evenDashPath(const toolkit::Path& path, double dash, double gap, bool dots) {
  const double drawn = dots ? 0.01 : dash;
  // Dots on a closed contour are spaced by gap from start to start, so a zero gap leaves no period
  // and returns the path as it is.
  const double period = dots ? gap : dash + gap;
  if (!(period > 0) || !(drawn > 0)) return path;
  const double openGap = gap > 0 ? gap : 0;
  const double openPeriod = drawn + openGap;
  const auto metrics = path.computeMetrics();
  double pieces = 0;
  for (const auto& m : metrics) {
    if (m.length() <= 0) continue;
    // Must count exactly as the drawing loop below does, or the bound would not match the pieces
    // drawn.
    pieces += m.isClosed() ? std::max(1.0, std::round(m.length() / period))
                           : openPieceCount(m.length(), openPeriod);
  }
  if (tooManyPieces(std::isfinite(pieces) ? pieces : HUGE_VAL)) return path;
  toolkit::Path out;
  for (const auto& m : metrics) {
    const double length = m.length();
    if (length <= 0) continue;
    if (!m.isClosed()) {
      appendOpenDashes(m, drawn, openPeriod, out);
      continue;
    }
    const auto n = static_cast<long>(std::max(1.0, std::round(length / period)));
    // Dashes stretch with the fitted period. With dash 6, gap 4 and length 104, n is 10, the step
    // is 10.4 and each dash is 6.24 long; dots keep their size.
    const double each = dots ? drawn : length / (n * period) * drawn;
    for (long i = 0; i < n; ++i) {
      const double start = length * i / n;
      out.addPath(m.extractPath(start, std::min(start + each, length)), toolkit::Offset{0, 0});
    }
  }
  return out;
}

std::vector<Point> evenDotCentres(const toolkit::Path& path, double spacing, double sideOffset) {
  std::vector<Point> centres;
  if (!(spacing > 0)) return centres;
  for (const auto& m : path.computeMetrics()) {
    const double length = m.length();
    if (!(length > 0)) continue;
    // Spacing finer than the bound allows keeps the bound's count, spread evenly.
    std::vector<double> distances;
    if (m.isClosed()) {
      // Length 100 with spacing 30 gives 3 dots, at 0, 33.3 and 66.7. None is put at 100, which is
      // the start again.
      const double n = std::min<double>(kMaxDashPieces, std::max(1.0, std::round(length / spacing)));
      for (long j = 0; j < static_cast<long>(n); ++j) distances.push_back(length * j / n);
    } else {
      // Open contours keep the exact spacing and include the start: length 100 with spacing 30
      // gives 0, 30, 60 and 90.
      const double wanted = std::floor(length / spacing) + 1;
      if (wanted <= kMaxDashPieces) {
        for (long j = 0; j < static_cast<long>(wanted); ++j) distances.push_back(std::min(j * spacing, length));
      } else {
        // Dividing by one less than the count puts the first and last dots on the two ends.
        for (long j = 0; j < kMaxDashPieces; ++j) distances.push_back(length * j / (kMaxDashPieces - 1));
      }
    }
    for (double d : distances) {
      const auto tangent = m.getTangentForOffset(d);
      if (!tangent) continue;
      // The offset is at right angles to the direction of travel: heading right, (1, 0), a
      // positive value moves the dot towards smaller y.
      centres.push_back({tangent->position.dx + sideOffset * tangent->vector.dy,
                         tangent->position.dy - sideOffset * tangent->vector.dx});
    }
  }
  return centres;
}

}  // namespace kestrune
