/*
 * Measures text by building one styled span from the base style and the runs, laying it out in a
 * painter and returning the painter's size as a rectangle at the origin.
 */
#include "app/layers/text/text_layout_utils.h"

#include <limits>

#include "app/layers/text/styled_span.h"
#include "app/layers/text/utf16_text.h"
#include "app/layers/text/wrapped_text_layout.h"

namespace kestrune {

Rect measureTextBounds(const std::string& text, int fontWeight, double fontSize, const MeasureTextOptions& options) {
  if (text.empty()) return Rect{0, 0, options.constrainedWidth.value_or(fontSize), 1.2 * fontSize};
  const toolkit::TextStyle base =
      baseTextStyleFor(options.fontFamily, options.fontStyle, fontWeight, fontSize, options.letterSpacing,
                       options.lineHeight, options.underline, options.lineThrough);
  toolkit::TextPainter painter(buildStyledSpan(base, utf16FromUtf8(text), options.runs.items()),
                               toolkit::TextAlign::start, kFirstRowBehavior);
  // Without a constrained width the limit is infinite, so only line breaks in the text itself
  // start new lines.
  painter.layout(0, options.constrainedWidth.value_or(std::numeric_limits<double>::infinity()));
  return Rect{0, 0, painter.width(), painter.height()};
}

}  // namespace kestrune
