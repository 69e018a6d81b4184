#pragma once
// Where a collage's photos go: the cells of the five layouts inside the layer's box, and the
// part of a photo shown in a cell (cover crop with pan and zoom). Pure arithmetic.
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

enum class CollageLayout { horizontal, vertical, grid, mosaic, polaroid };

const char* collageLayoutName(CollageLayout layout);
// Exact names only.
std::optional<CollageLayout> collageLayoutFromName(const std::string& name);

// One cell: its rectangle in the layer's local coordinates and its tilt in radians about the
// rectangle's centre (0 except for polaroid cards).
struct CollageCell {
  Rect rect;
  double rotation = 0;
  bool operator==(const CollageCell&) const = default;
};

struct CollageCellsArgs {
  Rect box{};                      // the layer's box
  int columns = 1;                 // grid layout only
  CollageLayout layout = CollageLayout::grid;
  std::vector<double> aspects{};   // width / height per slot, read by the mosaic
  int count = 0;                   // number of slots
  double outerMargin = 0;          // inset of the cell area; negative enlarges it
  double polaroidSeed = 0;         // seeds the polaroid tilts
  double spacing = 0;              // gap between cells
};

// One cell per slot in slot order, or none when there are no slots or the area left by the
// margin has no width or no height.
std::vector<CollageCell> computeCells(const CollageCellsArgs& args);

// The tilt of polaroid card k (counting from 0) for a seed, within +-0.11 rad.
double polaroidTilt(int k, double seed);

// The cover crop of a photo of width x height pixels in a cell: the scale from photo pixels to
// cell units, the source size shown and the slack the pan can move it through.
struct CollageCropDims {
  double scale;     // k
  double srcHeight; // sh
  double slackX;    // (W - sw) / 2
  double slackY;    // (H - sh) / 2
  double srcWidth;  // sw
};
// `zoom` is held to 1..8; the source size to 1..the photo's size.
CollageCropDims collageCropDims(const Rect& cell, double imageHeight, double imageWidth, double zoom);
// The source rectangle in photo pixels: centred, moved by the offset (each coordinate held to
// -1..1; -1 shows the left or top edge, +1 the right or bottom edge) and kept inside the photo.
Rect collageCropSrc(Point cropOffset, const Rect& cell, double imageHeight, double imageWidth, double zoom);

}  // namespace kestrune
