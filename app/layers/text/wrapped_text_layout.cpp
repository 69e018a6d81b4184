/*
 * Lays text out in rows around obstacles. For each row computeWrappedLayout asks freeSlots which
 * horizontal gaps the obstacles leave, fills them from left to right with what the text painter
 * fits, and moves down by the tallest line. Where no gap is wide enough, nextRowY chooses the next
 * height to try and no text is consumed. Line ranges are UTF-16 offsets into the whole text.
 */
#include "app/layers/text/wrapped_text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below this y the obstacles are ignored and every row gets the whole width.
constexpr double kObstacleDepth = 100000;
// Code units first offered to the painter for a line, so a long paragraph is not laid out whole
// for each of its lines.
constexpr int kFirstWindow = 400;

// The height of the painter's first line, or `fallback` when it has no lines.
double firstLineHeight(const toolkit::TextPainter& painter, double fallback) {
  const auto lines = painter.computeLineMetrics();
  return lines.empty() ? fallback : lines.front().height;
}

}  // namespace

toolkit::TextPainter fixedWidthPainter(toolkit::TextSpan span, toolkit::TextAlign align,
                                       toolkit::TextHeightBehavior behavior, double width) {
  toolkit::TextPainter painter(std::move(span), align, behavior);
  painter.layout(width, width);
  return painter;
}

