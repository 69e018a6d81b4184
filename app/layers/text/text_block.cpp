/*
 * Paints and selects laid-out text, either by handing the call to a single painter or by spreading
 * it over one painter per line. The wrapped block builds its line painters once, on first use, in
 * the order of layout.lines, so index i means the same line in both lists. Each painter works in
 * its own line's coordinates, and the line's offset is added on the way out.
 */
#include "app/layers/text/text_block.h"

#include <algorithm>
#include <limits>

#include "toolkit/canvas/canvas.h"

namespace kestrune {

// Dereferences the painter unchecked, so the block must be built with a non-null one that is
// already laid out.
void PlainTextBlock::paint(toolkit::Canvas& canvas, toolkit::Offset offset) const { painter->paint(canvas, offset); }

std::vector<toolkit::TextBox> PlainTextBlock::getBoxesForSelection(toolkit::TextSelection selection,
                                                                   toolkit::BoxHeightStyle heightStyle,
                                                                   toolkit::BoxWidthStyle widthStyle) const {
  return painter->getBoxesForSelection(selection, heightStyle, widthStyle);
}

toolkit::TextPainter WrappedTextBlock::painterFor(const WrappedLine& line) const {
  const toolkit::TextHeightBehavior behavior = line.isFirst ? kFirstRowBehavior : kLaterRowBehavior;
  const int start = line.range.start, end = line.range.end;
  if (align != toolkit::TextAlign::justify || line.isLast) {
    return fixedWidthPainter(spans(start, end), align, behavior, line.width);
  }
  // Justified: the words stretched apart by word spacing until the line ends at its width.
  std::u16string text = spans(start, end).toPlainText();
  // Trailing white space would count towards the width and the number of spaces, and the last
  // visible word would then stop short of the line's edge.
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\u00A0' ||
                           text.back() == u'\n' || text.back() == u'\r')) {
    text.pop_back();
  }
  // Counts plain spaces only; tabs and no-break spaces inside the line take no share of the slack.
  const auto spaces = std::count(text.begin(), text.end(), u' ');
  // Asks the factory again for the shorter range, because the plain string has lost the styles.
  // Only the end was cut, so start still holds.
  toolkit::TextSpan trimmed = spans(start, start + static_cast<int>(text.size()));
  toolkit::TextPainter natural(trimmed, toolkit::TextAlign::start, behavior);
  natural.layout();
  const double slack = line.width - natural.width();
  // Guards the division, and leaves a line that already fills its width unstretched. A width of
  // 200 with natural width 170 and 3 spaces gives 10 extra per space.
  if (spaces > 0 && slack > 0) {
    toolkit::TextSpan stretched;
    // The spacing sits on a new parent span, from which the styled pieces inherit it.
    stretched.style = toolkit::TextStyle{};
    stretched.style->wordSpacing = slack / static_cast<double>(spaces);
    stretched.children.push_back(std::move(trimmed));
    toolkit::TextPainter painter(std::move(stretched), toolkit::TextAlign::start, behavior);
    // The infinite bound keeps rounding in the stretched width from wrapping the last word.
    painter.layout(line.width, std::numeric_limits<double>::infinity());
    return painter;
  }
  return fixedWidthPainter(std::move(trimmed), toolkit::TextAlign::left, behavior, line.width);
}

const std::vector<toolkit::TextPainter>& WrappedTextBlock::painters() const {
  // Lets concurrent first calls build the list only once. Changes to layout, spans or align after
  // that do not reach the kept painters.
  std::call_once(paintersOnce_, [this] {
    painters_.reserve(layout.lines.size());
    for (const WrappedLine& line : layout.lines) painters_.push_back(painterFor(line));
  });
  return painters_;
}

void WrappedTextBlock::paint(toolkit::Canvas& canvas, toolkit::Offset offset) const {
  const auto& all = painters();
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const Point at = layout.lines[i].offset;
    all[i].paint(canvas, toolkit::Offset{offset.dx + at.x, offset.dy + at.y});
  }
}

std::vector<toolkit::TextBox> WrappedTextBlock::getBoxesForSelection(toolkit::TextSelection selection,
                                                                     toolkit::BoxHeightStyle heightStyle,
                                                                     toolkit::BoxWidthStyle widthStyle) const {
  std::vector<toolkit::TextBox> out;
  const auto& all = painters();
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const WrappedLine& line = layout.lines[i];
    // Example: selection [3, 12) on a line covering [8, 15) clips to [8, 12), which is [0, 4) in
    // the line's own offsets.
    const int s = std::max(selection.start, line.range.start);
    const int e = std::min(selection.end, line.range.end);
    if (s >= e) continue;
    // A justified line's painter may hold less text than its range, since painterFor trims the
    // end, so the local offsets are clamped to what it has.
    const int length = static_cast<int>(all[i].plainText().size());
    const int base = std::clamp(s - line.range.start, 0, length);
    const int extent = std::clamp(e - line.range.start, 0, length);
    for (toolkit::TextBox box : all[i].getBoxesForSelection({base, extent}, heightStyle, widthStyle)) {
      box.left += line.offset.x;
      box.right += line.offset.x;
      box.top += line.offset.y;
      box.bottom += line.offset.y;
      out.push_back(box);
    }
  }
  return out;
}

double WrappedTextBlock::width() const {
  double w = 0;
  // Uses the width given to the line, not the width of its text, so a short line still counts in
  // full.
  for (const WrappedLine& line : layout.lines) w = std::max(w, line.offset.x + line.width);
  return w;
}

}  // namespace kestrune
