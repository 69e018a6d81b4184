/*
 * Turns a layer's style runs into what the text engine paints, either as a whole span tree
 * (buildStyledSpan) or as the merged style at one offset (resolveStyleAt). Both start from
 * effectiveBase and put deltaStyle's result over it, so a run's fields follow the same rules on
 * either path. The fill mode reaches the colours through colorFor, while runPaintsIn and shaderFor
 * settle whether a gradient run gets a shader paint instead. A field left unset means "inherit",
 * so the helpers return nullopt or null rather than a default value.
 */
#include "app/layers/text/styled_span.h"

#include <algorithm>

namespace kestrune {

namespace {

// Hides characters without removing them from the text, so each pass still contains the same
// characters at the same offsets.
const QColor kTransparent(0, 0, 0, 0);

// Null both for a run without a fill and for one whose fill is not a gradient; callers looking for
// solid fills must therefore test run.fill as well.
const GradientFill* gradientOf(const TextStyleRun& run) { return dynamic_cast<const GradientFill*>(run.fill.get()); }

// Matched by range and not by address, so a copy of a run, such as one from gradientRunsOf, still
// counts as the solo run. A null solo matches nothing.
bool isSolo(const TextStyleRun& run, const TextStyleRun* solo) { return solo && solo->s == run.s && solo->e == run.e; }

toolkit::TextStyle effectiveBase(const toolkit::TextStyle& base, const std::optional<QColor>& colorOverride,
                                 const std::shared_ptr<const toolkit::Paint>& foreground) {
  toolkit::TextStyle out = base;
  // With a foreground paint the override is not written at all, so the two never both come from
  // the options.
  if (foreground) {
    out.foregroundPaint = foreground;
  } else if (colorOverride) {
    out.color = *colorOverride;
  }
  return out;
}

// The colour a run's characters get in a pass; none inherits.
std::optional<QColor> colorFor(const TextStyleRun& run, RunFillMode mode, const TextStyleRun* solo) {
  const auto own = [&]() -> std::optional<QColor> {
    const auto c = run.color();
    return c ? std::optional<QColor>(qColorOf(*c)) : std::nullopt;
  };
  switch (mode) {
    case RunFillMode::normal: return own();
    // A run with any fill is hidden here, while one without a fill inherits the root's colour or
    // paint.
    case RunFillMode::layerGradientBase: return run.fill ? std::optional<QColor>(kTransparent) : std::nullopt;
    case RunFillMode::gradientRunsMasked: return gradientOf(run) ? std::optional<QColor>(kTransparent) : own();
    // A run without a colour must be hidden explicitly: nullopt would make it inherit the base
    // colour and show up in this pass.
    case RunFillMode::runFillsOnly: return own().value_or(kTransparent);
    case RunFillMode::solidRunsOnly:
      return run.fill && !gradientOf(run) ? own().value_or(kTransparent) : kTransparent;
    // The solo run inherits, so it appears in the root's colour and not in its own.
    case RunFillMode::singleRun: return isSolo(run, solo) ? std::nullopt : std::optional<QColor>(kTransparent);
  }
  return std::nullopt;
}

// deltaStyle asks this for gradient runs only, to decide whether a shader paint is tried. It is
// true for gradientRunsMasked although colorFor answers transparent there: the paint shows when a
// rectangle is known, and otherwise the run stays hidden.
bool runPaintsIn(const TextStyleRun& run, RunFillMode mode, const TextStyleRun* solo) {
  switch (mode) {
    case RunFillMode::normal:
    case RunFillMode::gradientRunsMasked:
    case RunFillMode::runFillsOnly: return true;
    case RunFillMode::layerGradientBase: return false;
    case RunFillMode::solidRunsOnly: return run.fill && !gradientOf(run);
    case RunFillMode::singleRun: return isSolo(run, solo);
  }
  return false;
}

// Null on every path without a usable gradient, which makes deltaStyle fall back to colorFor.
std::shared_ptr<const toolkit::Paint> shaderFor(const TextStyleRun& run, const RunFillRect& lookup) {
  // Calling an empty std::function throws, so a missing lookup has to be caught first.
  if (!lookup) return nullptr;
  const GradientFill* gradient = gradientOf(run);
  if (!gradient) return nullptr;
  const std::optional<toolkit::Rect> rect = lookup(run);
  if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) return nullptr;
  return runFillShaderPaint(*gradient, *rect);
}

// The result replaces the inherited decoration as a whole, so a flag the run leaves unset is
// copied from the base. With an underlined base, lineThrough = true gives both bits, and underline
// = false gives 0, which cancels the base's line. When the run sets neither flag, nullopt lets the
// base's value through.
std::optional<int> decorationFor(const TextStyleRun& run, const toolkit::TextStyle& base) {
  if (!run.underline && !run.lineThrough) return std::nullopt;
  const int inherited = base.decoration.value_or(toolkit::TextDecoration::none);
  const bool underline = run.underline.value_or((inherited & toolkit::TextDecoration::underline) != 0);
  const bool lineThrough = run.lineThrough.value_or((inherited & toolkit::TextDecoration::lineThrough) != 0);
  return (underline ? toolkit::TextDecoration::underline : 0) | (lineThrough ? toolkit::TextDecoration::lineThrough : 0);
}

// The style set on a run's piece.
toolkit::TextStyle deltaStyle(const TextStyleRun& run, const toolkit::TextStyle& base, RunFillMode mode,
                              bool foregroundGiven, const TextStyleRun* solo, double scale,
                              const RunFillRect& runFillRect) {
  toolkit::TextStyle out;
  out.decoration = decorationFor(run, base);
  std::shared_ptr<const toolkit::Paint> gradient;
  // With a foreground paint given, neither paint nor colour is set below, so the run inherits that
  // paint from the root.
  if (!foregroundGiven && gradientOf(run) && runPaintsIn(run, mode, solo)) gradient = shaderFor(run, runFillRect);
  if (run.fontFamily && !run.fontFamily->empty()) out.fontFamily = *run.fontFamily;
  // Only sizes set by the run are scaled (12 at scale 2 becomes 24); the base must already be at
  // the wanted size.
  if (run.fontSize) out.fontSize = *run.fontSize * scale;
  if (run.letterSpacing) out.letterSpacing = *run.letterSpacing * scale;
  out.fontWeight = run.fontWeight;
  out.fontStyle = run.fontStyle;
  if (gradient) {
    out.foregroundPaint = gradient;
  } else if (!foregroundGiven) {
    out.color = colorFor(run, mode, solo);
  }
  return out;
}

}  // namespace