// Horizontal extent of the polygons within the band, from the vertices inside it and the points
// where edges cross its borders. A square from (10, 0) to (30, 20) has no vertex in the band
// 5..10, but its sides cross it at x 10 and 30.
std::optional<std::pair<double, double>> bandExtent(const std::vector<WrapPolygon>& polygons, double low, double high) {
  bool any = false;
  double lo = kInfinity, hi = -kInfinity;
  auto include = [&](double x) {
    any = true;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  };
  for (const WrapPolygon& polygon : polygons) {
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = polygon[i];
      const Point b = polygon[(i + 1) % n];
      if (a.y > low && a.y < high) include(a.x);
      for (double y : {low, high}) {
        // The ends lie strictly on opposite sides of y, so the divisor is never zero. The edge (0,
        // 0) to (10, 20) meets y 5 at x 2.5.
        if ((a.y < y && b.y > y) || (a.y > y && b.y < y)) include(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
  }
  if (!any) return std::nullopt;
  return std::make_pair(lo, hi);
}

std::vector<std::pair<double, double>> freeSlots(const WrapObstacleList& obstacles, double bandTop, double bandBottom,
                                                 double minimumSlot, double width) {
  std::vector<std::pair<double, double>> blocked;
  for (const WrapObstacle& obstacle : obstacles) {
    const WrapInsets o = obstacle.wrap.resolvedOffsets();
    // Widening the band stands in for growing the obstacle: one that ends at 50 with a bottom
    // offset of 10 still blocks a row starting at 55.
    const auto extent = bandExtent(obstacle.polygons, bandTop - o.bottom, bandBottom + o.top);
    if (!extent) continue;
    if (obstacle.wrap.mode == TextWrapMode::jumpObject) {
      blocked.emplace_back(-kInfinity, kInfinity);
      continue;
    }
    const double lo = extent->first - o.left;
    const double hi = extent->second + o.right;
    // The side names where text may stay, so the other side is blocked to infinity.
    switch (obstacle.wrap.side) {
      case TextWrapSide::both: blocked.emplace_back(lo, hi); break;
      case TextWrapSide::left: blocked.emplace_back(lo, kInfinity); break;
      case TextWrapSide::right: blocked.emplace_back(-kInfinity, hi); break;
      case TextWrapSide::largest:
        // Compares the room left and right, a tie going left. With width 300 and an obstacle at
        // 100..160, the right has 140 against 100, so the left is blocked.
        if (lo >= width - hi) {
          blocked.emplace_back(lo, kInfinity);
        } else {
          blocked.emplace_back(-kInfinity, hi);
        }
        break;
    }
  }
  // Sorted by start, the intervals can be swept once from left to right.
  std::sort(blocked.begin(), blocked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<double, double>> openSlots;
  double cursor = 0;
  for (const auto& [bs, be] : blocked) {
    if (bs > cursor) {
      const double g = std::min(bs, width);
      if (g - cursor >= minimumSlot) openSlots.emplace_back(cursor, g);
    }
    // The maximum keeps a nested interval from moving the cursor back: after 50..100, a block
    // 60..80 leaves it at 100.
    cursor = std::max(cursor, be);
    if (cursor >= width) return openSlots;
  }
  if (width - cursor >= minimumSlot) openSlots.emplace_back(cursor, width);
  return openSlots;
}

double nextRowY(const WrapObstacleList& obstacles, double y, double advance) {
  double best = kInfinity;
  for (const WrapObstacle& obstacle : obstacles) {
    const Rect b = obstacle.bounds();
    const WrapInsets o = obstacle.wrap.resolvedOffsets();
    // Only obstacles that reach into this row, offsets included, can have blocked it.
    if (b.top - o.top >= y + advance || b.bottom + o.bottom <= y) continue;
    double candidate = b.bottom + o.bottom;
    // A contour may leave room before its bottom, so it is retried half a row lower: from y 0 with
    // advance 20 and a bottom at 100, the next try is 10.
    if (obstacle.wrap.mode == TextWrapMode::contour) candidate = std::min(candidate, y + advance / 2);
    best = std::min(best, candidate);
  }
  if (std::isfinite(best) && best > y) return best;
  return y + std::max(advance, 1.0);
}

WrappedTextLayout computeWrappedLayout(const std::u16string& text, const WrapObstacleList& obstacles,
                                       const SpanFactory& spans, toolkit::TextAlign align, double fontSize,
                                       double width) {
  WrappedTextLayout layout;
  if (!std::isfinite(width) || width < 0) width = 0;
  // Capped at the width, so a box narrower than 1.5 font sizes still gets a slot when nothing
  // blocks it.
  const double minimumSlot = std::max(0.0, std::min(1.5 * fontSize, width));
  const int count = static_cast<int>(text.size());

  // Row height estimated from the first code unit, or from an empty span; it sizes the band before
  // the row's text is known.
  auto advanceOf = [&](toolkit::TextHeightBehavior behavior) {
    const toolkit::TextPainter p = fixedWidthPainter(spans(0, count > 0 ? 1 : 0), align, behavior, width);
    const double a = firstLineHeight(p, p.height());
    return std::isfinite(a) && a > 0 ? a : 0.0;
  };
  const double firstAdvance = advanceOf(kFirstRowBehavior);
  const double laterAdvance = advanceOf(kLaterRowBehavior);

  double y = 0;
  int rows = 0;
  int j = 0;
  auto addEmptyLine = [&](int index, double x, double height, bool first) {
    layout.lines.push_back(WrappedLine{{index, index}, {x, y}, width - x, height, first, true});
  };

  while (j < count) {
    // Each pass tries one row of the current paragraph, which ends at a newline or at the end of
    // the text.
    int end = j;
    while (end < count && text[end] != u'\n') ++end;
    const bool firstRow = rows == 0;
    const double a = firstRow ? firstAdvance : laterAdvance;
    const toolkit::TextHeightBehavior behavior = firstRow ? kFirstRowBehavior : kLaterRowBehavior;
    // A y that is not a number or lies below the obstacles gets the whole width, so every
    // row below places text.
    const bool pastObstacles = !(y <= kObstacleDepth);
    const std::vector<std::pair<double, double>> openSlots =
        pastObstacles ? std::vector<std::pair<double, double>>{{0.0, width}}
                      : freeSlots(obstacles, y, y + a, minimumSlot, width);
    if (openSlots.empty()) {
      // At least a unit down each time, however small the text: the rows reach the depth
      // below which nothing blocks them in a bounded number of steps.
      y = std::max(nextRowY(obstacles, y, a), y + 1.0);
      continue;
    }
    // Counted only once a slot exists, so a first row pushed down by an obstacle keeps the
    // first-row behaviour.
    ++rows;
    if (end == j) {
      addEmptyLine(j, openSlots.front().first, a, firstRow);
      y += a;
      ++j;
      continue;
    }
    int k = j;
    double tallest = 0;
    for (const auto& [s, e] : openSlots) {
      if (k >= end) break;
      const double w = e - s;
      int u = kFirstWindow;
      int v = k;
      double h = a;
      // A break before the window's end is the real one. If all the text fits, the line might go
      // on, so the window doubles from 400 to 800 and so on, up to the paragraph's end.
      while (true) {
        const int windowEnd = static_cast<int>(std::min<long long>(end, static_cast<long long>(k) + u));
        const toolkit::TextPainter fitting = fixedWidthPainter(spans(k, windowEnd), align, behavior, w);
        v = k + fitting.getLineBoundary(0).end;
        h = firstLineHeight(fitting, a);
        if (v < windowEnd) {
          // The spaces at a soft break belong to no line (skipped below), unless the line
          // holds nothing else.
          int trimmed = v;
          while (trimmed > k && text[trimmed - 1] == u' ') --trimmed;
          if (trimmed > k) v = trimmed;
          break;
        }
        if (windowEnd >= end) break;
        u *= 2;
      }
      int pos = v;
      // Nothing fitted, yet one character is taken, a surrogate pair whole, because otherwise k
      // would stay put and the loop would not end.
      if (v <= k) {
        const bool pair = text[k] >= 0xD800 && text[k] <= 0xDBFF && k + 1 < count;
        pos = k + (pair ? 2 : 1);
      }
      pos = std::min(pos, end);
      layout.lines.push_back(WrappedLine{{k, pos}, {s, y}, w, h, firstRow, pos >= end});
      tallest = std::max(tallest, h);
      while (pos < end && text[pos] == u' ') ++pos;
      k = pos;
    }
    y += tallest > 0 ? tallest : a;
    j = k;
    // Steps over the newline once its paragraph is placed; otherwise the next row continues at k.
    if (k >= end && k < count) ++j;
  }
  // A final newline opens one more empty line, so "a\n" gives two.
  if (count > 0 && text.back() == u'\n') {
    addEmptyLine(count, 0, rows > 0 ? laterAdvance : firstAdvance, rows == 0);
  }
  // Empty text has no lines but keeps the height of one row.
  double height = count > 0 ? 0 : firstAdvance;
  for (const WrappedLine& line : layout.lines) height = std::max(height, line.offset.y + line.height);
  layout.height = height;
  return layout;
}

}  // namespace kestrune
