#pragma once
// Styled span trees and a painter that lays one out as a paragraph between a minimum and a
// maximum width, the way text widgets and document text use paragraphs.
//
// A span's style applies to its own text and to its children; a field it leaves unset comes
// from the enclosing span (the root inherits the paragraph's defaults). Text is UTF-16, and
// every offset counts its code units.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paragraph.h"

namespace toolkit {

class Canvas;

struct TextSpan {
  std::optional<TextStyle> style{};
  std::u16string text{};
  std::vector<TextSpan> children{};

  // Pushes the style (when set), adds the text, then the children, and pops.
  void build(ParagraphBuilder& builder) const;
  // The text of the span and its children, in order.
  std::u16string toPlainText() const;
  bool operator==(const TextSpan&) const = default;
};

// A selection of [start, end) code units.
struct TextSelection {
  int start = 0;
  int end = 0;
};

class TextPainter {
 public:
  explicit TextPainter(TextSpan text, TextAlign textAlign = TextAlign::start,
                       TextHeightBehavior textHeightBehavior = {},
                       std::optional<int> maxLines = std::nullopt);

  // Lays the text out at `maxWidth`; when the bounds differ, the width becomes the widest
  // line without soft breaks held to minWidth..maxWidth, and the text is laid out again at
  // that width. An unbounded maximum gives the natural width.
  void layout(double minWidth = 0, double maxWidth = std::numeric_limits<double>::infinity());

  // Metrics of the last layout (0 before the first).
  double width() const { return width_; }
  double height() const;
  double minIntrinsicWidth() const;
  double maxIntrinsicWidth() const;
  // From the top to the first line's alphabetic baseline.
  double alphabeticBaseline() const;
  std::vector<LineMetrics> computeLineMetrics() const;
  // The line holding the offset, without its line feed.
  TextRange getLineBoundary(int offset) const;
  std::vector<TextBox> getBoxesForSelection(TextSelection selection,
                                            BoxHeightStyle heightStyle = BoxHeightStyle::tight,
                                            BoxWidthStyle widthStyle = BoxWidthStyle::tight) const;
  // The caret's x on its line and the line's top.
  Offset getOffsetForCaret(TextPosition position) const;

  // Paints the laid-out text with its top-left at `offset`; nothing before a layout.
  void paint(Canvas& canvas, Offset offset) const;

  const TextSpan& text() const { return text_; }
  const std::u16string& plainText() const { return plain_; }
  // The laid-out paragraph; null before the first layout.
  std::shared_ptr<const Paragraph> paragraph() const { return paragraph_; }

 private:
  TextSpan text_;
  std::u16string plain_;
  TextAlign textAlign_;
  TextHeightBehavior textHeightBehavior_;
  std::optional<int> maxLines_;
  std::shared_ptr<Paragraph> paragraph_;
  double width_ = 0;
};

}  // namespace toolkit