const char* runFillModeName(RunFillMode mode) {
  switch (mode) {
    case RunFillMode::normal: return "normal";
    case RunFillMode::layerGradientBase: return "layerGradientBase";
    case RunFillMode::gradientRunsMasked: return "gradientRunsMasked";
    case RunFillMode::runFillsOnly: return "runFillsOnly";
    case RunFillMode::solidRunsOnly: return "solidRunsOnly";
    case RunFillMode::singleRun: return "singleRun";
  }
  return "normal";
}

std::string toString(RunFillMode mode) { return std::string("RunFillMode.") + runFillModeName(mode); }

QColor qColorOf(const Color& color) { return QColor::fromRgba(color.toArgb()); }

toolkit::TextStyle baseTextStyleFor(const std::string& fontFamily, toolkit::FontStyle fontStyle, int fontWeight,
                                    double fontSize, double letterSpacing, std::optional<double> lineHeight,
                                    bool underline, bool lineThrough) {
  toolkit::TextStyle s;
  s.fontSize = fontSize;
  s.fontWeight = fontWeight;
  s.fontStyle = fontStyle;
  if (!fontFamily.empty()) s.fontFamily = fontFamily;
  if (letterSpacing != 0) s.letterSpacing = letterSpacing;
  if (lineHeight) s.height = *lineHeight;
  // Left unset when neither is asked for, since a value of none would cancel a decoration
  // inherited from an enclosing span.
  if (underline || lineThrough) {
    s.decoration = (underline ? toolkit::TextDecoration::underline : 0) |
                   (lineThrough ? toolkit::TextDecoration::lineThrough : 0);
  }
  return s;
}

