/*
 * Places text along the first contour of a path and computes the box that the placed glyphs cover.
 * The layout runs in two passes: the first splits the content into grapheme clusters and measures
 * each, the second walks the distance along the contour and turns each cluster's start into a
 * point and an angle. The passes are separate because centre and right alignment need the total
 * advance before the first glyph can be placed. Measuring reuses the same layout and falls back to
 * the path's own bounds when no glyph was placed.
 */
#include "app/layers/text/text_on_path_layout.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>

#include "app/layers/text/styled_span.h"
#include "toolkit/canvas/path.h"
#include "toolkit/canvas/text_painter.h"

namespace kestrune {

const char* pathBaselineName(PathBaseline baseline) {
  switch (baseline) {
    case PathBaseline::on: return "on";
    case PathBaseline::above: return "above";
    case PathBaseline::below: return "below";
  }
  return "on";
}

std::string toString(PathBaseline baseline) { return std::string("PathBaseline.") + pathBaselineName(baseline); }

namespace {

// The y axis points down, so a negative top lies above the path. With ascent 15 and descent 5 the
// tops are -15 for on, -20 for above and 0 for below.
double topFor(PathBaseline baseline, double ascent, double descent) {
  switch (baseline) {
    case PathBaseline::on: return -ascent;
    case PathBaseline::above: return -(ascent + descent);
    case PathBaseline::below: return 0;
  }
  return -ascent;
}

toolkit::TextPainter laidOut(const toolkit::TextStyle& style, const std::u16string& text) {
  toolkit::TextSpan span;
  span.style = style;
  span.text = text;
  toolkit::TextPainter painter(std::move(span));
  painter.layout();
  return painter;
}

// A cluster that draws nothing: a line feed, a carriage return, or the two as one line end.
bool isLineEnd(const std::u16string& cluster) {
  return cluster == u"\n" || cluster == u"\r" || cluster == u"\r\n";
}

// A cluster after the first pass: its size and content offset are known, its place on the path is
// not.
struct Measured {
  std::u16string text;
  int index = 0;
  double advance = 0;
  double top = 0;
  double height = 0;
};

}  // namespace

Rect envelopeOfGlyphs(const std::vector<PositionedGlyph>& glyphs) {
  if (glyphs.empty()) return Rect{};
  // The edges start inverted, so the first corner replaces all four; without the early return
  // above, an empty list would yield this infinite box.
  Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const PositionedGlyph& g : glyphs) {
    const double c = std::cos(g.angle), s = std::sin(g.angle);
    for (const Point corner : {Point{0, g.top}, Point{g.advance, g.top}, Point{g.advance, g.top + g.height},
                               Point{0, g.top + g.height}}) {
      // Turn the corner about the glyph's origin, then move it to the path point. At a quarter
      // turn the corner (10, 0) becomes (0, 10) before the move.
      const double x = corner.x * c - corner.y * s + g.position.x;
      const double y = corner.x * s + corner.y * c + g.position.y;
      r.left = std::min(r.left, x);
      r.top = std::min(r.top, y);
      r.right = std::max(r.right, x);
      r.bottom = std::max(r.bottom, y);
    }
  }
  return r;
}

