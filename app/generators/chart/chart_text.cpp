/*
 * Builds one-line paragraphs for chart texts, measures them and holds text positions inside the
 * canvas. Measuring uses the same builder as drawing, so both go by the same font settings. A
 * paragraph comes back already laid out.
 */
#include "app/generators/chart/chart_text.h"

#include <algorithm>

namespace kestrune {

double measureChartText(const std::string& text, const std::string& fontFamily, double fontSize) {
  // The huge width leaves room for ordinary text without an ellipsis; the colour plays no part in
  // the width.
  return buildChartParagraph(text, fontFamily, Color::fromArgb(0xFF000000), 500, fontSize, 1000000)
      ->maxIntrinsicWidth();
}

std::unique_ptr<toolkit::Paragraph> buildChartParagraph(const std::string& text, const std::string& fontFamily,
                                                        Color color, int weight, double fontSize, double width) {
  toolkit::ParagraphStyle style;
  if (!fontFamily.empty()) style.fontFamily = fontFamily;
  style.fontSize = fontSize;
  style.fontWeight = weight;
  style.maxLines = 1;
  style.ellipsis = "\u2026";
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle run;
  run.color = QColor::fromRgba(color.toArgb());
  builder.pushStyle(run);
  builder.addText(text);
  std::unique_ptr<toolkit::Paragraph> paragraph = builder.build();
  paragraph->layout(width > 0 ? width : 1);
  return paragraph;
}

std::vector<ChartShape> clampChartText(std::vector<ChartShape> shapes, toolkit::Size canvas) {
  for (ChartShape& shape : shapes) {
    if (auto* text = std::get_if<ChartTextShape>(&shape)) {
      // A negative canvas size counts as 0, because std::clamp needs its lower bound not to exceed
      // the upper one.
      text->position.dx = std::clamp(text->position.dx, 0.0, std::max(canvas.width, 0.0));
      text->position.dy = std::clamp(text->position.dy, 0.0, std::max(canvas.height, 0.0));
    }
  }
  return shapes;
}

}  // namespace kestrune
