#pragma once
// The size a piece of text needs, measured as one paragraph in a given font.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "app/layers/text/text_style_run.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

struct MeasureTextOptions {
  std::optional<double> constrainedWidth{};  // the most the text may be wide; none: unbounded
  std::string fontFamily{};                  // empty: the text engine's default
  toolkit::FontStyle fontStyle = toolkit::FontStyle::normal;
  double letterSpacing = 0;
  std::optional<double> lineHeight{};  // a factor of the font size
  bool lineThrough = false;
  TextRunList runs{};
  bool underline = false;
};

// (0, 0, width, height) of the text laid out in the font with the first-row height behaviour;
// empty text is as wide as the constrained width (else the font size) and 1.2 sizes high.
Rect measureTextBounds(const std::string& text, int fontWeight, double fontSize, const MeasureTextOptions& options = {});

}  // namespace kestrune
