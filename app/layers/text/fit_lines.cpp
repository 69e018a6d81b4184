/*
 * Scales each text line by its own factor until its ink fills the box width, then places the lines
 * by their baselines. The text is split at line feeds and each filled line is measured through
 * lineInk, which gives the scale stored in its Line. Those scales first turn the given runs into
 * fitted runs, and the second half lays the lines out from both lists. The given runs still matter
 * there: sizes taken from them are multiplied by the line's scale, while the fitted runs already
 * contain it. Only the natural line heights are kept between calls, in a memo guarded by a mutex.
 */
#include "app/layers/text/fit_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "app/core/fonts/font_ink_extents.h"
#include "app/core/fonts/glyph_bearings.h"
#include "app/layers/text/styled_span.h"

namespace kestrune {

namespace {

// Stands in wherever a style sets no font size. LineFace::size in the header starts from the same
// value, so the two should change together.
constexpr double kDefaultSize = 14;
// Cap height as a fraction of the font size, used when a family has no ink measurement or one
// whose cap height is not above 0.
constexpr double kDefaultCapRatio = 0.7;

// Leading and trailing whitespace a line's fill is judged without.
bool isWhitespace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The blanks that are no ink at a line's ends.
bool isBlank(char16_t c) { return c == u'\t' || c == u' ' || c == u'\u00A0'; }

// Units to step over when walking back from a line's end to its base letter. Passing a low
// surrogate lands on the high one, where codePointAt has to start to read the pair.
bool isCombiningOrLowSurrogate(char16_t c) { return (c >= 0x300 && c <= 0x36F) || (c >= 0xDC00 && c <= 0xDFFF); }

// An empty range counts as not filled, so the line between two adjacent line feeds is treated like
// one of spaces.
bool isFilled(const std::u16string& text, int start, int end) {
  for (int i = start; i < end; ++i) {
    if (!isWhitespace(text[i])) return true;
  }
  return false;
}

// Joins a surrogate pair that starts at the index: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600. A high surrogate at the very end of the text is returned as it is.
char32_t codePointAt(const std::u16string& text, int index) {
  const char16_t c = text[index];
  if (c >= 0xD800 && c <= 0xDBFF && index + 1 < static_cast<int>(text.size())) {
    const char16_t low = text[index + 1];
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
  }
  return c;
}

double capRatioOf(const std::string& family) {
  const std::optional<FontInkTop> ink = FontInkExtents::instance().of(family);
  return ink && ink->capHeight > 0 ? ink->capHeight : kDefaultCapRatio;
}

toolkit::TextPainter laidOutLine(toolkit::TextSpan span) {
  toolkit::TextPainter painter(std::move(span), toolkit::TextAlign::left, kFirstRowBehavior);
  painter.layout();
  return painter;
}

// Starts from the base size even when runs cover the whole line, so the result is never below it.
double largestSize(const std::vector<TextStyleRun>& runs, double size) {
  for (const TextStyleRun& run : runs) {
    if (run.fontSize) size = std::max(size, *run.fontSize);
  }
  return size;
}

struct Line {
  int start = 0;
  int end = 0;  // without its line feed
  bool filled = false;
  // Stays 1 for a line that is not filled or whose ink measures no width.
  double scale = 1;
};

}  // namespace

// Run positions count from the start of lineText, not of the whole content, so callers clip with
// runsInRange first. The edges are relative to the laid-out line's own origin; computeFitLines
// negates the left one to place the line.
std::pair<double, double> lineInk(const std::u16string& lineText, const std::vector<TextStyleRun>& runs,
                                   const toolkit::TextStyle& style, double scale) {
  const double size = style.fontSize.value_or(kDefaultSize);
  const double tracking = style.letterSpacing.value_or(0);
  toolkit::TextStyle scaled = style;
  scaled.fontSize = size * scale;
  if (tracking != 0) scaled.letterSpacing = tracking * scale;
  SpanOptions options;
  options.scale = scale;
  const toolkit::TextPainter painter = laidOutLine(buildStyledSpan(scaled, lineText, runs, options));

  const int count = static_cast<int>(lineText.size());
  // i is the first character with ink and n one past the last. In a line of blanks only, i reaches
  // count and n stays there, so neither bearing correction below applies.
  int i = 0;
  while (i < count && isBlank(lineText[i])) ++i;
  int n = count;
  while (n > i && isBlank(lineText[n - 1])) --n;
  // The right bearing belongs to the base letter, not to an accent after it: in "Cafe" plus
  // U+0301, n is 5 and j moves from 4 back to 3, the "e".
  int j = n - 1;
  while (j > i && isCombiningOrLowSurrogate(lineText[j])) --j;

  struct Metrics {
    double size;
    double tracking;
  };
  // Size and tracking in force at a character, already multiplied by the scale. A run that leaves
  // a value unset lets the one found so far stand, and a later covering run overrides an earlier
  // one.
  const auto metricsAt = [&](int index) {
    Metrics m{size, tracking};
    for (const TextStyleRun& run : runs) {
      if (run.s <= index && index < run.e) {
        if (run.fontSize) m.size = *run.fontSize;
        if (run.letterSpacing) m.tracking = *run.letterSpacing;
      }
    }
    return Metrics{m.size * scale, m.tracking * scale};
  };
  const auto bearingAt = [&](int index) {
    std::string family = style.fontFamily.value_or("");
    int weight = style.fontWeight.value_or(400);
    toolkit::FontStyle fontStyle = style.fontStyle.value_or(toolkit::FontStyle::normal);
    for (const TextStyleRun& run : runs) {
      if (run.s <= index && index < run.e) {
        if (run.fontFamily) family = *run.fontFamily;
        if (run.fontWeight) weight = *run.fontWeight;
        if (run.fontStyle) fontStyle = *run.fontStyle;
      }
    }
    const std::optional<GlyphBearing> b = GlyphBearings::instance().of(
        family, codePointAt(lineText, index), fontStyle == toolkit::FontStyle::italic, weight);
    return b.value_or(GlyphBearing{});
  };

  double left = painter.getOffsetForCaret({i, toolkit::TextAffinity::downstream}).dx;
  double right = painter.getOffsetForCaret({n, toolkit::TextAffinity::upstream}).dx;
  // Bearings are fractions of the font size: 0.05 at a scaled size of 80 moves the edge 4 to the
  // right.
  if (i < count) left += bearingAt(i).left * metricsAt(i).size;
  if (j >= 0 && j < count && n > i) {
    // The tracking is already scaled here: 4 at scale 2 is 8, of which 4 comes off the right edge.
    const Metrics m = metricsAt(j);
    right -= m.tracking / 2 + bearingAt(j).right * m.size;
  }
  return {left, right};
}

LineFace lineFace(toolkit::TextRange line, const std::vector<TextStyleRun>& runs, const toolkit::TextStyle& style) {
  LineFace face{style.fontFamily.value_or(""), style.fontSize.value_or(kDefaultSize), style.fontWeight};
  for (const TextStyleRun& run : runsInRange(runs, line.start, line.end)) {
    // A run without its own size compares as the base size, which can't exceed face.size, so a run
    // that only changes weight or family never becomes the line's face.
    const double size = run.fontSize.value_or(style.fontSize.value_or(kDefaultSize));
    if (size > face.size) {
      face.size = size;
      if (run.fontFamily) face.family = *run.fontFamily;
      if (run.fontWeight) face.weight = run.fontWeight;
    }
  }
  return face;
}

double naturalLineHeight(const std::string& family, std::optional<int> weight,
                          std::optional<toolkit::FontStyle> fontStyle) {
  static std::mutex lock;
  static std::unordered_map<std::string, double> memo;
  // Unset weight and style get their own keys instead of sharing those of 400 and normal. The
  // generation makes a changed ink table miss the older entries, which stay in the memo.
  const std::string key = family + "|" + (weight ? std::to_string(*weight) : "null") + "|" +
                          (fontStyle ? (*fontStyle == toolkit::FontStyle::italic ? "italic" : "normal") : "null") +
                          "|" + std::to_string(FontInkExtents::instance().generation());
  {
    // The lock is held for the lookup and again for the insert, not during the layout between
    // them. Two threads may therefore measure the same face at once; emplace keeps the first
    // entry.
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = memo.find(key); found != memo.end()) return found->second;
  }
  toolkit::TextStyle style;
  style.fontSize = 100;
  style.fontWeight = weight;
  style.fontStyle = fontStyle;
  if (!family.empty()) style.fontFamily = family;
  toolkit::TextSpan span{.style = std::move(style), .text = u"H"};
  toolkit::TextPainter painter(std::move(span));
  painter.layout();
  const auto lines = painter.computeLineMetrics();
  const double height = lines.empty() ? 0 : lines.front().height / 100;
  const double ratio = height > 0 && std::isfinite(height) ? height : 1.2;
  std::lock_guard<std::mutex> guard(lock);
  memo.emplace(key, ratio);
  return ratio;
}

