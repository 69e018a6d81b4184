#pragma once
// Paints a fill over a rectangle from the origin: the colour of a solid fill, or a gradient
// laid over the rectangle. Repaints only when the fill differs (solid fills by colour,
// gradients by value).
#include "app/core/fill_style.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class FillSwatchPainter {
 public:
  explicit FillSwatchPainter(FillStylePtr fill) : fill_(std::move(fill)) {}
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
  bool shouldRepaint(const FillSwatchPainter& old) const { return !fillStylesEqual(fill_, old.fill_); }
  const FillStylePtr& fill() const { return fill_; }

 private:
  FillStylePtr fill_;
};

}  // namespace kestrune
