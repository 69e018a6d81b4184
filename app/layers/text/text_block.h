#pragma once
// A text layer's laid-out text: one paragraph in the box (plain), or independently laid-out
// lines each at its own position and width (wrapped around obstacles, or fitted lines).
// Everything that paints, measures or selects a text layer goes through its block.
#include <memory>
#include <mutex>
#include <vector>

#include "app/layers/text/wrapped_text_layout.h"
#include "toolkit/canvas/text_painter.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class TextBlock {
 public:
  virtual ~TextBlock() = default;
  // Paints the block with its top-left at `offset`.
  virtual void paint(toolkit::Canvas& canvas, toolkit::Offset offset) const = 0;
  // The boxes of the selected code units, in the block's coordinates.
  virtual std::vector<toolkit::TextBox> getBoxesForSelection(
      toolkit::TextSelection selection, toolkit::BoxHeightStyle heightStyle = toolkit::BoxHeightStyle::tight,
      toolkit::BoxWidthStyle widthStyle = toolkit::BoxWidthStyle::tight) const = 0;
  virtual double width() const = 0;
  virtual double height() const = 0;
};

using TextBlockPtr = std::shared_ptr<const TextBlock>;

class PlainTextBlock final : public TextBlock {
 public:
  explicit PlainTextBlock(std::shared_ptr<const toolkit::TextPainter> painter) : painter(std::move(painter)) {}

  std::shared_ptr<const toolkit::TextPainter> painter;  // laid out

  void paint(toolkit::Canvas& canvas, toolkit::Offset offset) const override;
  std::vector<toolkit::TextBox> getBoxesForSelection(
      toolkit::TextSelection selection, toolkit::BoxHeightStyle heightStyle = toolkit::BoxHeightStyle::tight,
      toolkit::BoxWidthStyle widthStyle = toolkit::BoxWidthStyle::tight) const override;
  double width() const override { return painter->width(); }
  double height() const override { return painter->height(); }
};

class WrappedTextBlock final : public TextBlock {
 public:
  WrappedTextBlock(WrappedTextLayout layout, SpanFactory spans, toolkit::TextAlign align)
      : layout(std::move(layout)), spans(std::move(spans)), align(align) {}

  WrappedTextLayout layout;
  SpanFactory spans;
  toolkit::TextAlign align;

  // Each line's painter at the line's offset.
  void paint(toolkit::Canvas& canvas, toolkit::Offset offset) const override;
  // Per line: the selection clipped to the line, asked of the line's painter, moved by the
  // line's offset; concatenated in line order.
  std::vector<toolkit::TextBox> getBoxesForSelection(
      toolkit::TextSelection selection, toolkit::BoxHeightStyle heightStyle = toolkit::BoxHeightStyle::tight,
      toolkit::BoxWidthStyle widthStyle = toolkit::BoxWidthStyle::tight) const override;
  // The largest right edge of the lines (0 without lines).
  double width() const override;
  double height() const override { return layout.height; }

  // The painter of one line: its span at the line's width, with the row's height behaviour;
  // a justified line that does not end its paragraph is stretched by word spacing.
  toolkit::TextPainter painterFor(const WrappedLine& line) const;

 private:
  // One painter per line, built on first use and kept.
  const std::vector<toolkit::TextPainter>& painters() const;
  mutable std::once_flag paintersOnce_;
  mutable std::vector<toolkit::TextPainter> painters_;
};

}  // namespace kestrune