std::optional<FitLines> computeFitLines(const toolkit::TextStyle& style, const std::u16string& text,
                                        const TextRunList& runs, double boxWidth) {
  const double size = style.fontSize.value_or(kDefaultSize);
  const double tracking = style.letterSpacing.value_or(0);
  const double W = boxWidth;
  // Written as !(x > 0) so that a NaN width or size is refused too; an infinite width is caught by
  // the last test.
  if (text.empty() || !(W > 0) || !(size > 0) || !std::isfinite(W)) return std::nullopt;
  const int count = static_cast<int>(text.size());

  std::vector<Line> lines;
  // A line feed at the end of the text yields a last, empty line. "AB\n \nAB" splits into 0..2,
  // 3..4 and 5..7, the ends leaving out the line feeds.
  for (int start = 0;;) {
    int end = start;
    while (end < count && text[end] != u'\n') ++end;
    lines.push_back(Line{start, end, isFilled(text, start, end), 1});
    if (end >= count) break;
    start = end + 1;
  }
  // Past this point at least one line is filled, which the spacing below relies on to find its
  // reference line.
  if (std::none_of(lines.begin(), lines.end(), [](const Line& l) { return l.filled; })) return std::nullopt;

  const std::vector<TextStyleRun>& given = runs.items();
  const auto lineText = [&](const Line& l) { return text.substr(l.start, l.end - l.start); };
  const auto inkWidth = [&](const Line& l, const std::vector<TextStyleRun>& clipped, double scale) {
    const auto [left, right] = lineInk(lineText(l), clipped, style, scale);
    return right - left;
  };

  for (Line& line : lines) {
    if (!line.filled) continue;
    const std::vector<TextStyleRun> clipped = runsInRange(given, line.start, line.end);
    const double w = inkWidth(line, clipped, 1);
    if (!(w > 0)) continue;
    double k = W / w;
    // Ink need not grow in exact proportion to the scale, so the line is measured again at k and
    // corrected. With W = 300 and w = 100, k starts at 3; if the ink then measures 306, k becomes
    // 3 * 300 / 306, about 2.94.
    for (int refinement = 0; refinement < 2; ++refinement) {
      const double refined = inkWidth(line, clipped, k);
      if (refined > 0) k *= W / refined;
    }
    // No font size in the line may exceed the box width. A lone "i" of size 40 in a box of 120
    // stops at k = 3, and its ink then stays narrower than the box. This comes after the
    // refinements, which could otherwise raise k past the limit.
    k = std::min(k, W / largestSize(clipped, size));
    line.scale = k;
  }

  // Pieces over each filled line (with its line feed), scaled, laid over the given runs.
  std::vector<TextStyleRun> all = given;
  for (const Line& line : lines) {
    // Lines that are not filled get no pieces, so their given runs stay unscaled.
    if (!line.filled) continue;
    const double k = line.scale;
    const int rangeEnd = line.end < count ? line.end + 1 : line.end;
    // A null run marks a stretch no given run covers, which takes the base size and tracking times
    // k. A run's explicit tracking of 0 is written out as 0, so the base tracking doesn't return
    // there.
    const auto addPiece = [&](int from, int to, const TextStyleRun* run) {
      if (from >= to) return;
      TextStyleRun piece;
      piece.s = from;
      piece.e = to;
      if (run) {
        piece.fontFamily = run->fontFamily;
        piece.fontWeight = run->fontWeight;
        piece.fontStyle = run->fontStyle;
        piece.fill = run->fill;
        piece.underline = run->underline;
        piece.lineThrough = run->lineThrough;
      }
      piece.fontSize = (run && run->fontSize ? *run->fontSize : size) * k;
      const bool runTracks = run && run->letterSpacing;
      if (runTracks || tracking != 0) piece.letterSpacing = (runTracks ? *run->letterSpacing : tracking) * k;
      all.push_back(std::move(piece));
    };
    int current = line.start;
    // Relies on the given runs being ordered by start, since it stops at the first one past the
    // line. For "Big and small" with a run over 0..3, the run gives the piece 0..3 and the call
    // after the loop fills 3..13.
    for (const TextStyleRun& run : given) {
      if (run.e <= line.start) continue;
      if (run.s >= rangeEnd) break;
      const int from = std::max(run.s, line.start);
      addPiece(current, from, nullptr);
      const int to = std::min(run.e, rangeEnd);
      addPiece(from, to, &run);
      current = std::max(current, to);
    }
    addPiece(current, rangeEnd, nullptr);
  }
  TextRunList fitted = normalizeRuns(all, count);

  // Spacing from the filled line of the smallest effective size.
  const Line* reference = nullptr;
  LineFace referenceFace;
  double m = 0;
  // Sizes come from the given runs and are scaled here; taking them from the fitted runs would
  // apply the scale twice. The first line wins a tie.
  for (const Line& line : lines) {
    if (!line.filled) continue;
    const LineFace face = lineFace({line.start, line.end}, given, style);
    const double effective = face.size * line.scale;
    if (!reference || effective < m) {
      reference = &line;
      referenceFace = face;
      m = effective;
    }
  }
  const double r = style.height ? *style.height : naturalLineHeight(referenceFace.family, referenceFace.weight, style.fontStyle);
  // With r = 1.2, m = 50 and a cap ratio of 0.7 the gap is 60 - 35 = 25.
  const double gap = r * m - capRatioOf(referenceFace.family) * m;
  // Uses the base face at its unscaled size: a ratio of 1.2 at size 40 advances 48, however large
  // the neighbouring lines are.
  const double emptyAdvance =
      (style.height ? *style.height
                    : naturalLineHeight(style.fontFamily.value_or(""), style.fontWeight, style.fontStyle)) *
      size;

  FitLines out{fitted, {}};
  // y is the current line's baseline; the painter's beta is subtracted to get the top edge stored
  // in the layout.
  double y = 0;
  double height = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Line& line = lines[index];
    const std::u16string piece = lineText(line);
    const toolkit::TextPainter painter =
        laidOutLine(buildStyledSpan(style, piece, runsInRange(fitted.items(), line.start, line.end)));
    const double beta = painter.alphabeticBaseline();
    const LineFace face = lineFace({line.start, line.end}, given, style);
    if (index == 0) {
      // Puts the top of the first line at 0, filled or not.
      y = beta;
    } else if (line.filled) {
      y += gap + capRatioOf(face.family) * face.size * line.scale;
    } else {
      y += emptyAdvance;
    }
    double x = 0;
    double width = W;
    if (line.filled) {
      // Moves the ink's left edge to 0, which pushes leading spaces to negative x.
      x = -lineInk(piece, runsInRange(given, line.start, line.end), style, line.scale).first;
      width = painter.maxIntrinsicWidth() + 1;
    }
    out.layout.lines.push_back(
        WrappedLine{{line.start, line.end}, {x, y - beta}, width, painter.height(), true, true});
    // A maximum, because a small line can end above the bottom of a taller one before it.
    height = std::max(height, y - beta + painter.height());
  }
  out.layout.height = height;
  return out;
}

}  // namespace kestrune
