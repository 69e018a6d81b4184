#pragma once
// Two small painters of the showcase screen: the keyframe diamond beside each keyable
// property of the inspector (filled when its lane has a key at the playhead), and the thin
// capsule progress bar of the export pill.
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct ShowcaseDiamondPainter {
  toolkit::Color color{0xFFFFFFFF};
  bool filled = false;

  // A diamond through the edge midpoints of the square centred in `size` whose side is the
  // shorter side of `size`: filled, or stroked with a 1.5 px line.
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
  bool shouldRepaint(const ShowcaseDiamondPainter& old) const;
};

// A horizontal gradient: colours from the bar's left edge to its right edge, evenly spaced
// unless stops are given.
struct ShowcaseBarGradient {
  std::vector<toolkit::Color> colors;
  std::vector<double> stops;
  bool operator==(const ShowcaseBarGradient&) const = default;
};

struct ShowcaseBarPainter {
  double fraction = 0;  // callers pass 0 to 1
  toolkit::Color trackColor{0x33FFFFFF};
  ShowcaseBarGradient fill;

  // The track as a capsule, then the part up to width x fraction as a capsule of the same
  // radius filled with the gradient, which spans the whole bar.
  void paint(toolkit::Canvas& canvas, toolkit::Size size) const;
  bool shouldRepaint(const ShowcaseBarPainter& old) const;
};

}  // namespace kestrune