PathTextLayout layoutTextOnPath(const PathTextArguments& a) {
  PathTextLayout empty;
  // The negated comparison also rejects a size that is not a number.
  if (a.content.empty() || a.path.anchors.size() < 2 || !(a.fontSize > 0)) return empty;
  const toolkit::PathMetrics metrics = a.path.toUiPath().computeMetrics();
  if (metrics.empty()) return empty;
  const toolkit::PathMetric& contour = metrics[0];
  const double length = contour.length();
  if (!(length > 0) || !std::isfinite(length)) return empty;

  const toolkit::TextStyle base = baseTextStyleFor(a.fontFamily, a.fontStyle, a.fontWeight, a.fontSize);
  const toolkit::TextPainter whole = laidOut(base, a.content);
  const auto wholeLines = whole.computeLineMetrics();
  // The whole text's first line supplies the metrics shared by all clusters when there are no
  // runs. The fallback splits the font size, so size 20 gives 16 and 4.
  const double ascent = wholeLines.empty() ? 0.8 * a.fontSize : wholeLines.front().ascent;
  const double descent = wholeLines.empty() ? 0.2 * a.fontSize : wholeLines.front().descent;

  std::vector<Measured> clusters;
  // QString holds UTF-16 as well, so the finder's boundaries are code-unit offsets into the
  // content, the same unit the runs use.
  const QString text(reinterpret_cast<const QChar*>(a.content.data()), static_cast<qsizetype>(a.content.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int start = 0;
  double sum = 0;
  const bool hasRuns = !a.runs.empty();
  while (start < static_cast<int>(a.content.size())) {
    int end = static_cast<int>(finder.toNextBoundary());
    // The finder returns -1 when it has no further boundary; taking the rest of the text then
    // makes sure the loop moves on and ends.
    if (end <= start) end = static_cast<int>(a.content.size());
    const std::u16string cluster = a.content.substr(start, end - start);
    if (!isLineEnd(cluster)) {
      // A cluster is styled as a whole by the run at its first code unit, even if a run boundary
      // falls inside it.
      const toolkit::TextStyle style = hasRuns ? resolveStyleAt(a.runs.items(), start, base) : base;
      double tracking = a.letterSpacing;
      if (hasRuns) {
        // A run's letter spacing replaces the text's spacing; the two are not added.
        if (const TextStyleRun* run = runAt(a.runs.items(), start); run && run->letterSpacing) tracking = *run->letterSpacing;
      }
      const toolkit::TextPainter glyph = laidOut(style, cluster);
      Measured m{cluster, start, glyph.width() + tracking, topFor(a.baseline, ascent, descent), ascent + descent};
      // With runs the sizes may differ, so each cluster gets a box from its own metrics instead of
      // the shared ones.
      if (hasRuns) {
        const auto lines = glyph.computeLineMetrics();
        const double ga = lines.empty() ? ascent : lines.front().ascent;
        const double gd = lines.empty() ? descent : lines.front().descent;
        m.height = ga + gd;
        m.top = topFor(a.baseline, ga, gd);
      }
      sum += m.advance;
      clusters.push_back(std::move(m));
    }
    // Line ends advance the offset too, so later clusters keep their true index in the content.
    start = end;
  }
  if (clusters.empty()) return empty;

  double shift = 0;
  // On a path of length 300, text of 100 shifts by 100 when centred and by 200 when right-aligned.
  // Text longer than the path gives a negative shift.
  if (a.align == toolkit::TextAlign::center) shift = (length - sum) / 2;
  if (a.align == toolkit::TextAlign::right || a.align == toolkit::TextAlign::end) shift = length - sum;
  const double c = a.startOffset + shift;
  const bool closed = a.path.closed;
  PathTextLayout out;
  double running = c;
  for (const Measured& m : clusters) {
    double w = running;
    // Advance before any skip below, so a glyph that is left out still takes up its space.
    running += m.advance;
    if (closed) {
      // The turn is counted from the first glyph, not from the path's start. With length 300 and a
      // start of 280, a glyph at 310 wraps to 10, and the text stops at 580.
      if (w - c >= length) break;
      w = std::fmod(w, length);
      // fmod keeps the sign of its first operand: -10 on a length of 300 stays -10 and becomes 290
      // here.
      if (w < 0) w += length;
    } else if (w < 0 || w > length) {
      // Skip rather than stop, since glyphs before the path's start can be followed by ones that
      // lie on it.
      continue;
    }
    if (a.flip) w = length - w;
    if (closed) {
      // Flipping distance 0 gives the full length, which on a closed path is folded back to 0.
      w = std::fmod(w, length);
      if (w < 0) w += length;
    } else {
      w = std::clamp(w, 0.0, length);
    }
    const auto tangent = contour.getTangentForOffset(w);
    if (!tangent) continue;
    double dx = tangent->vector.dx, dy = tangent->vector.dy;
    // Reversing the tangent turns the glyph by half a turn, matching the reversed walk along the
    // path.
    if (a.flip) {
      dx = -dx;
      dy = -dy;
    }
    out.glyphs.push_back(PositionedGlyph{m.text, {tangent->position.dx, tangent->position.dy}, std::atan2(dy, dx),
                                         m.advance, m.index, m.top, m.height});
  }
  if (out.glyphs.empty()) return empty;
  out.bounds = envelopeOfGlyphs(out.glyphs);
  return out;
}

Rect measurePathTextBounds(const PathTextArguments& a) {
  const PathTextLayout layout = layoutTextOnPath(a);
  if (!layout.isEmpty()) return layout.bounds;
  const toolkit::Rect b = a.path.toUiPath().getBounds();
  if (b.right - b.left > 0 && b.bottom - b.top > 0) return Rect{b.left, b.top, b.right, b.bottom};
  return Rect{0, 0, 1, 1};
}

}  // namespace kestrune
