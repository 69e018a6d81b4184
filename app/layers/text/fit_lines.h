#pragma once
// Lines fitted to the box width: every line of the text is scaled on its own until its ink
// spans exactly the box width, and the lines are stacked so that the gap between one filled
// line's baseline and the next one's cap height is the same throughout. The result is a run
// list that gives each line its scaled size and tracking, and a wrapped layout with one line
// per text line.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/layers/text/text_style_run.h"
#include "app/layers/text/wrapped_text_layout.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

struct FitLines {
  TextRunList runs;           // the fitted runs over the whole content
  WrappedTextLayout layout;  // one line per text line, each first and last of its row
};

// The content split at its line feeds, each line scaled to `boxWidth`; none for empty text,
// a box without width, a font size of 0 or less, or text with no line holding more than
// whitespace.
std::optional<FitLines> computeFitLines(const toolkit::TextStyle& style, const std::u16string& text,
                                        const TextRunList& runs, double boxWidth);

// The left and right edge of a line's ink laid out at `scale` (the runs clipped to the line,
// their sizes and trackings scaled too): from the caret before the first character that is
// not a space, tab or no-break space plus its left bearing, to the caret after the last one
// less half its tracking and the right bearing of its base letter.
std::pair<double, double> lineInk(const std::u16string& lineText, const std::vector<TextStyleRun>& runs,
                                   const toolkit::TextStyle& style, double scale);

struct LineFace {
  std::string family;  // empty: the text engine's default
  double size = 14;
  std::optional<int> weight;
  bool operator==(const LineFace&) const = default;
};

// The face of a line's largest run (the runs clipped to the line; the earlier one on a tie),
// else the style's.
LineFace lineFace(toolkit::TextRange line, const std::vector<TextStyleRun>& runs, const toolkit::TextStyle& style);

// The height of a line of "H" as a fraction of the font size (1.2 when it measures nothing),
// measured once per face and ink-table revision.
double naturalLineHeight(const std::string& family, std::optional<int> weight,
                          std::optional<toolkit::FontStyle> fontStyle);

}  // namespace kestrune
