/*
 * Turns a span tree into one paragraph and measures, queries and paints through it. The tree is
 * flattened to plain text at construction and fed to a paragraph builder on the first layout.
 * Later layouts reuse that paragraph and only change its width, so queries and painting reflect
 * the latest layout.
 */
#include "toolkit/canvas/text_painter.h"

#include <algorithm>
#include <cmath>

#include "toolkit/canvas/canvas.h"

namespace toolkit {

void TextSpan::build(ParagraphBuilder& builder) const {
  if (style) builder.pushStyle(*style);
  if (!text.empty()) builder.addText(std::u16string_view(text));
  // Children are added while this span's style is still pushed, which is how they inherit it; the
  // pop must stay after them.
  for (const TextSpan& child : children) child.build(builder);
  if (style) builder.pop();
}

namespace {

// Visits text before children, the same order as build, so offsets into the plain text match those
// in the paragraph.
void appendPlain(const TextSpan& span, std::u16string& out) {
  out += span.text;
  for (const TextSpan& child : span.children) appendPlain(child, out);
}

}  // namespace

std::u16string TextSpan::toPlainText() const {
  std::u16string out;
  appendPlain(*this, out);
  return out;
}

TextPainter::TextPainter(TextSpan text, TextAlign textAlign, TextHeightBehavior textHeightBehavior,
                         std::optional<int> maxLines)
    : text_(std::move(text)),
      plain_(text_.toPlainText()),
      textAlign_(textAlign),
      textHeightBehavior_(textHeightBehavior),
      maxLines_(maxLines) {}

void TextPainter::layout(double minWidth, double maxWidth) {
  if (!paragraph_) {
    ParagraphStyle style;
    style.textAlign = textAlign_;
    style.textDirection = TextDirection::ltr;
    style.maxLines = maxLines_;
    style.textHeightBehavior = textHeightBehavior_;
    // The root span's style is the paragraph's default, which sizes lines without text.
    if (text_.style) {
      style.fontFamily = text_.style->fontFamily;
      style.fontSize = text_.style->fontSize;
      style.height = text_.style->height;
      style.fontWeight = text_.style->fontWeight;
      style.fontStyle = text_.style->fontStyle;
    }
    ParagraphBuilder builder(style);
    text_.build(builder);
    paragraph_ = std::shared_ptr<Paragraph>(builder.build());
  }
  // NaN goes first because std::max and std::clamp would pass it through. The maximum is then
  // settled before it bounds the minimum, so layout(500, 300) uses 300 for both.
  if (std::isnan(maxWidth)) maxWidth = 0;
  if (std::isnan(minWidth)) minWidth = 0;
  maxWidth = std::max(maxWidth, 0.0);
  minWidth = std::clamp(minWidth, 0.0, maxWidth);
  Paragraph& p = *paragraph_;
  p.layout(maxWidth);
  width_ = std::isinf(maxWidth) ? p.maxIntrinsicWidth() : maxWidth;
  // The intrinsic width is known only after the first pass. For text 52 wide, layout(0, 500) sets
  // 500, then fits and lays out again at 52; layout(100, 500) ends at 100.
  if (minWidth != maxWidth) {
    const double fitted = std::clamp(p.maxIntrinsicWidth(), minWidth, maxWidth);
    if (fitted != width_) {
      p.layout(fitted);
      width_ = fitted;
    }
  }
}

double TextPainter::height() const { return paragraph_ ? paragraph_->height() : 0; }
double TextPainter::minIntrinsicWidth() const { return paragraph_ ? paragraph_->minIntrinsicWidth() : 0; }
double TextPainter::maxIntrinsicWidth() const { return paragraph_ ? paragraph_->maxIntrinsicWidth() : 0; }
double TextPainter::alphabeticBaseline() const { return paragraph_ ? paragraph_->alphabeticBaseline() : 0; }

std::vector<LineMetrics> TextPainter::computeLineMetrics() const {
  return paragraph_ ? paragraph_->computeLineMetrics() : std::vector<LineMetrics>{};
}

TextRange TextPainter::getLineBoundary(int offset) const {
  return paragraph_ ? paragraph_->getLineBoundary(offset) : TextRange{};
}

std::vector<TextBox> TextPainter::getBoxesForSelection(TextSelection selection, BoxHeightStyle heightStyle,
                                                       BoxWidthStyle widthStyle) const {
  if (!paragraph_) return {};
  return paragraph_->getBoxesForRange(selection.start, selection.end, heightStyle, widthStyle);
}

Offset TextPainter::getOffsetForCaret(TextPosition position) const {
  if (!paragraph_) return {};
  const QPointF at = paragraph_->getOffsetForCaret(position);
  return {at.x(), at.y()};
}

void TextPainter::paint(Canvas& canvas, Offset offset) const {
  // The canvas gets shared ownership of the same paragraph, not a snapshot; a later layout changes
  // it in place.
  if (paragraph_) canvas.drawParagraph(std::shared_ptr<const Paragraph>(paragraph_), offset);
}

}  // namespace toolkit