toolkit::TextSpan buildStyledSpan(const toolkit::TextStyle& base, const std::u16string& text,
                                  const std::vector<TextStyleRun>& runs, const SpanOptions& options) {
  toolkit::TextSpan root;
  root.style = effectiveBase(base, options.colorOverride, options.foreground);
  if (runs.empty() || text.empty()) {
    root.text = text;
    return root;
  }
  // Stays empty in the modes whose gaps inherit from the root; the modes that show only runs hide
  // the gaps.
  std::optional<toolkit::TextStyle> gap;
  if (options.colorMode == RunFillMode::runFillsOnly || options.colorMode == RunFillMode::solidRunsOnly ||
      options.colorMode == RunFillMode::singleRun) {
    gap = toolkit::TextStyle{};
    gap->color = kTransparent;
  }
  const int length = static_cast<int>(text.size());
  const bool foregroundGiven = options.foreground != nullptr;
  int cursor = 0;
  // Offsets are half-open and count UTF-16 code units.
  auto addPiece = [&](int from, int to, std::optional<toolkit::TextStyle> style) {
    toolkit::TextSpan piece;
    piece.style = std::move(style);
    piece.text = text.substr(from, to - from);
    root.children.push_back(std::move(piece));
  };
  for (const TextStyleRun& run : runs) {
    // Relies on the sort order: once one run starts at or past the end, so do the rest.
    if (run.s >= length) break;
    const int s = std::clamp(run.s, 0, length);
    const int e = std::clamp(run.e, 0, length);
    if (s >= e) continue;
    // The cursor marks the end of the text already emitted. An overlapping run would start before
    // it and repeat characters.
    if (cursor < s) addPiece(cursor, s, gap);
    // The unclipped run is passed on, so the lookup sees its own s and e even when the piece is
    // cut at the end of the text.
    addPiece(s, e, deltaStyle(run, base, options.colorMode, foregroundGiven, nullptr, options.scale, options.runFillRect));
    cursor = e;
  }
  if (cursor < length) addPiece(cursor, length, gap);
  return root;
}

toolkit::TextStyle resolveStyleAt(const std::vector<TextStyleRun>& runs, int offset, const toolkit::TextStyle& base,
                                  const StyleAtOptions& options) {
  toolkit::TextStyle effective = effectiveBase(base, options.colorOverride, options.foreground);
  const TextStyleRun* run = runAt(runs, offset);
  if (!run) {
    const bool hidesGaps = options.colorMode == RunFillMode::runFillsOnly ||
                           options.colorMode == RunFillMode::solidRunsOnly || options.colorMode == RunFillMode::singleRun;
    // A foreground paint keeps gaps visible here, because the hiding colour is only set without
    // one.
    if (!options.foreground && hidesGaps) effective.color = kTransparent;
    return effective;
  }
  // Scale 1 keeps the run's sizes as stored, and the empty lookup makes shaderFor return null, so
  // a gradient run gets its colour instead.
  const toolkit::TextStyle delta =
      deltaStyle(*run, base, options.colorMode, options.foreground != nullptr, options.soloRun, 1, RunFillRect{});
  return delta.inheritingFrom(effective);
}

// Does not check the rectangle; shaderFor rejects empty ones before calling.
std::shared_ptr<const toolkit::Paint> runFillShaderPaint(const GradientFill& fill, const toolkit::Rect& rect) {
  auto paint = std::make_shared<toolkit::Paint>();
  paint->shader = fill.toCanvasGradient(rect);
  return paint;
}

std::vector<TextStyleRun> gradientRunsOf(const std::vector<TextStyleRun>& runs) {
  std::vector<TextStyleRun> out;
  for (const TextStyleRun& run : runs) {
    if (gradientOf(run)) out.push_back(run);
  }
  return out;
}

bool runsCarryFill(const std::vector<TextStyleRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const TextStyleRun& r) { return r.fill != nullptr; });
}

bool runsCarrySolidFill(const std::vector<TextStyleRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const TextStyleRun& r) { return r.fill && !gradientOf(r); });
}

}  // namespace kestrune
