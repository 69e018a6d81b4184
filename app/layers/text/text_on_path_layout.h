#pragma once
// Text set along a path instead of in a box: the content split into grapheme clusters, each
// measured and placed at a distance along the path's first contour, turned to the path's
// direction there and offset by the baseline mode. Painting moves the canvas to a glyph's
// position, rotates it by its angle and draws the cluster with its top-left at (0, top).
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/core/vector_path.h"
#include "app/layers/text/text_style_run.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

// Where the glyphs sit on the path: the baseline on it, the text above it (the bottom of the
// descent on the path), or below it (the top of the ascent on the path).
enum class PathBaseline { on, above, below };

const char* pathBaselineName(PathBaseline baseline);
std::string toString(PathBaseline baseline);  // "PathBaseline.above"

struct PositionedGlyph {
  std::u16string text;  // one grapheme cluster
  Point position;       // where on the path the glyph starts
  double angle = 0;     // radians: the direction of the glyph's x axis
  double advance = 0;   // along the path
  int index = 0;        // code-unit offset of the cluster in the content
  double top = 0;       // the glyph box's top edge from the path point, along the glyph's y axis
  double height = 0;    // ascent + descent
  bool operator==(const PositionedGlyph&) const = default;
};

struct PathTextLayout {
  std::vector<PositionedGlyph> glyphs;
  Rect bounds{};  // the envelope of the glyph boxes
  bool isEmpty() const { return glyphs.empty(); }
};

// What a text layer passes: its alignment, baseline mode, content, flip flag, family, style,
// size, letter spacing, start offset, weight, path and runs.
struct PathTextArguments {
  toolkit::TextAlign align = toolkit::TextAlign::left;
  PathBaseline baseline = PathBaseline::on;
  std::u16string content;
  bool flip = false;
  std::string fontFamily;
  toolkit::FontStyle fontStyle = toolkit::FontStyle::normal;
  double fontSize = 14;
  double letterSpacing = 0;
  double startOffset = 0;
  int fontWeight = 400;
  VectorPath path;
  TextRunList runs;
};

// The glyphs along the path's first contour. Empty for empty content, a path of fewer than
// two nodes or a contour of no length. Line feeds and carriage returns (alone or as a pair)
// leave no glyph. On a closed path the text runs round once at most; on an open one glyphs
// that start before it or past its end are left out.
PathTextLayout layoutTextOnPath(const PathTextArguments& arguments);

// The axis-aligned box of the glyphs' boxes, each turned by its angle about its position; the
// zero rectangle without glyphs.
Rect envelopeOfGlyphs(const std::vector<PositionedGlyph>& glyphs);

// The layout's bounds; without glyphs the path's bounds, or (0, 0, 1, 1) when those have no
// area.
Rect measurePathTextBounds(const PathTextArguments& arguments);

}  // namespace kestrune
